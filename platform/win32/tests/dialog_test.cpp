/*
 * Checks dialog templates from their bytes to a running dialog. writeTemplate turns sampleItems
 * into either template format; the DialogTemplate tests parse those bytes directly, and the
 * DialogTest ones hand them to the dialog functions in a global block. recordingDialog fills the
 * controls and logs what it receives, while simulated user actions or a script stand in for the
 * user. A script has to be set before its modal dialog is opened, because that call returns only
 * once the dialog has ended.
 */
#include <windows.h>

#include "windialogtemplate.h"
#include "winhooks.h"
#include "winuseraction.h"

#include "templatewriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using kwin32::testing::writeTemplate;
using ItemSpec = kwin32::testing::TemplateItem;

// Each row is style, x, y, cx, cy, id, class atom, class name and text; an atom of 0 means that
// the class is given by name. Tests rely on the order of the rows and on the ids, so changing them
// affects the index checks and recordingDialog.
const std::vector<ItemSpec> sampleItems = {
    {WS_VISIBLE | BS_DEFPUSHBUTTON, 4, 60, 40, 14, IDOK, 0x0080, "", "OK"},
    {WS_VISIBLE | BS_AUTOCHECKBOX | WS_TABSTOP, 4, 4, 80, 10, 101, 0x0080, "", "Check me"},
    {WS_VISIBLE | ES_AUTOHSCROLL, 4, 16, 60, 12, 102, 0, "Edit", "odd"},
    {WS_VISIBLE | CBS_DROPDOWNLIST, 70, 16, 60, 80, 103, 0x0085, "", ""},
    {WS_VISIBLE | LBS_NOTIFY | LBS_EXTENDEDSEL | LBS_SORT, 4, 30, 60, 30, 104, 0, "ListBox", ""},
    {WS_VISIBLE, 70, 4, 30, 8, 105, 0x0082, "", "Label"},
};

// For WM_INITDIALOG the id is 0 and code holds the creation parameter.
struct Notification {
  UINT message;
  int id;
  int code;
};

// Shared by every dialog of the process, because the dialog procedure has no link to the fixture;
// SetUp empties it.
std::vector<Notification>& notifications() {
  static std::vector<Notification> list;
  return list;
}

INT_PTR CALLBACK recordingDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    notifications().push_back({message, 0, static_cast<int>(lParam)});
    HWND combo = GetDlgItem(dialog, 103);
    // The combo box has no sort style, so Right stays at index 2, whereas the list below sorts to
    // a, b, c.
    for (const char* item : {"Left", "Center", "Right"}) SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    HWND list = GetDlgItem(dialog, 104);
    for (const char* item : {"c", "a", "b"}) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    return TRUE;
  }
  if (message == WM_COMMAND) {
    notifications().push_back({message, LOWORD(wParam), HIWORD(wParam)});
    // 77 differs from IDOK, so a caller that gets it knows the value came from EndDialog and not
    // from the button's id.
    if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, LOWORD(wParam) == IDOK ? 77 : IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    notifications().clear();
    kwin32::hooks::clearDialogs();
    kwin32::hooks::clearDialogScripts();
  }
  // A script left behind could answer a dialog of a later test.
  void TearDown() override { kwin32::hooks::clearDialogScripts(); }
};

TEST(DialogTemplate, BothFormatsGiveTheItemsTheyDescribe) {
  for (bool extended : {false, true}) {
    std::vector<BYTE> bytes = writeTemplate(extended, "Odd title", sampleItems);
    kwin32::DialogTemplate dialog;
    ASSERT_TRUE(kwin32::parseDialogTemplate(bytes.data(), bytes.size(), dialog)) << extended;
    EXPECT_EQ(dialog.extended, extended);
    EXPECT_EQ(dialog.title, "Odd title");
    EXPECT_EQ(dialog.pointSize, 8);
    EXPECT_EQ(dialog.face, "MS Shell Dlg");
    ASSERT_EQ(dialog.items.size(), sampleItems.size());
    for (size_t i = 0; i < sampleItems.size(); ++i) {
      const ItemSpec& spec = sampleItems[i];
      const kwin32::DialogItem& item = dialog.items[i];
      EXPECT_EQ(item.id, spec.id);
      EXPECT_EQ(item.style, spec.style);
      EXPECT_EQ(item.x, spec.x);
      EXPECT_EQ(item.cy, spec.cy);
      EXPECT_EQ(item.text, spec.text);
      // Items whose class is given by name must report atom 0.
      EXPECT_EQ(item.classAtom, spec.atom);
    }
    // Items 0 and 3 get their class name from the atom, item 2 from the string in the template.
    EXPECT_EQ(dialog.items[0].className, "Button");
    EXPECT_EQ(dialog.items[2].className, "Edit");
    EXPECT_EQ(dialog.items[3].className, "ComboBox");
  }
}

// Tries every length from nothing to one byte short of the whole, in both formats, so each field
// is cut off at some point.
TEST(DialogTemplate, EveryTruncationIsRefused) {
  for (bool extended : {false, true}) {
    std::vector<BYTE> bytes = writeTemplate(extended, "Odd title", sampleItems);
    for (size_t size = 0; size < bytes.size(); ++size) {
      // A copy of exactly size bytes, so a read past it is a fault the sanitizers would see.
      std::vector<BYTE> cut(bytes.begin(), bytes.begin() + static_cast<long>(size));
      kwin32::DialogTemplate dialog;
      // The last item may lack only its trailing padding, which is not part of it.
      EXPECT_FALSE(kwin32::parseDialogTemplate(cut.data(), cut.size(), dialog)) << extended << " " << size;
    }
  }
}

TEST(DialogTemplate, CountsBeyondTheBytesAreRefused) {
  std::vector<BYTE> bytes = writeTemplate(true, "t", sampleItems);
  // In the extended format the count follows 16 bytes: version and signature of 2 each, then help
  // id, extended style and style of 4 each. Both bytes at 0xFF claim 65,535 items where only those
  // of sampleItems follow.
  bytes[16] = 0xFF;  // item count, low byte
  bytes[17] = 0xFF;
  kwin32::DialogTemplate dialog;
  EXPECT_FALSE(kwin32::parseDialogTemplate(bytes.data(), bytes.size(), dialog));
}

// Follows one modeless dialog through creation and four user actions, then compares the whole
// sequence of notifications and the final state of the controls.
TEST_F(DialogTest, ModelessDialogControlsNotifyTheProcedureInOrder) {
  std::vector<BYTE> bytes = writeTemplate(true, "Controls", sampleItems);
  HGLOBAL block = kwin32::testing::templateBlock(bytes);
  HWND dialog = CreateDialogIndirectParamA(nullptr, static_cast<LPCDLGTEMPLATEA>(block), nullptr, recordingDialog, 5);
  ASSERT_NE(dialog, nullptr);
  // The template is needed only while the dialog is created.
  GlobalFree(block);
  // Just WM_INITDIALOG: filling the combo box and the list from the procedure must not notify. Its
  // code is the 5 passed as the last argument above.
  ASSERT_EQ(notifications().size(), 1u);
  EXPECT_EQ(notifications()[0].code, 5);
  notifications().clear();

  kwin32::user::click(GetDlgItem(dialog, 101));
  kwin32::user::type(GetDlgItem(dialog, 102), "ab");
  kwin32::user::pickComboItem(GetDlgItem(dialog, 103), 2);
  kwin32::user::selectListItems(GetDlgItem(dialog, 104), {0, 2});
  // The edit control reports one change per typed character, and loses the focus only when the
  // user turns to the combo box, before that drops down. The list reports once for each of the two
  // items picked.
  std::vector<std::pair<int, int>> expected = {
      {101, BN_CLICKED},      {102, EN_SETFOCUS},   {102, EN_CHANGE},    {102, EN_CHANGE},
      {102, EN_KILLFOCUS},    {103, CBN_DROPDOWN},  {103, CBN_SELCHANGE}, {103, CBN_SELENDOK},
      {103, CBN_CLOSEUP},     {104, LBN_SELCHANGE}, {104, LBN_SELCHANGE},
  };
  ASSERT_EQ(notifications().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(notifications()[i].id, expected[i].first) << i;
    EXPECT_EQ(notifications()[i].code, expected[i].second) << i;
  }
  EXPECT_EQ(IsDlgButtonChecked(dialog, 101), static_cast<UINT>(BST_CHECKED));
  char text[16];
  GetDlgItemTextA(dialog, 102, text, sizeof text);
  // The typed text replaces the template's "odd".
  EXPECT_STREQ(text, "ab");
  GetDlgItemTextA(dialog, 103, text, sizeof text);
  EXPECT_STREQ(text, "Right");
  HWND list = GetDlgItem(dialog, 104);
  // Items 0 and 2 of the sorted list are selected, that is a and c, and b between them is not.
  EXPECT_EQ(SendMessageA(list, LB_GETSELCOUNT, 0, 0), 2);
  SendMessageA(list, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "c");
  EXPECT_EQ(SendMessageA(list, LB_GETSEL, 2, 0), 1);
  EXPECT_EQ(SendMessageA(list, LB_GETSEL, 1, 0), 0);
  // Nothing else ends a modeless dialog here.
  DestroyWindow(dialog);
}

TEST_F(DialogTest, ScriptedModalDialogAnswersItsEndDialogValue) {
  std::vector<BYTE> bytes = writeTemplate(false, "Scripted", sampleItems);
  // The script is found by the dialog's caption, so it must match the template's title. The click
  // on the check box leaves the dialog open; the one on OK ends it.
  kwin32::hooks::setDialogScript("Scripted", [](HWND dialog) {
    kwin32::user::click(GetDlgItem(dialog, 101));
    kwin32::user::click(GetDlgItem(dialog, IDOK));
  });
  HGLOBAL block = kwin32::testing::templateBlock(bytes);
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, static_cast<LPCDLGTEMPLATEA>(block), nullptr, recordingDialog, 0), 77);
  GlobalFree(block);
  auto records = kwin32::hooks::dialogs();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].caption, "Scripted");
  EXPECT_TRUE(records[0].scripted);
  EXPECT_EQ(records[0].result, 77);
}

// With no script to answer it, a modal dialog must end by itself instead of blocking the run.
TEST_F(DialogTest, UnscriptedModalDialogEndsAsCancelAndIsRecorded) {
  std::vector<BYTE> bytes = writeTemplate(true, "Nobody answers", sampleItems);
  HGLOBAL block = kwin32::testing::templateBlock(bytes);
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, static_cast<LPCDLGTEMPLATEA>(block), nullptr, recordingDialog, 0),
            IDCANCEL);
  GlobalFree(block);
  auto records = kwin32::hooks::dialogs();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0].scripted);
  EXPECT_EQ(records[0].result, IDCANCEL);
}

TEST_F(DialogTest, CloseBoxOfAModalDialogIsCancel) {
  std::vector<BYTE> bytes = writeTemplate(true, "Closed", sampleItems);
  // Closing reaches the procedure as a command with IDCANCEL, which then calls EndDialog.
  kwin32::hooks::setDialogScript("Closed", [](HWND dialog) { kwin32::user::closeBox(dialog); });
  HGLOBAL block = kwin32::testing::templateBlock(bytes);
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, static_cast<LPCDLGTEMPLATEA>(block), nullptr, recordingDialog, 0),
            IDCANCEL);
  GlobalFree(block);
  ASSERT_FALSE(notifications().empty());
  EXPECT_EQ(notifications().back().id, IDCANCEL);
  // An unanswered dialog gives IDCANCEL too; this flag shows that the script ran.
  EXPECT_TRUE(kwin32::hooks::dialogs().at(0).scripted);
}

TEST_F(DialogTest, DialogUnitsBecomePixelsThroughTheDialogFont) {
  std::vector<BYTE> bytes = writeTemplate(true, "Units", sampleItems);
  HGLOBAL block = kwin32::testing::templateBlock(bytes);
  HWND dialog = CreateDialogIndirectParamA(nullptr, static_cast<LPCDLGTEMPLATEA>(block), nullptr, recordingDialog, 0);
  GlobalFree(block);
  // 8 points at 96 dots per inch: 11 pixels high, 6 wide; x * 6 / 4, y * 11 / 8.
  RECT rect{4, 16, 64, 28};
  ASSERT_TRUE(MapDialogRect(dialog, &rect));
  // 4 * 6 / 4 is 6, 16 * 11 / 8 is 22 and 64 * 6 / 4 is 96; 28 * 11 / 8 is 38.5, which rounds up
  // to 39.
  EXPECT_EQ(rect.left, 6);
  EXPECT_EQ(rect.top, 22);
  EXPECT_EQ(rect.right, 96);
  EXPECT_EQ(rect.bottom, 39);
  RECT edit;
  GetWindowRect(GetDlgItem(dialog, 102), &edit);
  EXPECT_EQ(edit.left, 6);
  // The edit control's width of 60 units becomes 60 * 6 / 4 pixels.
  EXPECT_EQ(edit.right - edit.left, 90);
  DestroyWindow(dialog);
}

}  // namespace
