// The shell's folder dialog. Nothing is shown: each dialog is recorded with its owner, root,
// flags and title and answered with the answer a test queued (winhooks.h); without one it is
// cancelled. A chosen folder comes back as an item list that holds its path, freed with
// CoTaskMemFree.
#pragma once

#include "winuser.h"
#include "wintypes.h"

#define BIF_RETURNONLYFSDIRS 0x00000001

typedef struct _ITEMIDLIST ITEMIDLIST;
typedef ITEMIDLIST* LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;

typedef int(CALLBACK* BFFCALLBACK)(HWND window, UINT message, LPARAM lParam, LPARAM data);

typedef struct _browseinfoA {
  HWND hwndOwner;
  LPCITEMIDLIST pidlRoot;
  LPSTR pszDisplayName;
  LPCSTR lpszTitle;
  UINT ulFlags;
  BFFCALLBACK lpfn;
  LPARAM lParam;
  int iImage;
} BROWSEINFOA, *LPBROWSEINFOA;

// The chosen folder, or null for Cancel. pszDisplayName (MAX_PATH bytes when given) receives
// the folder's last component.
LPITEMIDLIST SHBrowseForFolderA(LPBROWSEINFOA info);
// Copies the list's path (MAX_PATH bytes at most, terminator included) into path; FALSE for a
// null list or buffer.
BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path);
void CoTaskMemFree(LPVOID memory);
