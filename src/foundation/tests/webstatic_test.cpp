/*
 * Checks a clickable picture control that takes over a plain STATIC window: its size, painting,
 * cursor, link clicks and the clipboard helper beside it. Each test gets a fresh 50 x 40 window
 * from the fixture, attaches a control with create, feeds it mouse or paint messages, and then
 * reads what the Windows emulation recorded. Those records are shared by the whole process, so
 * they are cleared before the step being measured. A control must be destroyed while its window
 * still exists, hence before TearDown runs.
 */
#include "foundation/webstatic.h"

#include "foundation/resources.h"
#include "testing/tempfolder.h"
#include "winhooks.h"
#include "winmodule.h"
#include "winuseraction.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

// A 3 x 2 bottom-up 24-bit bitmap: rows of 12 bytes (9 of pixels, 3 of padding).
const BYTE logoBitmap[] = {40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 24, 0, 0, 0,
                           0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           1,  2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
const WORD cursorGroup[] = {32, 32, 6, 0};
constexpr int logoId = 300;
constexpr int missingBitmapId = 301;

// No row carries missingBitmapId, which is what makes that id fail to load. The count 2 in
// kwin32ModuleResources has to follow the number of rows here.
const kwin32::ModuleResource testResources[] = {
    {kwin32::resourceTypeBitmap, logoId, logoBitmap, sizeof logoBitmap},
    {kwin32::resourceTypeGroupCursor, linkCursorId, cursorGroup, sizeof cursorGroup},
};

}  // namespace

// The program's own resources stand in for the module's.
extern "C" __attribute__((visibility("default")))
const kwin32::ModuleResourceTable kwin32ModuleResources = {2, testResources};

namespace {

// dlopen with a null name gives the handle of the main program, through which its exported
// symbols, such as kwin32ModuleResources, can be found.
HINSTANCE programInstance() { return static_cast<HINSTANCE>(dlopen(nullptr, RTLD_LAZY)); }

class WebStaticTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerWebStaticClass(programInstance());
    window = CreateWindowExA(0, "STATIC", "", WS_VISIBLE, 10, 20, 50, 40, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    kwin32::hooks::clearDrawRecords();
    kwin32::hooks::clearProcesses();
    kwin32::setProcessStartsRecordOnly(true);
  }
  void TearDown() override {
    DestroyWindow(window);
    unregisterWebStaticClass(programInstance());
  }
  RECT windowRect() const {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
  }
  // The message is sent, not posted, so painting is over when the records are read; clearing first
  // leaves only this paint in the answer.
  std::vector<kwin32::hooks::DrawRecord> paint() {
    kwin32::hooks::clearDrawRecords();
    SendMessageA(window, WM_PAINT, 0, 0);
    return kwin32::hooks::drawRecords();
  }
  // The lookup has two steps: the default value of .htm names a class, and that class's open
  // command holds the program to start.
  void seedHtmlCommand(const std::string& command) {
    kwin32::hooks::setRegistryValue(HKEY_CLASSES_ROOT, ".htm", "", "htmlfile");
    kwin32::hooks::setRegistryValue(HKEY_CLASSES_ROOT, "htmlfile\\shell\\open\\command", "", command);
  }

  TempFolder folder{"webstatic"};
  // Members are built in declaration order, so folder has to stay above driveRoot, which takes its
  // path.
  ScopedDriveRoot driveRoot{folder.path()};
  HWND window = nullptr;
};

TEST_F(WebStaticTest, NoWindowGivesNoControl) {
  EXPECT_EQ(WebStatic::create(nullptr, logoId), nullptr);
  EXPECT_EQ(WebStatic::create(reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)), logoId), nullptr);
  EXPECT_EQ(GetWindowLongPtrA(window, GWLP_USERDATA), 0);
}

TEST_F(WebStaticTest, TakesTheBitmapSizeWithoutMovingAndPaintsIt) {
  WebStatic* control = WebStatic::create(window, logoId);
  ASSERT_NE(control, nullptr);
  RECT rect = windowRect();
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.top, 20);
  EXPECT_EQ(rect.right - rect.left, 3);
  EXPECT_EQ(rect.bottom - rect.top, 2);

  auto records = paint();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, kwin32::hooks::DrawRecord::blitKind);
  EXPECT_EQ(records[0].window, window);
  EXPECT_EQ(records[0].rect.left, 0);
  EXPECT_EQ(records[0].rect.top, 0);
  EXPECT_EQ(records[0].rect.right, 3);
  EXPECT_EQ(records[0].rect.bottom, 2);

  WebStatic::destroy(control);
  // The window no longer reaches the freed control: painting falls back to the default.
  EXPECT_EQ(GetWindowLongPtrA(window, GWLP_USERDATA), 0);
  EXPECT_TRUE(paint().empty());
}

// A bitmap that cannot be found still gives a control; the window then keeps its 50 x 40 pixels.
TEST_F(WebStaticTest, MissingBitmapPaintsNothingAndKeepsTheSize) {
  WebStatic* control = WebStatic::create(window, missingBitmapId);
  ASSERT_NE(control, nullptr);
  RECT rect = windowRect();
  EXPECT_EQ(rect.right - rect.left, 50);
  EXPECT_EQ(rect.bottom - rect.top, 40);
  EXPECT_TRUE(paint().empty());
  WebStatic::destroy(control);
}

TEST_F(WebStaticTest, LinkCursorOverLinksEdgesIncludedAndArrowElsewhere) {
  WebStatic* control = WebStatic::create(window, logoId);
  // The arguments are left, top, width and height. Both far edges count, so this link covers 5 to
  // 15 in each direction and 16 is the first point outside.
  control->addLink(5, 5, 10, 10, "http://one.invalid/");
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  struct Case {
    POINT point;
    bool onLink;
  };
  const Case cases[] = {{{5, 5}, true}, {{15, 15}, true}, {{10, 15}, true}, {{16, 10}, false}, {{4, 10}, false}, {{10, 16}, false}};
  for (const Case& c : cases) {
    kwin32::user::moveMouse(window, c.point);
    HCURSOR cursor = GetCursor();
    EXPECT_EQ(cursor == arrow, !c.onLink) << c.point.x << "," << c.point.y;
    // A null cursor would also differ from the arrow and so pass as a link cursor; this check
    // rules that out.
    EXPECT_NE(cursor, nullptr);
  }
  WebStatic::destroy(control);
}

TEST_F(WebStaticTest, ClickStartsTheRegisteredCommandOfTheLastAddedLink) {
  seedHtmlCommand("viewer.exe -new");
  WebStatic* control = WebStatic::create(window, logoId);
  control->addLink(0, 0, 20, 20, "http://first.invalid/");
  control->addLink(10, 10, 20, 20, "http://second.invalid/");
  // With the two links above this makes six: three fillers as numbers three to five, then the
  // sixth.
  for (int i = 0; i < 4; ++i) control->addLink(0, 0, 100, 100, i < 3 ? "http://filler.invalid/" : "http://sixth.invalid/");

  kwin32::user::clickAt(window, {15, 15});
  kwin32::user::clickAt(window, {35, 35});
  auto started = kwin32::hooks::processes();
  ASSERT_EQ(started.size(), 2u);
  // Five links are kept: the sixth never wins, the fifth (a filler) covers everything.
  EXPECT_EQ(started[0].commandLine, "viewer.exe -new http://filler.invalid/");
  EXPECT_EQ(started[0].application, "");
  EXPECT_EQ(started[0].creationFlags, static_cast<DWORD>(CREATE_DEFAULT_ERROR_MODE | CREATE_NEW_PROCESS_GROUP |
                                                         NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE));
  WebStatic::destroy(control);

  control = WebStatic::create(window, logoId);
  control->addLink(0, 0, 20, 20, "http://first.invalid/");
  control->addLink(10, 10, 20, 20, "http://second.invalid/");
  // Drops the two starts of the first half, so that started[0] below belongs to the direct clicks.
  kwin32::hooks::clearProcesses();
  // The links overlap from 10 to 20, where the later one wins. At (5, 5) only the first matches,
  // and (40, 5) lies outside both, giving 0 and no process.
  EXPECT_EQ(control->click(15, 15), 1);
  EXPECT_EQ(control->click(5, 5), 1);
  EXPECT_EQ(control->click(40, 5), 0);
  started = kwin32::hooks::processes();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0].commandLine, "viewer.exe -new http://second.invalid/");
  EXPECT_EQ(started[1].commandLine, "viewer.exe -new http://first.invalid/");
  WebStatic::destroy(control);
}

// A click on a link answers 1 even when nothing can be opened. The three clicks go one stage
// further each time: no keys, only the .htm key, then both keys with a command that is too long.
// The first needs a registry without either key.
TEST_F(WebStaticTest, MissingKeysOrAnOverlongCommandOpenNothing) {
  WebStatic* control = WebStatic::create(window, logoId);
  control->addLink(0, 0, 20, 20, "http://first.invalid/");
  EXPECT_EQ(control->click(5, 5), 1);
  kwin32::hooks::setRegistryValue(HKEY_CLASSES_ROOT, ".htm", "", "htmlfile");
  EXPECT_EQ(control->click(5, 5), 1);
  // With a blank and the 21 characters of the address the command line would come to 262
  // characters.
  seedHtmlCommand(std::string(240, 'v'));
  EXPECT_EQ(control->click(5, 5), 1);
  EXPECT_TRUE(kwin32::hooks::processes().empty());
  EXPECT_TRUE(kwin32::hooks::messageBoxes().empty());
  WebStatic::destroy(control);
}

TEST(CopyToClipboard, PutsTheTextOrFailsWhenTheClipboardIsHeld) {
  EXPECT_EQ(copyToClipboard("a\tb\r\n"), 0);
  EXPECT_EQ(kwin32::hooks::clipboardText(), std::optional<std::string>("a\tb\r\n"));
  // Closed again: another program may open it.
  ASSERT_TRUE(OpenClipboard(nullptr));
  CloseClipboard();

  kwin32::hooks::setClipboardOpenFails(true);
  EXPECT_EQ(copyToClipboard("other"), -1);
  // The switch is global, so it has to be turned back before the clipboard is used again. The
  // failed call left the earlier text in place.
  kwin32::hooks::setClipboardOpenFails(false);
  EXPECT_EQ(kwin32::hooks::clipboardText(), std::optional<std::string>("a\tb\r\n"));
  EXPECT_EQ(copyToClipboard(""), 0);
  EXPECT_EQ(kwin32::hooks::clipboardText(), std::optional<std::string>(""));
}

}  // namespace
