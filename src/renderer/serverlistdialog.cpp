/*
 * Runs the modal editor for the list of render servers, moving names and check marks between a
 * text file and a list-view control. The list view is the only store while the dialog is open:
 * readList fills it from the file, the buttons change it and saveList writes it back. listProc
 * drives all of this and opens the smaller dialogs for adding a name and for searching. Their
 * templates are built at compile time in memory, so no dialog resource is loaded. Helpers near the
 * top wrap the list-view messages.
 */
#include "renderer/serverlistdialog.h"

#include "foundation/dialogresource.h"
#include "renderer/renderhosts.h"
#include "sobrane/kelodistributedrenderer.h"
#include "wincrt.h"
#include "winsock2.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

namespace {

using namespace serverlist;

constexpr DWORD child = WS_CHILD | WS_VISIBLE;
constexpr DWORD dialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD button = child | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD listStyle = child | WS_TABSTOP | WS_BORDER | LVS_REPORT;
// Leaves room for the terminator in 512-byte buffers and matches the %511s in readList, so a name
// that was read always fits.
constexpr int maxName = 511;

constexpr char listTitle[] = "Kelo distributed rendering settings";
// The first value is a predefined window-class atom, 0x80 for button, 0x81 for edit and 0x82 for
// static, or 0 when the class is given by name, as for the list view.
constexpr DialogControl listControls[] = {
    {0, WC_LISTVIEWA, "", listId, listStyle, 4, 4, 260, 150},
    {0x80, nullptr, "Add server", addId, button, 270, 4, 70, 14},
    {0x80, nullptr, "Remove server", removeId, button, 270, 22, 70, 14},
    {0x80, nullptr, "Resolve servers", resolveId, button, 270, 40, 70, 14},
    {0x80, nullptr, "Find servers", findId, button, 270, 58, 70, 14},
    {0x80, nullptr, "OK", IDOK, button | BS_DEFPUSHBUTTON, 270, 122, 70, 14},
    {0x80, nullptr, "Cancel", IDCANCEL, button, 270, 140, 70, 14},
};
// The word count is computed from the same title and controls that are passed as arguments, so
// change both uses together.
constexpr auto listDialog =
    makeDialogResource<dialogTemplateWords(listTitle, listControls)>(dialogStyle, 344, 158, listTitle, listControls);

constexpr char addTitle[] = "Add render server";
constexpr DialogControl addControls[] = {
    {0x82, nullptr, "Server:", 0xFFFF, child | SS_LEFT, 4, 6, 30, 10},
    {0x81, nullptr, "", nameId, child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 36, 4, 120, 12},
    {0x80, nullptr, "OK", IDOK, button | BS_DEFPUSHBUTTON, 40, 22, 50, 14},
    {0x80, nullptr, "Cancel", IDCANCEL, button, 96, 22, 50, 14},
};
constexpr auto addDialog =
    makeDialogResource<dialogTemplateWords(addTitle, addControls)>(dialogStyle, 160, 40, addTitle, addControls);

constexpr char searchTitle[] = "Kelo";
constexpr DialogControl searchControls[] = {
    {0x82, nullptr, "Looking for Kelo render servers...", 0xFFFF, child | SS_LEFT, 4, 6, 150, 10},
    {0x80, nullptr, "OK", IDOK, button, 40, 22, 50, 14},
    {0x80, nullptr, "Cancel", IDCANCEL, button, 96, 22, 50, 14},
};
// WS_VISIBLE is needed here because this dialog is modeless: CreateDialogIndirectParamA does not
// show a window by itself, whereas the modal calls do.
constexpr auto searchNote = makeDialogResource<dialogTemplateWords(searchTitle, searchControls)>(
    WS_POPUP | WS_CAPTION | WS_VISIBLE, 160, 40, searchTitle, searchControls);

constexpr char foundTitle[] = "Kelo render servers";
constexpr DialogControl foundControls[] = {
    {0x82, nullptr, "The following render servers were found:", 0xFFFF, child | SS_LEFT, 4, 4, 200, 10},
    {0, WC_LISTVIEWA, "", foundListId, listStyle, 4, 16, 260, 120},
    {0x80, nullptr, "Add", foundAddId, button, 270, 16, 60, 14},
    {0x80, nullptr, "Search again", searchAgainId, button, 270, 34, 60, 14},
    {0x80, nullptr, "Cancel", IDCANCEL, button, 270, 122, 60, 14},
};
constexpr auto foundDialog =
    makeDialogResource<dialogTemplateWords(foundTitle, foundControls)>(dialogStyle, 334, 140, foundTitle, foundControls);

LPCDLGTEMPLATEA templateOf(const auto& resource) { return reinterpret_cast<LPCDLGTEMPLATEA>(resource.words); }

// Shared by the main and the found list, so column 1 is the address in both; addServer relies on
// that index.
void addColumns(HWND list) {
  const struct {
    const char* title;
    int width;
  } columns[] = {{"Server name", 100}, {"IP address", 100}, {"Status", 300}};
  for (int i = 0; i < 3; i++) {
    LVCOLUMNA column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = columns[i].width;
    column.pszText = const_cast<char*>(columns[i].title);
    column.iSubItem = i;
    SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
  }
}

int itemCount(HWND list) { return static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); }

void setSubItem(HWND list, int item, int subItem, const char* text) {
  LVITEMA entry{};
  entry.iSubItem = subItem;
  entry.pszText = const_cast<char*>(text);
  SendMessageA(list, LVM_SETITEMTEXTA, item, reinterpret_cast<LPARAM>(&entry));
}

// Inserting at the current count puts the row last. The result is its index, or -1 when the
// insertion failed.
int appendItem(HWND list, const char* text) {
  LVITEMA entry{};
  entry.mask = LVIF_TEXT;
  entry.iItem = itemCount(list);
  entry.pszText = const_cast<char*>(text);
  return static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&entry)));
}

// Taking the array by reference fixes its size at compile time. The text is emptied first, so a
// failed query gives an empty name and not stale memory.
void itemText(HWND list, int item, char (&text)[maxName + 1]) {
  LVITEMA entry{};
  entry.iSubItem = 0;
  entry.pszText = text;
  entry.cchTextMax = maxName + 1;
  text[0] = '\0';
  SendMessageA(list, LVM_GETITEMTEXTA, item, reinterpret_cast<LPARAM>(&entry));
}

// Appends a server; with resolve, its first address goes into the address column ("???" when
// the name does not resolve).
void addServer(HWND list, const char* name, bool enabled, bool resolve) {
  const int item = appendItem(list, name);
  if (item < 0) return;
  if (enabled) ListView_SetCheckState(list, item, TRUE);
  if (!resolve) return;
  unsigned char address[4];
  // Clears an older error, so that the check after a failed lookup sees only what this lookup
  // reported.
  WSASetLastError(0);
  // A dotted address is parsed directly and the system is asked only when that fails.
  if (parseDottedAddress(name, address) || resolveWithSystem(name, address)) {
    char text[24];
    std::snprintf(text, sizeof text, "%i.%i.%i.%i", address[0], address[1], address[2], address[3]);
    setSubItem(list, item, 1, text);
  } else if (WSAGetLastError() != 0) {
    setSubItem(list, item, 1, "???");
  }
}

void readList(HWND list, bool resolve) {
  FILE* file = _fsopen(hostListFile(renderHostsFile).c_str(), "rt", _SH_DENYNO);
  if (!file) return;
  char line[512];
  while (std::fgets(line, sizeof line, file)) {
    char name[512];
    // A line with a name alone counts as enabled: "alpha 0" gives an unchecked row, "alpha" a
    // checked one. A blank line yields no name and is skipped.
    int enabled = 1;
    if (std::sscanf(line, "%511s %i", name, &enabled) < 1) continue;
    addServer(list, name, enabled != 0, resolve);
  }
  std::fclose(file);
}

// Writes one "name flag" line per row, the form readList parses; opening with "wt" discards the
// previous content.
void saveList(HWND list) {
  FILE* file = _fsopen(hostListFile(renderHostsFile).c_str(), "wt", _SH_DENYNO);
  if (!file) return;
  for (int i = 0; i < itemCount(list); i++) {
    char name[maxName + 1];
    itemText(list, i, name);
    std::fprintf(file, "%s %i\n", name, ListView_GetCheckState(list, i) ? 1 : 0);
  }
  std::fclose(file);
}

INT_PTR CALLBACK addProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Keeps the caller's buffer with the window, since later messages do not carry it. The buffer
    // must hold maxName + 1 characters.
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  if (LOWORD(wParam) == IDOK) {
    char* name = reinterpret_cast<char*>(GetWindowLongPtrA(dialog, DWLP_USER));
    GetDlgItemTextA(dialog, nameId, name, maxName + 1);
    EndDialog(dialog, IDOK);
  } else if (LOWORD(wParam) == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
  }
  return TRUE;
}

void addServerByUser(HWND dialog, HWND list) {
  char name[maxName + 1] = {};
  // The buffer may live on the stack because the call returns only after the dialog has closed. OK
  // with an empty field is treated like Cancel.
  if (DialogBoxIndirectParamA(nullptr, templateOf(addDialog), dialog, addProc, reinterpret_cast<LPARAM>(name)) != IDOK ||
      name[0] == '\0')
    return;
  // Compares without regard to case, so "Alpha" is refused while "alpha" is listed.
  for (int i = 0; i < itemCount(list); i++) {
    char listed[maxName + 1];
    itemText(list, i, listed);
    if (strcasecmp(listed, name) == 0) {
      MessageBoxA(dialog, "A server with the specified name already exists in the list.", "Kelo", MB_OK);
      return;
    }
  }
  // Added checked and without a lookup; the address column stays empty until the list is resolved.
  addServer(list, name, true, false);
}

void removeSelected(HWND list) {
  // Goes backwards because a deletion shifts later rows down. With rows 1 and 2 selected, deleting
  // 1 first would move 2 to index 1 and a forward loop would pass over it.
  for (int i = itemCount(list) - 1; i >= 0; i--)
    if (SendMessageA(list, LVM_GETITEMSTATE, i, LVIS_SELECTED) & LVIS_SELECTED) SendMessageA(list, LVM_DELETEITEM, i, 0);
}

INT_PTR CALLBACK foundProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    HWND list = GetDlgItem(dialog, foundListId);
    addColumns(list);
    const auto& hosts = *reinterpret_cast<const KUtils::HostDescList*>(lParam);
    for (int i = 0; i < hosts.count; i++) appendItem(list, hosts[i].text);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  // The found servers are only shown: "Add" closes as Cancel does, "Search again" does nothing.
  if (LOWORD(wParam) == foundAddId || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, LOWORD(wParam));
  return TRUE;
}

INT_PTR CALLBACK searchNoteProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

void findServers(HWND dialog) {
  HWND note = CreateDialogIndirectParamA(nullptr, templateOf(searchNote), dialog, searchNoteProc, 0);
  KUtils::HostDescList hosts;
  KUtils::findHosts(hosts);
  // The note is optional: if it could not be created, the search has still run.
  if (note) DestroyWindow(note);
  // The texts must be written before the dialog opens, because foundProc copies them into its list
  // on start.
  for (int i = 0; i < hosts.count; i++) {
    const int* a = hosts[i].address;
    std::snprintf(hosts[i].text, sizeof hosts[i].text, "%i.%i.%i.%i", a[0], a[1], a[2], a[3]);
  }
  DialogBoxIndirectParamA(nullptr, templateOf(foundDialog), dialog, foundProc, reinterpret_cast<LPARAM>(&hosts));
  // Freed only now, since the dialog reads hosts through the pointer it was given.
  hosts.freeMem();
}

INT_PTR CALLBACK listProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  HWND list = GetDlgItem(dialog, listId);
  if (message == WM_INITDIALOG) {
    // Check boxes come before readList, which sets their state. The mask limits the change to this
    // one style.
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
    addColumns(list);
    // No lookups on opening, so the dialog does not wait for name resolution.
    readList(list, false);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case addId:
      addServerByUser(dialog, list);
      break;
    case removeId:
      removeSelected(list);
      break;
    case resolveId:
      // The reload below reads the file, so the current rows go there first; otherwise unsaved
      // additions, removals and check marks would be lost.
      saveList(list);
      SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
      readList(list, true);
      break;
    case findId:
      findServers(dialog);
      break;
    case IDOK:
      saveList(list);
      EndDialog(dialog, IDOK);
      break;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      break;
  }
  return TRUE;
}

}  // namespace

void showServerListDialog(HWND parent) {
  DialogBoxIndirectParamA(nullptr, templateOf(listDialog), parent, listProc, 0);
}
