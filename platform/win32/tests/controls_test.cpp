/*
 * Creates child controls under a recording parent window, drives them with messages or simulated
 * user actions, and compares both the state they report and the notifications the parent got.
 * parentProcedure appends every WM_COMMAND and WM_NOTIFY to two process-wide lists, which the
 * tests read back in arrival order. The fixture registers the window class and makes the parent
 * before a test, and undoes both after it. Since the lists outlive a test, SetUp has to empty
 * them, and a test that sets up state through notifying messages empties them again before the
 * part it checks.
 */
#include <windows.h>

#include "winuseraction.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Control id and notification code of each WM_COMMAND. A function's static, because the window
// procedure is a plain callback with no way to reach the fixture.
std::vector<std::pair<int, int>>& commands() {
  static std::vector<std::pair<int, int>> list;
  return list;
}

// Item index and notification code of each WM_NOTIFY, in arrival order.
std::vector<std::pair<int, UINT>>& notices() {
  static std::vector<std::pair<int, UINT>> list;
  return list;
}

LRESULT CALLBACK parentProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) commands().emplace_back(LOWORD(wParam), HIWORD(wParam));
  if (message == WM_NOTIFY) {
    // Holds for list view notifications, whose structures put iItem right after the header. A
    // control that sends a bare NMHDR would need its code checked before iItem is read.
    const auto* notice = reinterpret_cast<const NMLISTVIEW*>(lParam);
    notices().emplace_back(notice->iItem, notice->hdr.code);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = parentProcedure;
    windowClass.lpszClassName = "KELOCONTROLSTEST";
    // Registering a name twice fails, so this also depends on the TearDown of the test before.
    ASSERT_NE(RegisterClassExA(&windowClass), 0);
    parent = CreateWindowExA(0, "KELOCONTROLSTEST", "", WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr, nullptr, nullptr);
    commands().clear();
    notices().clear();
  }
  void TearDown() override {
    // The window goes first: a class cannot be unregistered while a window of it exists.
    DestroyWindow(parent);
    UnregisterClassA("KELOCONTROLSTEST", nullptr);
  }
  // For a child window the menu argument carries the control id, which comes back in the low word
  // of WM_COMMAND's wParam. The child is destroyed together with the parent, so tests do not
  // destroy it.
  HWND control(const char* className, DWORD style, int id, const char* text = "") {
    return CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 100, 100, parent,
                           reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(id)), nullptr, nullptr);
  }
  HWND parent = nullptr;
};

// WS_GROUP starts a radio group: second joins the group of first, while other begins its own.
// Clicking second must therefore uncheck first and leave other checked.
TEST_F(ControlsTest, RadioGroupsAndThreeStateBoxes) {
  HWND first = control("Button", BS_AUTORADIOBUTTON | WS_GROUP, 1);
  HWND second = control("Button", BS_AUTORADIOBUTTON, 2);
  HWND other = control("Button", BS_AUTORADIOBUTTON | WS_GROUP, 3);
  HWND tri = control("Button", BS_AUTO3STATE, 4);
  SendMessageA(first, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageA(other, BM_SETCHECK, BST_CHECKED, 0);
  kwin32::user::click(second);
  EXPECT_EQ(SendMessageA(first, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageA(second, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageA(other, BM_GETCHECK, 0, 0), BST_CHECKED);
  // Three clicks go once round the cycle and end where the box began, unchecked.
  for (LRESULT expected : {BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}) {
    kwin32::user::click(tri);
    EXPECT_EQ(SendMessageA(tri, BM_GETCHECK, 0, 0), expected);
  }
  // A disabled box must neither change its state nor notify.
  EnableWindow(tri, FALSE);
  kwin32::user::click(tri);
  EXPECT_EQ(SendMessageA(tri, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // One click on second and three on the enabled box; BM_SETCHECK and the click on the disabled
  // box add nothing.
  EXPECT_EQ(commands().size(), 4u);
}

TEST_F(ControlsTest, SimpleSortedComboWithEditAndDoubleClick) {
  HWND combo = control("ComboBox", CBS_SIMPLE | CBS_SORT, 7);
  for (const char* name : {"zeta", "Alpha", "mid"}) SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  // Sorting ignores case and gives Alpha, mid, zeta, so "MID" is found at 1. The start index -1
  // searches from the first item.
  EXPECT_EQ(SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("MID")), 1);
  // Index 2 is zeta in sorted order, though it was added first; the item data must still be found
  // through the selection after the double click.
  SendMessageA(combo, CB_SETITEMDATA, 2, 99);
  kwin32::user::doubleClickComboItem(combo, 2);
  EXPECT_EQ(commands(), (std::vector<std::pair<int, int>>{{7, CBN_SELCHANGE}, {7, CBN_SELENDOK}, {7, CBN_DBLCLK}}));
  char text[16];
  GetWindowTextA(combo, text, sizeof text);
  EXPECT_STREQ(text, "zeta");
  EXPECT_EQ(SendMessageA(combo, CB_GETITEMDATA, SendMessageA(combo, CB_GETCURSEL, 0, 0), 0), 99);
  commands().clear();
  kwin32::user::type(combo, "!");
  GetWindowTextA(combo, text, sizeof text);
  // The typed character replaces the picked "zeta" instead of being added to it.
  EXPECT_STREQ(text, "!");
  EXPECT_EQ(commands().back(), std::make_pair(7, static_cast<int>(CBN_EDITCHANGE)));
}

TEST_F(ControlsTest, SortedListWithTabStopsExtentAndItemData) {
  HWND list = control("ListBox", LBS_SORT | LBS_USETABSTOPS | LBS_NOTIFY, 9);
  int stop = 150;
  SendMessageA(list, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stop));
  SendMessageA(list, LB_SETHORIZONTALEXTENT, 2000, 0);
  for (const char* line : {"node\tb.png", "Box\ta.png"}) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
  char text[32];
  SendMessageA(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
  // The line added last sorts to index 0, which leaves the "node" line at index 1 for the double
  // click below.
  EXPECT_STREQ(text, "Box\ta.png");
  std::vector<int> stops;
  int extent = 0;
  ASSERT_TRUE(kwin32::listBoxLayout(list, stops, extent));
  // The stop comes back as the number that was set, not converted to pixels.
  EXPECT_EQ(stops, std::vector<int>{150});
  EXPECT_EQ(extent, 2000);
  kwin32::user::doubleClickListItem(list, 1);
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(commands(), (std::vector<std::pair<int, int>>{{9, LBN_SELCHANGE}, {9, LBN_DBLCLK}}));
}

TEST_F(ControlsTest, ListViewColumnsSubItemsChecksAndSelection) {
  HWND list = control(WC_LISTVIEWA, LVS_REPORT, 11);
  SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
  const char* titles[] = {"Server name", "IP address", "Status"};
  for (int i = 0; i < 3; ++i) {
    // Only the third column is 300 wide; its width is read back at the end of the test.
    LVCOLUMNA column{LVCF_TEXT | LVCF_WIDTH | LVCF_FMT, LVCFMT_LEFT, i == 2 ? 300 : 100, const_cast<char*>(titles[i]), 0, i};
    EXPECT_EQ(SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column)), i);
  }
  for (const char* name : {"alpha", "beta"}) {
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    // An index past the end appends, so alpha becomes row 0 and beta row 1.
    item.iItem = 1000;
    item.pszText = const_cast<char*>(name);
    SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  }
  LVITEMA address{};
  address.iSubItem = 1;
  address.pszText = const_cast<char*>("10.0.0.2");
  SendMessageA(list, LVM_SETITEMTEXTA, 1, reinterpret_cast<LPARAM>(&address));
  // Checking a row may notify the parent as well, hence the list is emptied only after this.
  ListView_SetCheckState(list, 0, TRUE);
  notices().clear();
  // The click with true toggles the check box of row 1, and the plain click selects the row. Each
  // must report the item's change before the click itself.
  kwin32::user::clickListViewItem(list, 1, true);
  kwin32::user::clickListViewItem(list, 1);
  EXPECT_EQ(ListView_GetCheckState(list, 0), 1u);
  EXPECT_EQ(ListView_GetCheckState(list, 1), 1u);
  EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
  EXPECT_EQ(notices(), (std::vector<std::pair<int, UINT>>{
                           {1, LVN_ITEMCHANGED}, {1, NM_CLICK}, {1, LVN_ITEMCHANGED}, {1, NM_CLICK}}));
  char text[16];
  LVITEMA read{};
  read.iSubItem = 1;
  read.pszText = text;
  read.cchTextMax = sizeof text;
  SendMessageA(list, LVM_GETITEMTEXTA, 1, reinterpret_cast<LPARAM>(&read));
  EXPECT_STREQ(text, "10.0.0.2");
  // The mask asks for the width alone, so no text buffer is needed.
  LVCOLUMNA column{LVCF_WIDTH, 0, 0, nullptr, 0, 0};
  ASSERT_TRUE(SendMessageA(list, LVM_GETCOLUMNA, 2, reinterpret_cast<LPARAM>(&column)));
  EXPECT_EQ(column.cx, 300);
}

// PBM_SETPOS and PBM_SETRANGE answer the previous value, while the new position is clamped. In the
// starting range 0 to 100, 150 becomes 100; narrowing the range to 10 to 50 pulls that down to 50;
// then 5 is raised to 10.
TEST_F(ControlsTest, ProgressBarsKeepTheirPositionInTheirRange) {
  HWND bar = control(PROGRESS_CLASSA, PBS_SMOOTH, 7);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(SendMessageA(bar, PBM_SETPOS, 150, 0), 0);
  EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 100);
  EXPECT_EQ(SendMessageA(bar, PBM_SETRANGE, 0, MAKELONG(10, 50)), MAKELONG(0, 100));
  EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 50);
  EXPECT_EQ(SendMessageA(bar, PBM_SETPOS, 5, 0), 50);
  EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 10);
  PBRANGE range{};
  // TRUE asks for the low limit as the answer; the structure receives both limits.
  EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range)), 10);
  EXPECT_EQ(range.iHigh, 50);
}

TEST_F(ControlsTest, LoadingTheRichEditModuleBringsItsClass) {
  EXPECT_EQ(LoadLibraryA("kelo-none.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  HMODULE module = LoadLibraryA("RICHED20.DLL");
  ASSERT_NE(module, nullptr);
  // Module names ignore case, and loading one again gives the same handle.
  EXPECT_EQ(LoadLibraryA("riched20.dll"), module);
  HWND edit = control("RichEdit20A", ES_MULTILINE | ES_READONLY, 8, "rich");
  ASSERT_NE(edit, nullptr);
  char text[16] = {};
  GetWindowTextA(edit, text, sizeof text);
  EXPECT_STREQ(text, "rich");
}

}  // namespace
