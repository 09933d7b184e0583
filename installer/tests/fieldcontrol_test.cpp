/*
 * Drives the wizard window through pages with check boxes, radio groups and directory fields, and
 * compares the controls with the engine's variables. The tests set variables while the first page
 * is up, because a field reads its variable when its page is shown. Next, control 103, then shows
 * the fields, and a second Next leaves the page and stores them. Clicks on check boxes and radio
 * buttons store at once, while a directory's text waits until the page is left.
 */
#include "installer/fieldcontrol.h"

#include "wizardtestsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The element's text is the variable's name; more takes further attributes such as x, y, Content
// or Condition.
std::string field(const std::string& type, const std::string& label, const std::string& variable,
                  const std::string& more = "") {
  return "<Field Type=\"" + type + "\" Label=\"" + label + "\" " + more + ">" + variable + "</Field>";
}

// The fields' page follows an empty first page, so Next shows it and leaving it stores them.
std::string fieldPages(const std::string& fields) { return page("Welcome") + page("Options", fields) + page("Finish"); }

TEST_F(WizardTest, FieldsStackFromTheirRunningYWithTheirOwnGeometry) {
  const std::string fields = field("CheckBox", "Extras", "extra") +
                             field("RadioButtons", "Kind", "kind", "x=\"20\" Content=\"a;b;c\"") +
                             field("Directory", "Folder", "dir", "y=\"300\"") +
                             field("CheckBox", "Hidden", "hidden", "Condition=\"[nothing]==1\"");
  run(driverDescription(fieldPages(fields) + page("Other", field("CheckBox", "Elsewhere", "other")), ""), {},
      {[&] {
         // The first page has these four buttons and no field's control yet.
         EXPECT_EQ(children("Button").size(), 4u);
         click(103);
         HWND box = child(2000);
         ASSERT_NE(box, nullptr);
         EXPECT_EQ(className(box), "Button");
         EXPECT_EQ(text(box), "Extras");
         // The button type is a number in the low style bits and not a set of flags, so it is
         // masked and compared whole.
         EXPECT_EQ(style(box) & BS_TYPEMASK, static_cast<DWORD>(BS_AUTOCHECKBOX));
         EXPECT_TRUE(style(box) & WS_GROUP);
         // The column starts at y 85 and a check box moves it on by 24, which puts the next label
         // at 109. An x of 20 is added to the left edge of 10 and gives 30, while the right edge
         // stays at 306.
         EXPECT_EQ(rectOf(box), (RECT{10, 85, 306, 101}));

         HWND kind = staticWithText("Kind");
         ASSERT_NE(kind, nullptr);
         EXPECT_EQ(GetDlgCtrlID(kind), 2000);
         EXPECT_EQ(rectOf(kind), (RECT{30, 109, 306, 125}));
         std::vector<HWND> options;
         for (HWND button : children("Button"))
           if ((style(button) & BS_TYPEMASK) == BS_AUTORADIOBUTTON) options.push_back(button);
         ASSERT_EQ(options.size(), 3u);
         for (int j = 0; j < 3; ++j) {
           // Control ids start again at 2000 for each field: the Kind label shares 2000 with the
           // check box, and its first option shares 2001 with the directory's edit. That is why
           // these controls are found by text, class or style.
           EXPECT_EQ(GetDlgCtrlID(options[j]), 2001 + j);
           EXPECT_EQ(text(options[j]), std::string(1, static_cast<char>('a' + j)));
           // Options start 25 below their label's top, are indented by 20 and follow each other
           // every 24: 134, 158 and 182.
           EXPECT_EQ(rectOf(options[j]), (RECT{50, 134 + 24 * j, 306, 150 + 24 * j}));
           // Automatic radio buttons clear the others of their group, so just the first option may
           // start one.
           EXPECT_EQ((style(options[j]) & WS_GROUP) != 0, j == 0);
         }

         // The directory field's own y moves the column.
         HWND folder = staticWithText("Folder");
         ASSERT_NE(folder, nullptr);
         EXPECT_EQ(rectOf(folder), (RECT{10, 300, 306, 316}));
         const std::vector<HWND> edits = children("Edit");
         ASSERT_EQ(edits.size(), 1u);
         EXPECT_EQ(GetDlgCtrlID(edits[0]), 2001);
         EXPECT_EQ(rectOf(edits[0]), (RECT{10, 318, 482, 338}));
         EXPECT_TRUE(GetWindowLongPtrA(edits[0], GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
         HWND browse = nullptr;
         for (HWND button : children("Button"))
           if (text(button) == "Browse...") browse = button;
         ASSERT_NE(browse, nullptr);
         EXPECT_EQ(GetDlgCtrlID(browse), 2002);
         EXPECT_EQ(rectOf(browse), (RECT{382, 296, 482, 316}));

         // Neither the false condition's field nor the other page's made a control.
         EXPECT_EQ(staticWithText("Hidden"), nullptr);
         // A check box carries its caption on the button and has no static label, so counting the
         // check boxes is what would reveal the hidden field or the other page's.
         int boxes = 0;
         for (HWND button : children("Button")) boxes += (style(button) & BS_TYPEMASK) == BS_AUTOCHECKBOX;
         EXPECT_EQ(boxes, 1);
       },
       [&] { kwin32::user::closeBox(main()); }});
}

// The check box of the "extra" variable after Next, and the variable after clicking it.
struct CheckBoxCase {
  const char* value;  // null: no such variable
  bool shown;
  // The variable right after the click, before the page is left.
  const char* afterClick;
};

class CheckBoxValue : public WizardTest, public ::testing::WithParamInterface<CheckBoxCase> {};

TEST_P(CheckBoxValue, ShowsAndStoresItsVariable) {
  const CheckBoxCase c = GetParam();
  run(driverDescription(fieldPages(field("CheckBox", "Extras", "extra")), ""), {}, {[&] {
        // Has to come before Next, since the box takes its state from the variable when the page
        // appears.
        if (c.value) engine.setVariable("extra", c.value);
        click(103);
        EXPECT_EQ(checked(child(2000)), c.shown);
        kwin32::user::click(child(2000));
        EXPECT_EQ(variable("extra"), c.afterClick);
        kwin32::user::closeBox(main());
      }});
}

// A missing variable and "0" show an empty box; other texts, even the empty one, show a checked
// box that a click turns to "0".
INSTANTIATE_TEST_SUITE_P(WizardWindow, CheckBoxValue,
                         ::testing::Values(CheckBoxCase{"0", false, "1"}, CheckBoxCase{"1", true, "0"},
                                           CheckBoxCase{"yes", true, "0"}, CheckBoxCase{"", true, "0"},
                                           CheckBoxCase{nullptr, false, "1"}));

// The radio buttons in creation order.
std::vector<HWND> radioButtons(const std::vector<HWND>& buttons) {
  std::vector<HWND> result;
  for (HWND button : buttons)
    if ((GetWindowLongPtrA(button, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON) result.push_back(button);
  return result;
}

struct RadioCase {
  const char* value;
  int checkedIndex;  // -1: none
  // What leaving the page stores when no option was clicked; with nothing checked that is "0", so
  // "3" and "A" are replaced.
  const char* stored;
};

class RadioValue : public WizardTest, public ::testing::WithParamInterface<RadioCase> {};

TEST_P(RadioValue, ChecksItsOptionOrNoneAndLeavingStoresTheChoice) {
  const RadioCase c = GetParam();
  run(driverDescription(fieldPages(field("RadioButtons", "Kind", "kind", "Content=\"a;b;c\"")), ""), {}, {[&] {
        engine.setVariable("kind", c.value);
        click(103);
        const std::vector<HWND> options = radioButtons(children("Button"));
        ASSERT_EQ(options.size(), 3u);
        for (int j = 0; j < 3; ++j) EXPECT_EQ(checked(options[j]), j == c.checkedIndex) << j;
        click(103);
        EXPECT_EQ(variable("kind"), c.stored);
        kwin32::user::closeBox(main());
      }});
}

INSTANTIATE_TEST_SUITE_P(WizardWindow, RadioValue,
                         ::testing::Values(RadioCase{"2", 2, "2"}, RadioCase{"0", 0, "0"}, RadioCase{"3", -1, "0"},
                                           RadioCase{"A", -1, "0"}, RadioCase{"", -1, "0"}));

TEST_F(WizardTest, RadioOptionsPastNineStoreTheCharactersAfterIt) {
  std::string content;
  for (int j = 0; j < 12; ++j) content += (j ? ";o" : "o") + std::to_string(j);
  run(driverDescription(fieldPages(field("RadioButtons", "Many", "many", "Content=\"" + content + "\"")), ""), {},
      {[&] {
        click(103);
        const std::vector<HWND> options = radioButtons(children("Button"));
        ASSERT_EQ(options.size(), 12u);
        kwin32::user::click(options[10]);
        // The stored character is '0' plus the option's index, so option 10 gives the colon and
        // option 11 the semicolon that follow '9' in ASCII.
        EXPECT_EQ(variable("many"), ":");
        kwin32::user::click(options[11]);
        EXPECT_EQ(variable("many"), ";");
        EXPECT_FALSE(checked(options[10]));
        kwin32::user::closeBox(main());
      }});
}

TEST_F(WizardTest, ALeadingSeparatorMakesAnEmptyFirstOption) {
  run(driverDescription(fieldPages(field("RadioButtons", "Kind", "kind", "Content=\";a\"")), ""), {}, {[&] {
        click(103);
        const std::vector<HWND> options = radioButtons(children("Button"));
        // The text before the separator counts as an option even when it is empty, so "a" has
        // index 1.
        ASSERT_EQ(options.size(), 2u);
        EXPECT_EQ(text(options[0]), "");
        EXPECT_EQ(text(options[1]), "a");
        kwin32::user::closeBox(main());
      }});
}

TEST_F(WizardTest, TwoRadioGroupsOnAPageStayApartAndBothStoreOnAClick) {
  const std::string fields = field("RadioButtons", "Kind", "kind", "Content=\"a;b\"") +
                             field("RadioButtons", "Size", "size", "Content=\"s;m;l\"");
  run(driverDescription(fieldPages(fields), ""), {}, {[&] {
        engine.setVariable("kind", "1");
        engine.setVariable("size", "2");
        click(103);
        // Creation order puts Kind at 0 and 1 and Size at 2 to 4, so the size "2" is options[4].
        const std::vector<HWND> options = radioButtons(children("Button"));
        ASSERT_EQ(options.size(), 5u);
        kwin32::user::click(options[0]);
        EXPECT_TRUE(checked(options[0]));
        EXPECT_FALSE(checked(options[1]));
        EXPECT_TRUE(checked(options[4]));
        EXPECT_EQ(variable("kind"), "0");
        EXPECT_EQ(variable("size"), "2");
        // Shows that a click in one group stores the other as well: choosing options[3] sets size
        // to "1" and also writes Kind's checked option back over this text.
        engine.setVariable("kind", "changed");
        kwin32::user::click(options[3]);
        EXPECT_EQ(variable("kind"), "0");
        EXPECT_EQ(variable("size"), "1");
        kwin32::user::closeBox(main());
      }});
}

TEST_F(WizardTest, AnUnknownDirectoryVariableShowsAndStoresTheEmptyText) {
  run(driverDescription(fieldPages(field("Directory", "Folder", "target")), ""), {}, {[&] {
        click(103);
        EXPECT_EQ(text(child(2001)), "");
        // Showing the field does not create the variable; leaving the page does, with the empty
        // text.
        EXPECT_EQ(variable("target"), "<none>");
        click(103);
        EXPECT_EQ(variable("target"), "");
        kwin32::user::closeBox(main());
      }});
}

TEST_F(WizardTest, BrowseReplacesTheTextAndTheVariableChangesWhenThePageIsLeft) {
  run(driverDescription(fieldPages(field("Directory", "Install into", "dir")), ""), {}, {[&] {
        click(103);
        EXPECT_EQ(text(child(2001)), "c:\\kelo");
        // Cancelled: the text stays.
        click(2002);
        EXPECT_EQ(text(child(2001)), "c:\\kelo");
        // The earlier click had no answer queued and counted as a cancelled dialog; this answer
        // serves the next one.
        kwin32::hooks::queueFolderDialogAnswer(std::string("d:\\picked\\place"));
        click(2002);
        EXPECT_EQ(text(child(2001)), "d:\\picked\\place");
        EXPECT_EQ(variable("dir"), "c:\\kelo");
        const auto dialogs = kwin32::hooks::folderDialogs();
        // The cancelled dialog is recorded too, so the one that picked a folder is the second.
        ASSERT_EQ(dialogs.size(), 2u);
        EXPECT_EQ(dialogs[1].owner, main());
        EXPECT_EQ(dialogs[1].root, nullptr);
        EXPECT_EQ(dialogs[1].flags, static_cast<UINT>(BIF_RETURNONLYFSDIRS));
        EXPECT_EQ(dialogs[1].title, "Install into");
        click(103);
        EXPECT_EQ(variable("dir"), "d:\\picked\\place");
        kwin32::user::closeBox(main());
      }});
}

TEST_F(WizardTest, AVariableNameIsKeptWhole) {
  const std::string longName(80, 'v');
  const std::string prefix(63, 'v');
  run(driverDescription(fieldPages(field("Directory", "Folder", longName)), ""), {}, {[&] {
        // A name cut to 63 characters would read and write this variable, so its value must show
        // up neither in the field nor change after Next.
        engine.setVariable(prefix.c_str(), "c:\\prefix");
        engine.setVariable(longName.c_str(), "c:\\long");
        click(103);
        EXPECT_EQ(text(child(2001)), "c:\\long");
        kwin32::user::type(child(2001), "c:\\typed");
        click(103);
        EXPECT_EQ(variable(longName.c_str()), "c:\\typed");
        EXPECT_EQ(variable(prefix.c_str()), "c:\\prefix");
        kwin32::user::closeBox(main());
      }});
}

}  // namespace
