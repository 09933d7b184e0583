// Common controls: their one-time registration.
#pragma once

#include "wintypes.h"

typedef struct tagINITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;

#define ICC_LISTVIEW_CLASSES 0x00000001
#define ICC_TREEVIEW_CLASSES 0x00000002
#define ICC_BAR_CLASSES 0x00000004
#define ICC_TAB_CLASSES 0x00000008
#define ICC_UPDOWN_CLASS 0x00000010
#define ICC_PROGRESS_CLASS 0x00000020
#define ICC_STANDARD_CLASSES 0x00004000
#define ICC_WIN95_CLASSES 0x000000FF

// Traces the record's size and class mask; FALSE for a null record or one whose size is not
// sizeof(INITCOMMONCONTROLSEX).
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);

// The list view ("SysListView32"), report style: columns, items with sub-item texts and item
// data, selection and, with LVS_EX_CHECKBOXES, check boxes (state image 1 unchecked, 2 checked).
// A click on a row selects it (a control-click toggles unless LVS_SINGLESEL) and a click in
// its first 16 pixels toggles its check box; the parent hears WM_NOTIFY LVN_ITEMCHANGED for
// each item whose state changed, then NM_CLICK. Rows are the font's tmHeight high.
#define WC_LISTVIEWA "SysListView32"
#define LVS_REPORT 0x0001
#define LVS_SINGLESEL 0x0004
#define LVS_EX_CHECKBOXES 0x00000004
#define LVS_EX_FULLROWSELECT 0x00000020

#define LVM_FIRST 0x1000
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_GETITEMA (LVM_FIRST + 5)
#define LVM_SETITEMA (LVM_FIRST + 6)
#define LVM_INSERTITEMA (LVM_FIRST + 7)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_GETCOLUMNA (LVM_FIRST + 25)
#define LVM_INSERTCOLUMNA (LVM_FIRST + 27)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_GETITEMTEXTA (LVM_FIRST + 45)
#define LVM_SETITEMTEXTA (LVM_FIRST + 46)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)

#define LVIF_TEXT 0x0001
#define LVIF_PARAM 0x0004
#define LVIF_STATE 0x0008
#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002
#define LVIS_STATEIMAGEMASK 0xF000
#define INDEXTOSTATEIMAGEMASK(i) ((i) << 12)
#define LVNI_ALL 0x0000
#define LVNI_SELECTED 0x0002
#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVCF_SUBITEM 0x0008
#define LVCFMT_LEFT 0x0000

#define NM_CLICK (0U - 2U)
#define LVN_ITEMCHANGED (0U - 101U)

typedef struct tagNMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
} NMHDR, *LPNMHDR;

typedef struct tagLVCOLUMNA {
  UINT mask;
  int fmt;
  int cx;
  LPSTR pszText;
  int cchTextMax;
  int iSubItem;
} LVCOLUMNA, *LPLVCOLUMNA;

typedef struct tagLVITEMA {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  UINT stateMask;
  LPSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
} LVITEMA, *LPLVITEMA;

typedef struct tagNMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
} NMLISTVIEW, *LPNMLISTVIEW;

#define ListView_SetCheckState(list, item, check)                                                  \
  do {                                                                                             \
    LVITEMA stateItem{};                                                                           \
    stateItem.stateMask = LVIS_STATEIMAGEMASK;                                                     \
    stateItem.state = INDEXTOSTATEIMAGEMASK((check) ? 2 : 1);                                      \
    SendMessageA((list), LVM_SETITEMSTATE, (WPARAM)(item), (LPARAM)&stateItem);                    \
  } while (0)
#define ListView_GetCheckState(list, item) \
  ((((UINT)SendMessageA((list), LVM_GETITEMSTATE, (WPARAM)(item), LVIS_STATEIMAGEMASK)) >> 12) - 1)

// The progress bar ("msctls_progress32"): a range (0-100 until set) and a position kept inside
// it; PBS_SMOOTH is kept as a style. Each set answers the previous value.
#define PROGRESS_CLASSA "msctls_progress32"
#define PBS_SMOOTH 0x01
#define PBM_SETRANGE 0x0401
#define PBM_SETPOS 0x0402
#define PBM_GETRANGE 0x0407
#define PBM_GETPOS 0x0408

typedef struct {
  int iLow;
  int iHigh;
} PBRANGE, *PPBRANGE;

// Image lists: images of one size added from bitmaps, each bitmap giving width / cx images.
#define ILC_MASK 0x00000001
#define ILC_COLOR24 0x00000018
#define ILC_COLOR32 0x00000020

// A list for images of cx by cy pixels; initial and grow are accepted for the platform's
// signature. Null for sizes that are not positive.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
// Adds the images of image (its width / cx of them; the mask, which an ILC_MASK list needs, of
// the same size) and answers the index of the first; -1 when a bitmap is missing or too small.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
BOOL ImageList_Destroy(HIMAGELIST list);
