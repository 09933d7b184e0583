/*
 * Drives a console window that keeps levelled text in a ring buffer and paints it from its own
 * thread. Text passes from addText into a record of three level bytes, cleaned characters and a
 * closing zero, then into the view position and scroll bars, and last into the painted rows. The
 * fixture tests look straight into the window's data and at the recorded drawing, while the life
 * tests build their own consoles to follow Init, shutdown, a time-out and a failed class
 * registration. A window must have been waited for before its data is fetched, and that data is
 * not to be used after shutdown.
 */
#include "foundation/winconsole.h"

#include "foundation/consolewindowdata.h"
#include "foundation/tests/consolerecords.h"
#include "winhooks.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

// A console window started and shut down around each test; it stays hidden, so it paints only
// when a test asks for it.
class ConsoleWindowTest : public ::testing::Test {
 protected:
  // The window is made on another thread, so its data can only be asked for once waitForConsole
  // has returned it.
  void SetUp() override {
    console.Init(nullptr, "Kelo messages", nullptr);
    window = waitForConsole(console);
    data = consoleData(window);
    ASSERT_NE(data, nullptr);
  }
  void TearDown() override { console.shutdown(); }

  void add(int level, const std::string& text) { console.addText(level, text.c_str()); }
  // A text of that many characters that tells its records apart.
  static std::string textOf(int length, char fill) { return std::string(static_cast<size_t>(length), fill); }
  // The explicit count keeps zero bytes in the answer. Nothing wraps here, so the whole range has
  // to lie before the end of the buffer.
  std::string bytesAt(int offset, int count) const { return std::string(data->textBuffer + offset, static_cast<size_t>(count)); }
  SCROLLINFO scrollBar(int bar) const {
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(window, bar, &info);
    return info;
  }
  // Paints the window now, on its own thread, and answers what that drew.
  std::vector<kwin32::hooks::DrawRecord> paint() {
    // The window is hidden and gets no paint by itself: InvalidateRect marks all of it, and
    // UpdateWindow returns only after WM_PAINT has been handled, so the records are complete when
    // read.
    kwin32::hooks::clearDrawRecords();
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    return drawnSinceClear();
  }
  std::vector<kwin32::hooks::DrawRecord> drawnSinceClear() const {
    std::vector<kwin32::hooks::DrawRecord> drawn;
    // Draw records are kept for the whole process, so those of other windows are filtered out.
    for (const kwin32::hooks::DrawRecord& record : kwin32::hooks::drawRecords())
      if (record.window == window) drawn.push_back(record);
    return drawn;
  }
  // Sets the client area to lines rows of the font and columns columns.
  void resizeTo(int lines, int columns) {
    RECT client;
    RECT frame;
    GetClientRect(window, &client);
    GetWindowRect(window, &frame);
    // Frame size minus client size is what borders, title and scroll bars take; adding the wanted
    // cells gives the outer size that SetWindowPos expects. With cells 11 pixels wide, 20 columns
    // add 220 to that.
    int width = (frame.right - frame.left) - client.right + columns * data->charWidth;
    int height = (frame.bottom - frame.top) - client.bottom + lines * data->lineHeight;
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    // A failed assertion here leaves only this helper, not the test that called it.
    ASSERT_EQ(data->visibleLines, lines);
    ASSERT_EQ(data->visibleColumns, columns);
  }
  void scroll(UINT message, int request, int thumb = 0) {
    // Scroll messages carry the request in the low word and the thumb position in the high word:
    // SB_THUMBTRACK, which is 5, with thumb 2 becomes 0x00020005.
    SendMessageA(window, message, static_cast<WPARAM>((request & 0xFFFF) | (thumb << 16)), 0);
  }

  WinConsole console;
  HWND window = nullptr;
  // Belongs to the window and is only borrowed here.
  ConsoleWindowData* data = nullptr;
};

TEST_F(ConsoleWindowTest, RecordsHoldTheLevelInThreeHighBitGroupsAndTheCleanedText) {
  struct Case {
    int level;
    std::string text;
    std::string bytes;
  };
  // Each level byte holds seven bits, lowest group first, with the high bit set, so none of them
  // can be zero. 20000 is 32 + 28 * 128 + 1 * 16384, giving 0xA0, 0x9C, 0x81. Three groups reach
  // up to 2097151. The literals are split before an "a" because the hex escape would otherwise
  // swallow it as another digit.
  const Case cases[] = {
      {0, "plain", std::string("\x80\x80\x80plain\0", 9)},
      {127, "", std::string("\xff\x80\x80\0", 4)},
      {128, "x", std::string("\x80\x81\x80x\0", 5)},
      {20000, "a", std::string("\xa0\x9c\x81" "a\0", 5)},
      {16384, "y", std::string("\x80\x80\x81y\0", 5)},
      {2097151, "z", std::string("\xff\xff\xffz\0", 5)},
      // Tabs, line feeds, other controls and every byte from 0x80 become blanks; 0x1F stays.
      {20000, "a\tb\nc\x1e\x1f\x7f\x80\xe9\xff~", std::string("\xa0\x9c\x81" "a b c \x1f\x7f   ~\0", 16)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    int offset = data->end;
    add(c.level, c.text);
    EXPECT_EQ(bytesAt(offset, static_cast<int>(c.bytes.size())), c.bytes);
    // Besides its text a record takes four bytes: three for the level and one for the closing
    // zero.
    EXPECT_EQ(data->end, offset + static_cast<int>(c.text.size()) + 4);
    EXPECT_EQ(data->levelAt(offset), c.level);
  }
  // These lie next to the points where a new group begins, 128 and 16384, and just below the
  // largest level, so a bit lost between groups would show.
  for (int level : {1, 129, 16383, 16385, 1000000, 2097150}) {
    add(level, "d");
    EXPECT_EQ(consoleRecords(console).back().level, level);
  }
}

// With its four extra bytes a text of 9995 makes a record of 9999, the largest accepted. The
// refused text is added while "first" is stored, which shows that a refusal drops nothing; the
// accepted one then pushes "first" out and starts at offset 0.
TEST_F(ConsoleWindowTest, ATextOf9995BytesIsStoredAndOneOf9996Ignored) {
  add(20000, "first");
  add(20000, textOf(9996, 'b'));
  EXPECT_EQ(consoleRecords(console), (std::vector<ConsoleRecord>{{20000, "first"}}));
  add(20000, textOf(9995, 'a'));
  EXPECT_EQ(consoleRecords(console), (std::vector<ConsoleRecord>{{20000, textOf(9995, 'a')}}));
  EXPECT_EQ(data->head, 0);
  EXPECT_EQ(data->end, 9999);
}

TEST_F(ConsoleWindowTest, TheOldestRecordsGiveWayAndARecordWrapsOnceHeadLiesBeyondIt) {
  // 99 records of 100 bytes fill 9900 bytes; the first is longer, 200 bytes.
  add(20000, textOf(196, 'L'));
  // Adds 97 records of 100 bytes behind the first: 200 + 9700 = 9900. The fill characters differ
  // between neighbours, so the oldest survivor can be recognised.
  for (int i = 1; i < 98; ++i) add(20000, textOf(96, static_cast<char>('0' + i % 40)));
  EXPECT_EQ(data->lineCount, 98);
  EXPECT_EQ(data->end, 9900);
  // The length of a line counts its three level bytes but not the closing zero: 196 + 3. Both
  // scroll ranges start at 0, so their maximum is one less than the count.
  EXPECT_EQ(data->longestLine, 199);
  EXPECT_EQ(data->longestPos, 0);
  EXPECT_EQ(scrollBar(SB_VERT).nMax, 97);
  EXPECT_EQ(scrollBar(SB_HORZ).nMax, 198);

  // No room at the tail, and head (0) does not lie beyond 100 bytes: the longest record goes,
  // then head at 200 lets the record wrap to offset 0.
  add(10000, textOf(96, 'w'));
  // One record went and one came, so the count stays at 98. All lines now measure 99, and the
  // position kept is that of the new record at offset 0.
  EXPECT_EQ(data->head, 200);
  EXPECT_EQ(data->wrapPoint, 9900);
  EXPECT_EQ(data->end, 100);
  EXPECT_EQ(data->lineCount, 98);
  EXPECT_EQ(data->longestLine, 99);
  EXPECT_EQ(data->longestPos, 0);
  EXPECT_EQ(scrollBar(SB_VERT).nMax, 97);
  EXPECT_EQ(scrollBar(SB_HORZ).nMax, 98);
  std::vector<ConsoleRecord> records = consoleRecords(console);
  ASSERT_EQ(records.size(), 98u);
  EXPECT_EQ(records.front().text, textOf(96, '1'));
  EXPECT_EQ(records.back(), (ConsoleRecord{10000, textOf(96, 'w')}));

  // Wrapped: a record fits before head only with a byte to spare.
  add(20000, textOf(96, 'v'));
  // The record would run from 100 to 200 and touch head at 200, which is not allowed, so the
  // record at 200 goes as well and head moves on to 300.
  EXPECT_EQ(data->head, 300);
  EXPECT_EQ(data->end, 200);
  EXPECT_EQ(data->lineCount, 98);

  // Dropping past the wrap point moves head back to the start.
  add(20000, textOf(9700, 'h'));
  // This record needs 9704 bytes. The 96 records between 300 and the wrap point at 9900 all go,
  // head returns to 0, and the space from 200 to 9904 is free. The two short records at 0 and 100
  // remain, with the new one behind them.
  EXPECT_EQ(data->head, 0);
  EXPECT_EQ(data->wrapPoint, 0);
  EXPECT_EQ(data->lineCount, 3);
  EXPECT_EQ(data->longestPos, 200);

  // A record that needs every byte empties the buffer first.
  add(0, textOf(9995, 'e'));
  EXPECT_EQ(data->head, 0);
  EXPECT_EQ(data->end, 9999);
  EXPECT_EQ(data->wrapPoint, 0);
  EXPECT_EQ(data->lineCount, 1);
  EXPECT_EQ(data->longestPos, 0);
}

TEST_F(ConsoleWindowTest, RowsArePaintedFromTheBottomUpOnTheBandOfTheirLevel) {
  struct Band {
    int level;
    COLORREF background;
    COLORREF text;
  };
  // Hides the fixture's window handle for the rest of the test, which is why this->window is
  // written where the handle is meant.
  const COLORREF window = GetSysColor(COLOR_WINDOW);
  const COLORREF windowText = GetSysColor(COLOR_WINDOWTEXT);
  // Each pair holds the lowest and highest level of a band, so a shifted limit changes a colour.
  // Levels below 0 or from 40000 on belong to no band and come out black on black.
  const Band bands[] = {
      {0, RGB(192, 128, 128), RGB(64, 16, 16)},     {9999, RGB(192, 128, 128), RGB(64, 16, 16)},
      {10000, RGB(128, 192, 128), RGB(16, 64, 16)}, {19999, RGB(128, 192, 128), RGB(16, 64, 16)},
      {20000, window, windowText},                  {28999, window, windowText},
      {29000, RGB(192, 160, 128), RGB(64, 32, 16)}, {29999, RGB(192, 160, 128), RGB(64, 32, 16)},
      {30000, RGB(128, 128, 192), RGB(16, 16, 64)}, {39999, RGB(128, 128, 192), RGB(16, 16, 64)},
      {-1, RGB(0, 0, 0), RGB(0, 0, 0)},             {40000, RGB(0, 0, 0), RGB(0, 0, 0)},
  };
  resizeTo(14, 20);
  for (const Band& band : bands) add(band.level, "level " + std::to_string(band.level));
  // Answering 1 tells Windows that the background is dealt with; the rows fill their own
  // background while painting.
  EXPECT_EQ(SendMessageA(this->window, WM_ERASEBKGND, 0, 0), 1);

  std::vector<kwin32::hooks::DrawRecord> drawn = paint();
  // Twelve records give a fill and a text each, and the two rows left over of the fourteen give
  // one fill each: 26.
  ASSERT_EQ(drawn.size(), 2 * std::size(bands) + 2);
  const int height = 14 * data->lineHeight;
  // Here k counts rows upwards from the bottom, so the newest record comes first. Level 40000
  // stands in row 13 and level 0 in row 2, which leaves rows 1 and 0 empty.
  for (size_t k = 0; k < std::size(bands); ++k) {
    const Band& band = bands[std::size(bands) - 1 - k];
    SCOPED_TRACE(band.level);
    const kwin32::hooks::DrawRecord& fill = drawn[2 * k];
    const kwin32::hooks::DrawRecord& text = drawn[2 * k + 1];
    int top = height - static_cast<int>(k + 1) * data->lineHeight;
    EXPECT_EQ(fill.kind, kwin32::hooks::DrawRecord::fillKind);
    EXPECT_EQ(fill.rect.top, top);
    EXPECT_EQ(fill.rect.bottom, top + data->lineHeight);
    EXPECT_EQ(fill.rect.left, 0);
    EXPECT_EQ(fill.rect.right, 20 * data->charWidth);
    EXPECT_EQ(fill.color, band.background);
    EXPECT_EQ(text.kind, kwin32::hooks::DrawRecord::textKind);
    EXPECT_EQ(text.text, "level " + std::to_string(band.level));
    EXPECT_EQ(text.color, band.text);
    EXPECT_EQ(text.rect.left, 0);
    EXPECT_EQ(text.rect.top, top);
    // Text is drawn after its fill and must not paint a background of its own over the band.
    EXPECT_EQ(text.backgroundMode, TRANSPARENT);
  }
  for (size_t row = 2 * std::size(bands); row < drawn.size(); ++row) {
    EXPECT_EQ(drawn[row].kind, kwin32::hooks::DrawRecord::fillKind);
    EXPECT_EQ(drawn[row].color, window);
  }
  // The last fill reaches the top edge, so no strip of the client area is left unpainted.
  EXPECT_EQ(drawn.back().rect.top, 0);
}

TEST_F(ConsoleWindowTest, PaintingWalksBackAcrossTheWrapPoint) {
  resizeTo(4, 30);
  for (int i = 0; i < 100; ++i) add(20000, textOf(96, static_cast<char>('A' + i % 26)));
  // The first 99 records end at 9900 and the last finds no room behind them, so it goes to offset
  // 0. Without that wrap the test would pass without crossing anything.
  ASSERT_GT(data->wrapPoint, 0);
  ASSERT_EQ(data->end, 100);
  std::vector<kwin32::hooks::DrawRecord> drawn = paint();
  std::vector<std::string> texts;
  for (const kwin32::hooks::DrawRecord& record : drawn)
    if (record.kind == kwin32::hooks::DrawRecord::textKind) texts.push_back(record.text.substr(0, 1));
  // Records 99 (at offset 0), then 98, 97 and 96 before the wrap point.
  EXPECT_EQ(texts, (std::vector<std::string>{"V", "U", "T", "S"}));
}

// While the bottom row shows the newest record, an append shifts the picture up by one line. Once
// the user has scrolled away, an append returns the view to the end, and since the old picture is
// then of no use, the whole client area is invalidated instead.
TEST_F(ConsoleWindowTest, AppendsScrollWhileFollowingAndJumpBackAfterTheUserScrolledUp) {
  resizeTo(5, 10);
  for (int i = 0; i < 8; ++i) add(20000, "line " + std::to_string(i));
  kwin32::hooks::clearDrawRecords();
  add(20000, "line 8");
  std::vector<kwin32::hooks::DrawRecord> drawn = drawnSinceClear();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].kind, kwin32::hooks::DrawRecord::scrollKind);
  EXPECT_EQ(drawn[0].dy, -data->lineHeight);
  // The position is the number of records above the top row: nine records less five rows.
  EXPECT_EQ(scrollBar(SB_VERT).nPos, 9 - 5);
  EXPECT_EQ(scrollBar(SB_VERT).nPage, 5u);

  scroll(WM_VSCROLL, SB_LINEUP);
  EXPECT_EQ(data->viewLine, 8);
  kwin32::hooks::clearDrawRecords();
  add(20000, "line 9");
  // The window is hidden, so the jump draws nothing yet and the area to repaint can still be read
  // below.
  EXPECT_TRUE(drawnSinceClear().empty());
  EXPECT_EQ(data->viewEnd, data->end);
  EXPECT_EQ(data->viewLine, 10);
  RECT invalid;
  ASSERT_TRUE(GetUpdateRect(window, &invalid, FALSE));
  EXPECT_EQ(invalid.top, 0);
  EXPECT_EQ(invalid.bottom, 5 * data->lineHeight);
}

TEST_F(ConsoleWindowTest, VerticalRequestsMoveTheViewRecordByRecord) {
  resizeTo(3, 10);
  for (int i = 0; i < 10; ++i) add(20000, "line " + std::to_string(i));
  struct Step {
    int request;
    int thumb;
    int viewLine;
    int scrolledBy;  // in lines; 0: nothing scrolled
  };
  // viewLine counts the records down to the bottom row, while a thumb position names the top row:
  // thumb 2 with three rows gives 5. Coming from 9, the picture moves down by 4 lines. Line and
  // thumb requests shift the picture; page, top and bottom requests only ask for a repaint. A page
  // up from 1 stops at 0, and the top request gives 3, a full window of the oldest records.
  const Step steps[] = {
      {SB_LINEDOWN, 0, 10, 0}, {SB_LINEUP, 0, 9, 1},      {SB_PAGEUP, 0, 6, 0},    {SB_PAGEDOWN, 0, 9, 0},
      {SB_THUMBTRACK, 2, 5, 4}, {SB_THUMBPOSITION, 4, 7, -2}, {SB_BOTTOM, 0, 10, 0}, {SB_PAGEUP, 0, 7, 0},
      {SB_PAGEUP, 0, 4, 0},    {SB_PAGEUP, 0, 1, 0},      {SB_PAGEUP, 0, 0, 0},    {SB_LINEUP, 0, 0, 0},
      {SB_TOP, 0, 3, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.request) + " to " + std::to_string(step.viewLine));
    kwin32::hooks::clearDrawRecords();
    scroll(WM_VSCROLL, step.request, step.thumb);
    EXPECT_EQ(data->viewLine, step.viewLine);
    // With fewer than three records in view the position stays at 0 instead of going negative.
    EXPECT_EQ(scrollBar(SB_VERT).nPos, std::max(0, step.viewLine - 3));
    std::vector<kwin32::hooks::DrawRecord> drawn = drawnSinceClear();
    if (step.scrolledBy) {
      ASSERT_EQ(drawn.size(), 1u);
      EXPECT_EQ(drawn[0].dy, step.scrolledBy * data->lineHeight);
    } else {
      EXPECT_TRUE(drawn.empty());
    }
  }
  // The top request shows the oldest records from the top row down.
  std::vector<std::string> texts;
  for (const kwin32::hooks::DrawRecord& record : paint())
    if (record.kind == kwin32::hooks::DrawRecord::textKind) texts.push_back(record.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"line 2", "line 1", "line 0"}));
}

TEST_F(ConsoleWindowTest, TheTopRequestShowsTheOldestRecordsOfAWrappedBuffer) {
  resizeTo(2, 10);
  // Texts up to 99 end at 9990. The ten from 100 on take 101 bytes each, 1010 in all from offset
  // 0, so records 0 to 10 are dropped and 11 is the oldest left.
  for (int i = 0; i < 110; ++i) add(20000, std::to_string(i) + textOf(94, '.'));
  ASSERT_GT(data->wrapPoint, 0);
  scroll(WM_VSCROLL, SB_TOP);
  std::vector<std::string> texts;
  for (const kwin32::hooks::DrawRecord& record : paint())
    if (record.kind == kwin32::hooks::DrawRecord::textKind) texts.push_back(record.text.substr(0, 2));
  std::vector<ConsoleRecord> records = consoleRecords(console);
  // Rows are painted from the bottom up, so the second oldest record comes before the oldest.
  EXPECT_EQ(texts, (std::vector<std::string>{records[1].text.substr(0, 2), records[0].text.substr(0, 2)}));
  EXPECT_EQ(data->viewLine, 2);
}

TEST_F(ConsoleWindowTest, HorizontalRequestsMoveTheColumnWithinTheLongestLine) {
  resizeTo(3, 10);
  add(20000, textOf(22, 'x'));  // 25 columns with the level bytes
  struct Step {
    int request;
    int thumb;
    int column;
    int scrolledBy;  // in columns
  };
  // With 25 columns and 10 visible the column can go no further than 15, so the second page right
  // stops there instead of at 21. The picture moves against the column: going from 0 to 7 shifts
  // it by -7 columns. Page requests and requests that change nothing scroll nothing.
  const Step steps[] = {
      {SB_LINELEFT, 0, 0, 0},     {SB_LINERIGHT, 0, 1, -1},     {SB_PAGERIGHT, 0, 11, 0},
      {SB_PAGERIGHT, 0, 15, 0},   {SB_LINERIGHT, 0, 15, 0},     {SB_LINELEFT, 0, 14, 1},
      {SB_PAGELEFT, 0, 4, 0},     {SB_PAGELEFT, 0, 0, 0},       {SB_THUMBTRACK, 7, 7, -7},
      {SB_THUMBPOSITION, 5, 5, 2}, {SB_LEFT, 0, 0, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.request) + " to " + std::to_string(step.column));
    kwin32::hooks::clearDrawRecords();
    scroll(WM_HSCROLL, step.request, step.thumb);
    EXPECT_EQ(data->scrollColumn, step.column);
    EXPECT_EQ(scrollBar(SB_HORZ).nPos, step.column);
    std::vector<kwin32::hooks::DrawRecord> drawn = drawnSinceClear();
    if (step.scrolledBy) {
      ASSERT_EQ(drawn.size(), 1u);
      EXPECT_EQ(drawn[0].dx, step.scrolledBy * data->charWidth);
    } else {
      EXPECT_TRUE(drawn.empty());
    }
  }
  scroll(WM_HSCROLL, SB_THUMBTRACK, 6);
  std::vector<kwin32::hooks::DrawRecord> drawn = paint();
  ASSERT_GE(drawn.size(), 2u);
  // Index 0 is the fill of the bottom row and index 1 its text, which starts left of the window by
  // the hidden columns.
  EXPECT_EQ(drawn[1].rect.left, -6 * data->charWidth);

  // A window wider than the longest line never gets a negative column.
  resizeTo(3, 40);
  scroll(WM_HSCROLL, SB_LEFT);
  scroll(WM_HSCROLL, SB_PAGERIGHT);
  // Here 25 - 40 would be -15, so the limit has to be held at 0.
  EXPECT_EQ(data->scrollColumn, 0);
  EXPECT_EQ(scrollBar(SB_HORZ).nPage, 40u);
}

}  // namespace

namespace {

// Serves as a recognisable address for a window class that the console did not register.
LRESULT CALLBACK otherProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST(WinConsoleLifeTest, InitStartsAHiddenOwnedWindowWithTheConsoleFont) {
  kwin32::hooks::clearDebugOutput();
  HWND owner = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  {
    // The inner block ends the console before the owner window is destroyed and before the trace
    // is read, which has to contain the destructor's line.
    WinConsole console;
    uintptr_t thread = console.Init(nullptr, "Kelo messages", owner);
    EXPECT_NE(thread, 0u);
    HWND window = waitForConsole(console);
    ConsoleWindowData* data = consoleData(window);
    ASSERT_NE(data, nullptr);
    // While a window exists Init starts nothing new and answers with that window instead of a
    // thread handle. Its trace line is written all the same, as the list at the end expects.
    EXPECT_EQ(console.Init(nullptr, "Another", owner), reinterpret_cast<uintptr_t>(window));

    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    ASSERT_TRUE(GetClassInfoExA(nullptr, "KELOCONSOLE", &windowClass));
    EXPECT_EQ(windowClass.style, 0u);
    EXPECT_EQ(windowClass.cbWndExtra, 0);
    // No background brush is needed, because painting fills every row itself.
    EXPECT_EQ(windowClass.hbrBackground, nullptr);
    EXPECT_EQ(windowClass.hIcon, nullptr);
    EXPECT_EQ(windowClass.hCursor, LoadCursorA(nullptr, IDC_ARROW));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)) & WS_OVERLAPPEDWINDOW,
              static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
    EXPECT_TRUE(GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(GetWindow(window, GW_OWNER), owner);
    RECT frame;
    GetWindowRect(window, &frame);
    EXPECT_EQ(frame.right - frame.left, 320);
    EXPECT_EQ(frame.bottom - frame.top, 240);
    char title[64] = "";
    GetWindowTextA(window, title, sizeof title);
    EXPECT_STREQ(title, "Kelo messages");

    // 8 points at 96 dots per inch: 10.67 pixels, rounded as MulDiv rounds.
    LOGFONTA font{};
    ASSERT_EQ(GetObjectA(data->font, sizeof font, &font), static_cast<int>(sizeof font));
    EXPECT_EQ(font.lfHeight, -11);
    EXPECT_EQ(font.lfWidth, 0);
    EXPECT_EQ(font.lfWeight, 500);
    EXPECT_EQ(font.lfOutPrecision, 4);
    EXPECT_STREQ(font.lfFaceName, "Microsoft Sans Serif");
    EXPECT_EQ(data->lineHeight, 11);
    EXPECT_EQ(data->charWidth, 11);
    // Minus one means that there is no longest line yet; 0 would be a valid offset.
    EXPECT_EQ(data->longestPos, -1);
    RECT client;
    GetClientRect(window, &client);
    // Only whole rows and columns count, so the division drops a part row.
    EXPECT_EQ(data->visibleLines, client.bottom / 11);
    EXPECT_EQ(data->visibleColumns, client.right / 11);

    // The close box only hides; showing again shows the same text.
    console.addText(20000, "kept");
    console.show();
    EXPECT_TRUE(IsWindowVisible(window));
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_FALSE(IsWindowVisible(window));
    console.show();
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(consoleRecords(console), (std::vector<ConsoleRecord>{{20000, "kept"}}));
    console.hide();

    console.shutdown();
    EXPECT_EQ(console.window(), nullptr);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(GetClassInfoExA(nullptr, "KELOCONSOLE", &windowClass));
    // Without a window these calls have to do nothing, the second shutdown included.
    console.addText(20000, "after");
    console.show();
    console.shutdown();

    // A new window after shut-down, empty.
    EXPECT_NE(console.Init(nullptr, "Kelo messages", owner), 0u);
    HWND again = waitForConsole(console);
    EXPECT_NE(again, nullptr);
    EXPECT_TRUE(consoleRecords(console).empty());
  }
  DestroyWindow(owner);
  std::string output = kwin32::hooks::debugOutput();
  // The line about the leaving thread is cut at the bracket because what follows it is not fixed.
  for (const char* line :
       {"[WinConsole] Constructor.\n", "[WinConsole] Init(), title=Kelo messages\n", "[ConsoleWindowData] init().\n",
        "[WinConsole] Init(), title=Another\n", "[ConsoleWindowData] freeMem().\n",
        "[WinConsole] Exitting console window thread (", "[WinConsole] Console window thread terminated\n",
        "[WinConsole] Destructor.\n"})
    EXPECT_NE(output.find(line), std::string::npos) << line;
  EXPECT_EQ(output.find("did not terminate"), std::string::npos);
}

// A console whose window thread is busy when told to close: it answers the close at once but
// acts on it only once released. Every Sleep(0) of the waiting shutdown moves the clock on by
// 100 ms, so its time-out comes at once.
WNDPROC consoleProcedure = nullptr;
// A window procedure gets no context of its own, so the event and the replaced procedure are kept
// at namespace level.
HANDLE releaseWindowThread = nullptr;
// Has to be the number that shutdown sends. With another number busyProcedure would pass the close
// straight on, and the time-out would never be reached.
constexpr UINT closeMessage = WM_USER + 2;
// Must not be a message the console handles itself, because busyProcedure keeps it from the
// original procedure.
constexpr UINT busyMessage = WM_USER + 3;

LRESULT CALLBACK busyProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == closeMessage) {
    PostMessageA(window, busyMessage, 0, 0);
    return 0;
  }
  if (message == busyMessage) {
    // The ten seconds only bound the wait, so a test that stops early does not hang the window
    // thread for good.
    WaitForSingleObject(releaseWindowThread, 10000);
    return CallWindowProcA(consoleProcedure, window, closeMessage, 0, 0);
  }
  return CallWindowProcA(consoleProcedure, window, message, wParam, lParam);
}

// A fixed clock, so that only the Sleep(0)s of the shutdown move it, however long they take.
LONGLONG elapsedTicks = 0;
void advanceClock() { kwin32::hooks::setTickCount(static_cast<DWORD>(elapsedTicks += 100)); }

TEST(WinConsoleLifeTest, AWindowThreadThatDoesNotEndIsLeftAfterTheTimeOut) {
  kwin32::hooks::clearDebugOutput();
  WinConsole console;
  HANDLE thread = reinterpret_cast<HANDLE>(console.Init(nullptr, "Kelo messages", nullptr));
  HWND window = waitForConsole(console);
  ASSERT_NE(window, nullptr);
  // Created before busyProcedure is installed, since the procedure waits on it. It is a
  // manual-reset event that starts unsignalled.
  releaseWindowThread = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The call returns the procedure it replaces, which busyProcedure needs for everything it passes
  // on.
  consoleProcedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(busyProcedure)));

  elapsedTicks = 0;
  kwin32::hooks::setTickCount(0);
  // The hook and the fixed clock are global: both are set just before shutdown and undone right
  // after it, so that later waits run on normal time.
  kwin32::hooks::onSleepZero = advanceClock;
  console.shutdown();
  kwin32::hooks::onSleepZero = nullptr;
  kwin32::hooks::setTickCount(std::nullopt);

  // At 100 ms a step the shutdown gave up after 20 to 22 turns, so the limit is about two seconds.
  EXPECT_GE(elapsedTicks, 2000);
  EXPECT_LE(elapsedTicks, 2200);
  std::string output = kwin32::hooks::debugOutput();
  EXPECT_NE(output.find("[WinConsole] Console window thread did not terminate in the timeout interval\n"),
            std::string::npos);
  EXPECT_EQ(output.find("Console window thread terminated"), std::string::npos);
  // Even after the time-out the console has let go of its window and removed the class.
  EXPECT_EQ(console.window(), nullptr);
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  EXPECT_FALSE(GetClassInfoExA(nullptr, "KELOCONSOLE", &windowClass));

  // The thread still refers to the console: let it end before the console goes.
  SetEvent(releaseWindowThread);
  DWORD ended = WaitForSingleObject(thread, 10000);
  // WAIT_FAILED is the answer for a handle that is no longer valid, and counts as ended too.
  EXPECT_TRUE(ended == WAIT_OBJECT_0 || ended == WAIT_FAILED);
  CloseHandle(releaseWindowThread);
}

TEST(WinConsoleLifeTest, AFailedClassRegistrationLeavesEveryCallWithoutEffect) {
  WNDCLASSEXA taken{};
  taken.cbSize = sizeof taken;
  taken.lpfnWndProc = otherProcedure;
  taken.lpszClassName = "KELOCONSOLE";
  // Takes the class name first, so that the registration inside Init fails.
  ASSERT_NE(RegisterClassExA(&taken), 0);
  {
    WinConsole console;
    EXPECT_EQ(console.Init(nullptr, "Kelo messages", nullptr), 0u);
    console.addText(20000, "lost");
    console.show();
    console.hide();
    console.shutdown();
    EXPECT_EQ(console.window(), nullptr);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    ASSERT_TRUE(GetClassInfoExA(nullptr, "KELOCONSOLE", &windowClass));
    // The class still has its first procedure: shutdown must not remove a class that its own Init
    // failed to register.
    EXPECT_EQ(windowClass.lpfnWndProc, otherProcedure);
  }
  // Frees the name again, since a later Init in this process could not register its class
  // otherwise.
  UnregisterClassA("KELOCONSOLE", nullptr);
}

}  // namespace
