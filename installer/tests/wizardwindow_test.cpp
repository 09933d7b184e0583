/*
 * Drives the real wizard window through the engine and checks what Windows then reports about it:
 * layout, page items, icons, message boxes and the code of the quit message. A test builds a small
 * package description, and run() plays its steps one at a time whenever the message loop is idle.
 * Checks on live controls must sit inside a step, while the engine's flags and the run's result
 * are read after the loop has ended. The last step has to end the loop, by the close box, a
 * confirmed cancel or Next on the last page, or the run is reported as a failure.
 */
#include "installer/wizardwindow.h"

#include "wizardtestsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each page carries one label with its own text, so finding that label tells which page is up.
const std::string threePages = page("Welcome", item("Text", "a", "first page")) +
                               page("Second", item("Text", "b", "second page")) +
                               page("Finish", item("Text", "c", "last page"));

TEST_F(WizardTest, TheWindowIsCentredWithItsButtonsLaidOutAndTheCloseBoxLeavesTheEngineAlone) {
  // Kept outside the steps because the second one destroys the window and then asks about the old
  // handle.
  HWND window = nullptr;
  const int result =
      run(driverDescription(threePages, ""), {},
          {[&] {
             window = main();
             EXPECT_EQ(className(window), "TS::INSTALLER");
             EXPECT_EQ(text(window), "Kelo - ver. 3.1.4");
             const DWORD wanted = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE;
             // Masking first means that further style bits set by the system do not matter.
             EXPECT_EQ(style(window) & wanted, wanted);
             EXPECT_EQ(GetParent(window), nullptr);
             // The package has no "AppIcon": no icon for the window or its class.
             EXPECT_EQ(SendMessageA(window, WM_GETICON, ICON_BIG, 0), 0);
             WNDCLASSEXA info{};
             info.cbSize = sizeof info;
             // An assert, because a failed call would leave the zeroed structure, and its null
             // icon would pass the next check.
             ASSERT_TRUE(GetClassInfoExA(nullptr, "TS::INSTALLER", &info));
             EXPECT_EQ(info.hIcon, nullptr);
             // The caption's height is added to 380, and the window is centred in the full-screen
             // client area. With a width of 1024 there, left is (1024 - 500) / 2 = 262.
             const int width = 500, height = 380 + GetSystemMetrics(SM_CYCAPTION);
             const int left = (GetSystemMetrics(SM_CXFULLSCREEN) - width) / 2;
             const int top = (GetSystemMetrics(SM_CYFULLSCREEN) - height) / 2;
             RECT rect{};
             GetWindowRect(window, &rect);
             EXPECT_EQ(rect, (RECT{left, top, left + width, top + height}));

             RECT client{};
             GetClientRect(window, &client);
             // The buttons are placed from the client size: 75 by 25 pixels, ending 10 above the
             // bottom edge. Help keeps to the left, while the other three are measured from the
             // right edge, so Cancel ends at w - 85 + 75 = w - 10.
             const int w = client.right, h = client.bottom;
             struct Expected {
               int id;
               const char* caption;
               int x;
             };
             // The captions serve the failure trace and are not compared, since the engine has
             // already replaced some of them by the time a step runs.
             for (const Expected& button : {Expected{101, "&Help", 10}, Expected{102, "< &Back", w - 260},
                                            Expected{103, "&Next >", w - 185}, Expected{104, "&Cancel", w - 85}}) {
               SCOPED_TRACE(button.caption);
               ASSERT_NE(child(button.id), nullptr);
               EXPECT_EQ(rectOf(child(button.id)), (RECT{button.x, h - 35, button.x + 75, h - 10}));
             }
             // The engine gave the first page its captions.
             EXPECT_EQ(text(child(103)), "Next");
             // The button type is a number in the low bits and BS_PUSHBUTTON is 0, so the type has
             // to be masked out and compared as a whole.
             EXPECT_EQ(style(child(103)) & BS_TYPEMASK, static_cast<DWORD>(BS_DEFPUSHBUTTON));
             EXPECT_EQ(style(child(101)) & BS_TYPEMASK, static_cast<DWORD>(BS_PUSHBUTTON));
             std::vector<HWND> lines;
             // The separator is a static child with identifier -1, like the page's label, so the
             // border and the empty text are what pick it out.
             for (HWND s : children("Static"))
               if (GetDlgCtrlID(s) == -1 && (style(s) & WS_BORDER) && text(s).empty()) lines.push_back(s);
             ASSERT_EQ(lines.size(), 1u);
             // One pixel high across the full width, 15 pixels above the top of the buttons.
             EXPECT_EQ(rectOf(lines[0]), (RECT{0, h - 50, w, h - 49}));

             // A new client size moves the buttons with it.
             SetWindowPos(window, nullptr, 0, 0, 600, 500, SWP_NOMOVE | SWP_NOZORDER);
             // With w = 600 and h = 500 Cancel starts at 600 - 85 = 515 and 500 - 35 = 465, and
             // the separator lies at 500 - 50 = 450.
             EXPECT_EQ(rectOf(child(104)), (RECT{515, 465, 590, 490}));
             EXPECT_EQ(rectOf(lines[0]), (RECT{0, 450, 600, 451}));
           },
           [&] {
             kwin32::user::closeBox(window);
             // Closing takes effect within the call: the window is gone and a quit with code 0
             // waits, where a confirmed cancel would leave -1.
             EXPECT_EQ(pendingQuit(), std::optional<int>(0));
             EXPECT_FALSE(IsWindow(window));
           }});
  EXPECT_EQ(result, 0);
  // Neither flag is set, so a closed window counts as neither a cancelled nor a finished
  // installation.
  EXPECT_EQ(engine.isCancelled(), 0);
  EXPECT_EQ(engine.isFinished(), 0);
}

TEST_F(WizardTest, ButtonsReachTheEngineAndNextOnTheLastPageEndsWithZero) {
  const int result = run(driverDescription(threePages, ""), {},
                         {[&] {
                            EXPECT_NE(staticWithText("first page"), nullptr);
                            click(103);
                            // Changing the page destroys the old page's labels before the click
                            // returns, so the lookup finds nothing.
                            EXPECT_EQ(staticWithText("first page"), nullptr);
                            EXPECT_NE(staticWithText("second page"), nullptr);
                            // Help must leave the page as it is.
                            click(101);
                            EXPECT_NE(staticWithText("second page"), nullptr);
                            click(102);
                            EXPECT_NE(staticWithText("first page"), nullptr);
                          },
                          [&] {
                            // Back ended the previous step on the first page, so two clicks lead
                            // to the third.
                            click(103);
                            click(103);
                            EXPECT_NE(staticWithText("last page"), nullptr);
                            EXPECT_EQ(text(child(103)), "Finish");
                            EXPECT_FALSE(IsWindowEnabled(child(104)));
                            // Arriving at the last page does not end the loop; that takes one more
                            // click on the same button, now called "Finish".
                            EXPECT_EQ(pendingQuit(), std::nullopt);
                            click(103);
                            EXPECT_EQ(pendingQuit(), std::optional<int>(0));
                            // Finishing leaves the window in place, unlike the close box, which
                            // destroys it.
                            EXPECT_TRUE(IsWindow(main()));
                          }});
  EXPECT_EQ(result, 0);
  EXPECT_EQ(engine.isFinished(), 1);
}

TEST_F(WizardTest, CancelAsksAndEndsWithMinusOneOnlyAfterYes) {
  const int result = run(driverDescription(threePages, ""), {}, {[&] {
                           // Both answers are tried in one step: after No nothing is queued and
                           // the wizard stays usable, so the second click can ask again.
                           kwin32::hooks::setMessageBoxAnswer(IDNO);
                           click(104);
                           EXPECT_EQ(pendingQuit(), std::nullopt);
                           kwin32::hooks::setMessageBoxAnswer(IDYES);
                           click(104);
                           EXPECT_EQ(pendingQuit(), std::optional<int>(-1));
                         }});
  EXPECT_EQ(result, 0);
  EXPECT_EQ(engine.isCancelled(), 1);
  const auto boxes = kwin32::hooks::messageBoxes();
  // The question is recorded for No as well as for Yes, hence two boxes.
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.owner, wizard.window());
    // The program's name stands on a line of its own, set off by bare carriage returns.
    EXPECT_EQ(box.text, "This will cancel the installation of\rKelo\rAre you sure?");
    EXPECT_EQ(box.caption, "Cancel confirmation");
    // MB_DEFBUTTON2 makes No the default button, so pressing Enter by mistake does not cancel.
    EXPECT_EQ(box.type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
  }
}

TEST_F(WizardTest, MessageBoxKindsShowTheirButtonsAndAnswer) {
  struct Case {
    int kind;
    int answer;
    UINT type;
    int result;
  };
  // Kinds 0 and 2 answer 1 for the agreeing button and 0 for the other. Kind 1 has a single button
  // and answers 1 even when the box returns IDCANCEL. A kind outside these, here 5, still shows an
  // OK box but answers 0.
  const Case cases[] = {{0, IDOK, MB_OKCANCEL, 1}, {0, IDCANCEL, MB_OKCANCEL, 0}, {1, IDCANCEL, MB_OK, 1},
                        {2, IDYES, MB_YESNO, 1},   {2, IDNO, MB_YESNO, 0},        {5, IDOK, MB_OK, 0}};
  run(driverDescription(threePages, ""), {},
      {[&] {
         for (const Case& c : cases) {
           SCOPED_TRACE(c.kind);
           // Clearing the records makes the single box found below the one that this case has
           // shown.
           kwin32::hooks::clearMessageBoxes();
           kwin32::hooks::setMessageBoxAnswer(c.answer);
           EXPECT_EQ(wizard.messageBox("Go on?", c.kind), c.result);
           const auto boxes = kwin32::hooks::messageBoxes();
           ASSERT_EQ(boxes.size(), 1u);
           EXPECT_EQ(boxes[0].owner, main());
           EXPECT_EQ(boxes[0].text, "Go on?");
           EXPECT_EQ(boxes[0].caption, "Installation");
           EXPECT_EQ(boxes[0].type, c.type);
         }
       },
       [&] { kwin32::user::closeBox(main()); }});
}

// Pixel words as the recorded bitmaps hold them: blue, green, red, fourth byte from the low end.
std::vector<DWORD> words(const std::string& bytes) {
  // Four bytes make one word, so a tail of fewer than four would be dropped. The bytes 10 20 30 FF
  // become 0xFF302010.
  std::vector<DWORD> result(bytes.size() / 4);
  // Each byte goes through unsigned char before it is widened; where char is signed, FF would
  // otherwise extend to all ones and spoil the higher bytes of its word.
  for (size_t i = 0; i < result.size(); ++i)
    for (int b = 0; b < 4; ++b)
      result[i] |= static_cast<DWORD>(static_cast<unsigned char>(bytes[i * 4 + b])) << (8 * b);
  return result;
}

// 3 x 2 pixels of 4 bytes give 24. The length is passed because the twelfth byte is zero, where a
// plain literal would end the string. The fourth bytes vary to show that drawing leaves them
// alone.
const std::string logoPixels(
    "\x10\x20\x30\xFF\x11\x21\x31\x80\x12\x22\x32\x00\x13\x23\x33\xFF\x14\x24\x34\x01"
    "\x15\x25\x35\x02",
    24);

TEST_F(WizardTest, PageItemsAreMadeByKindWithIdentifiersCountingEveryItem) {
  const std::string items = item("Text", "t1", "left") +
                            item("Text", "t2", "centre", "x=\"10\" y=\"30\" w=\"100\" h=\"16\"", "HAlign=\"center\"") +
                            item("Text", "t3", "right", "x=\"10\" y=\"50\" w=\"100\" h=\"16\"", "HAlign=\"right\"") +
                            item("Image", "logo", "logo.pic", "x=\"300\" y=\"5\" w=\"50\" h=\"50\"") +
                            item("Image", "gone", "missing.pic") + item("HLine", "line", "") +
                            item("RichEditText", "license", "license.txt") + item("RichEditText", "empty", "none.txt") +
                            item("Progress", "overall", "") + item("List", "Destfilelist", "") +
                            item("List", "DESTFILELIST", "") + item("Text", "Destination", "waiting");
  // Kept for the second step, which checks that leaving the page destroyed this window.
  HWND image = nullptr;
  run(driverDescription(page("Welcome", items) + page("Finish"), ""),
      {{"logo.pic", picture(3, 2, logoPixels)}, {"license.txt", "Terms of use"}},
      {[&] {
         struct Expected {
           const char* text;
           DWORD align;
         };
         for (const Expected& e :
              {Expected{"left", SS_LEFT}, Expected{"centre", SS_CENTER}, Expected{"right", SS_RIGHT}}) {
           HWND label = staticWithText(e.text);
           ASSERT_NE(label, nullptr) << e.text;
           // The alignment is a value in the low bits, and SS_LEFT is 0, so it is compared after
           // masking and not tested as a flag.
           EXPECT_EQ(style(label) & 3, static_cast<DWORD>(e.align)) << e.text;
           EXPECT_EQ(GetDlgCtrlID(label), -1);
         }
         EXPECT_EQ(rectOf(staticWithText("centre")), (RECT{10, 30, 110, 46}));

         const std::vector<HWND> images = children("TS::INSTALLER::IMAGE");
         ASSERT_EQ(images.size(), 1u);
         image = images[0];
         // The window takes the picture's size, not the item's 50 by 50: 300 + 3 = 303 and 5 + 2 =
         // 7.
         EXPECT_EQ(rectOf(image), (RECT{300, 5, 303, 7}));
         EXPECT_EQ(GetDlgCtrlID(image), -1);
         // The records are emptied first and UpdateWindow paints at once, so what is read next
         // comes from this one repaint.
         kwin32::hooks::clearDrawRecords();
         InvalidateRect(image, nullptr, TRUE);
         UpdateWindow(image);
         std::vector<kwin32::hooks::DrawRecord> dibs;
         for (const auto& record : kwin32::hooks::drawRecords())
           if (record.kind == kwin32::hooks::DrawRecord::dibKind) dibs.push_back(record);
         ASSERT_EQ(dibs.size(), 1u);
         EXPECT_EQ(dibs[0].window, image);
         EXPECT_EQ(dibs[0].rect, (RECT{0, 0, 3, 2}));
         EXPECT_EQ(dibs[0].pixels, words(logoPixels));

         // The missing picture made no window but took its identifier.
         EXPECT_EQ(className(child(1006)), "RichEdit20A");
         EXPECT_EQ(text(child(1006)), "Terms of use");
         const DWORD richStyle = ES_MULTILINE | ES_READONLY | WS_VSCROLL;
         EXPECT_EQ(style(child(1006)) & richStyle, richStyle);
         EXPECT_TRUE(GetWindowLongPtrA(child(1006), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
         // Unlike a missing picture, a missing text still makes its control, which stays empty.
         EXPECT_EQ(text(child(1007)), "");
         EXPECT_EQ(className(child(1008)), "msctls_progress32");
         EXPECT_TRUE(style(child(1008)) & PBS_SMOOTH);
         PBRANGE range{};
         SendMessageA(child(1008), PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&range));
         EXPECT_EQ(range.iLow, 0);
         EXPECT_EQ(range.iHigh, 100);
         const DWORD listStyle = WS_BORDER | WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT;
         EXPECT_EQ(style(child(1009)) & listStyle, listStyle);

         // Found by name whatever its case; a page without "Current" has no such bar.
         EXPECT_EQ(wizard.setOverallProgress(40), 0);
         EXPECT_EQ(SendMessageA(child(1008), PBM_GETPOS, 0, 0), 40);
         EXPECT_EQ(wizard.setCurrentProgress(40), -1);
         EXPECT_EQ(wizard.setStatusText("Copying"), 0);
         // The status replaces the text of the "Destination" label, which read "waiting" until
         // now.
         EXPECT_EQ(text(staticWithText("Copying")), "Copying");

         // Lines go to the newer list; its extent follows the widest line (6 pixels a character in
         // the default GUI font).
         for (const char* line : {"abcdef", "ab", "abcdefghij"})
           EXPECT_EQ(wizard.addListLine(nullptr, nullptr, line, 0, 0), 0);
         EXPECT_EQ(SendMessageA(child(1009), LB_GETCOUNT, 0, 0), 0);
         EXPECT_EQ(SendMessageA(child(1010), LB_GETCOUNT, 0, 0), 3);
         // The selection moves to each added line, so after three lines it is at index 2.
         EXPECT_EQ(SendMessageA(child(1010), LB_GETCURSEL, 0, 0), 2);
         // The widest line has 10 characters, 10 x 6 = 60.
         EXPECT_EQ(SendMessageA(child(1010), LB_GETHORIZONTALEXTENT, 0, 0), 60);
         wizard.addListLine(nullptr, nullptr, "a", 0, 0);
         // A shorter line must not shrink the extent, or the end of the long one could no longer
         // be scrolled to.
         EXPECT_EQ(SendMessageA(child(1010), LB_GETHORIZONTALEXTENT, 0, 0), 60);
         EXPECT_EQ(SendMessageA(child(1010), LB_GETCURSEL, 0, 0), 3);
       },
       [&] {
         click(103);
         EXPECT_FALSE(IsWindow(image));
         EXPECT_EQ(child(1006), nullptr);
         // With the page gone there is no bar and the call answers -1, yet adding a line without a
         // list still answers 0. Code that reads these results must not treat the two alike.
         EXPECT_EQ(wizard.setOverallProgress(10), -1);
         EXPECT_EQ(wizard.addListLine(nullptr, nullptr, "x", 0, 0), 0);
         click(103);
       }});
}

TEST_F(WizardTest, TheAppIconBecomesTheWindowAndClassIcon) {
  // Two pixels of four bytes without a zero among them, so the plain literal keeps its full
  // length.
  const std::string pixels = "\x01\x02\x03\x04\x05\x06\x07\x08";
  run(driverDescription(page("Welcome"), ""), {{"AppIcon", picture(2, 1, pixels)}}, {[&] {
        auto icon = reinterpret_cast<HICON>(SendMessageA(main(), WM_GETICON, ICON_BIG, 0));
        ASSERT_NE(icon, nullptr);
        const auto image = kwin32::hooks::iconImage(icon);
        // The optional must hold an image before the lines below dereference it.
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width, 2);
        EXPECT_EQ(image->height, 1);
        EXPECT_EQ(image->color, words(pixels));
        // The mask is 0 for both pixels although their fourth bytes are 4 and 8.
        EXPECT_EQ(image->mask, std::vector<DWORD>(2, 0));
        WNDCLASSEXA info{};
        info.cbSize = sizeof info;
        ASSERT_TRUE(GetClassInfoExA(nullptr, "TS::INSTALLER", &info));
        // Window and class share one icon handle.
        EXPECT_EQ(info.hIcon, icon);
        kwin32::user::closeBox(main());
      }});
}

// A picture that cannot be read counts as missing: no icon, no image window.
class UnreadablePicture : public WizardTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(UnreadablePicture, CountsAsMissing) {
  // The same bad bytes serve as application icon and as page picture. The bar after the picture
  // shows that the page goes on being built and that 1000 was still used up, which puts the bar at
  // 1001.
  const std::string items = item("Image", "pic", "AppIcon") + item("Progress", "Overall", "");
  run(driverDescription(page("Welcome", items), ""), {{"AppIcon", GetParam()}}, {[&] {
        EXPECT_EQ(SendMessageA(main(), WM_GETICON, ICON_BIG, 0), 0);
        WNDCLASSEXA info{};
        info.cbSize = sizeof info;
        ASSERT_TRUE(GetClassInfoExA(nullptr, "TS::INSTALLER", &info));
        EXPECT_EQ(info.hIcon, nullptr);
        EXPECT_TRUE(children("TS::INSTALLER::IMAGE").empty());
        EXPECT_EQ(className(child(1001)), "msctls_progress32");
        kwin32::user::closeBox(main());
      }});
}

// In turn: fewer bytes than the 8 of the header, a width of zero, a negative height, a size that
// overflows, and 15 bytes where 2 x 2 x 4 = 16 are needed. The first string is given its length
// because it contains zero bytes. In the overflow case a 32-bit product would make the empty pixel
// data look sufficient.
INSTANTIATE_TEST_SUITE_P(WizardWindow, UnreadablePicture,
                         ::testing::Values(std::string("\x02\0\0", 3), picture(0, 2, std::string(8, 'p')),
                                           picture(2, -1, std::string(8, 'p')),
                                           // 4 x 2^30 x 2^30 wraps to 0 in 32 bits.
                                           picture(0x40000000, 0x40000000, ""), picture(2, 2, std::string(15, 'p'))));

TEST_F(WizardTest, WithoutAnEngineNothingRuns) {
  // A separate window is used because SetUp has already given the fixture's own one an engine.
  WizardWindow alone;
  EXPECT_EQ(alone.run(), -1);
  // The refused run must not have created a window.
  EXPECT_EQ(alone.window(), nullptr);
  EXPECT_EQ(alone.showPageItems(0), -1);
  EXPECT_EQ(alone.showPageFields(0), -1);
  EXPECT_EQ(alone.storeFields(0), -1);
  // Without an engine the cancellation counts as confirmed, and no question is needed.
  EXPECT_EQ(alone.confirmCancel(), 1);
  EXPECT_EQ(alone.showNext(1), -1);
  // These two answer 0 even though no button exists, while the page calls above answer -1.
  EXPECT_EQ(alone.setNextText("Next"), 0);
  EXPECT_EQ(alone.enableNext(1), 0);
}

}  // namespace
