/*
 * Keeps log lines in a ring of variable-length records inside one text buffer and draws them from
 * the bottom row up. A record is three level bytes, the text and a NUL. Records run from head to
 * end; once they wrap, the upper part stops at wrapPoint and goes on at offset 0. append drops old
 * records to make room, writes the new one and moves the view to it. Scrolling steps viewEnd, the
 * offset just past the bottom row's record, together with viewLine, the count of records up to it.
 */
#include "foundation/consolewindowdata.h"

#include "foundation/debugoutput.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int levelBytes = 3;
constexpr int recordOverhead = levelBytes + 1;

struct LevelColors {
  int lowest;
  int highest;
  COLORREF background;
  COLORREF text;
  // A system colour index for both, or -1 for the colours above.
  int systemBackground;
  int systemText;
};

const LevelColors levelColors[] = {
    {0, 9999, RGB(192, 128, 128), RGB(64, 16, 16), -1, -1},
    {10000, 19999, RGB(128, 192, 128), RGB(16, 64, 16), -1, -1},
    {20000, 28999, 0, 0, COLOR_WINDOW, COLOR_WINDOWTEXT},
    {29000, 29999, RGB(192, 160, 128), RGB(64, 32, 16), -1, -1},
    {30000, 39999, RGB(128, 128, 192), RGB(16, 16, 64), -1, -1},
};

LevelColors colorsOf(int level) {
  for (const LevelColors& colors : levelColors)
    if (level >= colors.lowest && level <= colors.highest) return colors;
  return {level, level, RGB(0, 0, 0), RGB(0, 0, 0), -1, -1};
}

}  // namespace

ConsoleWindowData::ConsoleWindowData(HWND consoleWindow)
    : window(consoleWindow), textBuffer(new char[bufferSize]), threadId(GetCurrentThreadId()) {
  debugPrintf("[ConsoleWindowData] init().\n");
  RECT client;
  GetClientRect(window, &client);
  clientWidth = client.right - client.left;
  clientHeight = client.bottom - client.top;
  HDC dc = GetDC(window);
  // An 8-point font: at 96 dpi MulDiv(8, 96, 72) gives 11, and the minus sign asks for character
  // height rather than cell height.
  font = CreateFontA(-MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, 500, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                     "Microsoft Sans Serif");
  HGDIOBJ previous = SelectObject(dc, font);
  TEXTMETRICA metrics;
  GetTextMetricsA(dc, &metrics);
  SelectObject(dc, previous);
  ReleaseDC(window, dc);
  // At least 1, since both sizes are divisors below and in resize.
  lineHeight = std::max(1, static_cast<int>(metrics.tmHeight));
  charWidth = std::max(1, static_cast<int>(metrics.tmMaxCharWidth));
  visibleLines = clientHeight / lineHeight;
  visibleColumns = clientWidth / charWidth;
}

ConsoleWindowData::~ConsoleWindowData() {
  debugPrintf("[ConsoleWindowData] freeMem().\n");
  DeleteObject(font);
  delete[] textBuffer;
}

// Undoes write's packing of seven bits per byte, lowest first, and takes off the 0x80 added to
// each. Level 20000 is stored as 0xA0, 0x9C, 0x81: 32 + 28 * 128 + 1 * 16384.
int ConsoleWindowData::levelAt(int offset) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(textBuffer + offset);
  return bytes[0] + 128 * bytes[1] + 16384 * bytes[2] - (0x80 + 0x80 * 128 + 0x80 * 16384);
}

// Finds the start of the record that ends at position, which must not be head. Offset 0 stands for
// the wrap, so the search goes on from wrapPoint. position - 1 is the record's own NUL; the walk
// stops after the NUL before it.
int ConsoleWindowData::recordBefore(int position) const {
  if (position == 0) position = wrapPoint;
  int start = position - 1;
  while (start > 0 && textBuffer[start - 1] != '\0') --start;
  return start;
}

int ConsoleWindowData::recordAfter(int position) const {
  int next = position + static_cast<int>(std::strlen(textBuffer + position)) + 1;
  return next == wrapPoint ? 0 : next;
}

// Needs at least one record. Returns whether the longest line was dropped, so that append knows to
// search for a new one. An emptied ring starts again at offset 0.
bool ConsoleWindowData::dropOldest() {
  bool longest = head == longestPos;
  head += static_cast<int>(std::strlen(textBuffer + head)) + 1;
  if (head == end) {
    head = end = wrapPoint = 0;
  } else if (head == wrapPoint) {
    head = wrapPoint = 0;
  }
  --lineCount;
  return longest;
}

void ConsoleWindowData::write(int offset, int level, const char* text, int length) {
  auto* bytes = reinterpret_cast<unsigned char*>(textBuffer + offset);
  // Bit 7 is set in each level byte so that none is 0 and recordBefore can't take it for a NUL.
  // The low 21 bits of the level are kept.
  for (int group = 0; group < levelBytes; ++group) bytes[group] = static_cast<unsigned char>(((level >> (7 * group)) & 0x7F) + 0x80);
  for (int i = 0; i < length; ++i) {
    char c = text[i];
    // Control codes below 31 and, as signed values, bytes from 0x80 up become spaces.
    textBuffer[offset + levelBytes + i] = static_cast<signed char>(c) < 31 ? ' ' : c;
  }
  textBuffer[offset + levelBytes + length] = '\0';
  end = offset + length + recordOverhead;
  ++lineCount;
  if (length + levelBytes >= longestLine) {
    longestLine = length + levelBytes;
    longestPos = offset;
  }
}

void ConsoleWindowData::findLongest() {
  longestLine = 0;
  longestPos = -1;
  if (lineCount == 0) return;
  int position = head;
  do {
    int width = static_cast<int>(std::strlen(textBuffer + position + levelBytes)) + levelBytes;
    if (width >= longestLine) {
      longestLine = width;
      longestPos = position;
    }
    position = recordAfter(position);
  } while (position != end);
}

void ConsoleWindowData::append(int level, const char* text) {
  bool following = viewEnd == end;
  int length = static_cast<int>(std::strlen(text));
  // A text that can't fit even in an empty buffer is ignored; without this the loop below would
  // never find room.
  if (length + recordOverhead >= capacity) return;
  bool longestDropped = false;
  int offset;
  for (;;) {
    if (head <= end) {
      if (end + length + recordOverhead < capacity) {
        offset = end;
        break;
      }
      // With capacity 1000, end 990 and a 20-character text, 24 bytes don't fit behind end. If
      // head is above 24, the record goes to offset 0 and 990 becomes wrapPoint; else the oldest
      // record is dropped and the tests run again.
      if (head > length + recordOverhead) {
        wrapPoint = end;
        offset = 0;
        break;
      }
    } else if (end + length + recordOverhead < head) {
      // The strict test keeps end below head, because equal offsets mean an empty ring.
      offset = end;
      break;
    }
    // dropOldest comes first so that || can't skip the drop.
    longestDropped = dropOldest() || longestDropped;
  }
  write(offset, level, text, length);
  if (longestDropped) findLongest();

  // The view jumps to the newest record even after scrolling back; the drops may have removed the
  // record where viewEnd stood.
  viewEnd = end;
  viewLine = lineCount;
  if (following)
    ScrollWindowEx(window, 0, -lineHeight, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
  else
    InvalidateRect(window, nullptr, FALSE);
  setScrollBars();
}

// With 100 records and 20 visible lines, the range 0 to 99 and page 20 let the position reach 80,
// which is viewLine - visibleLines at the newest record.
void ConsoleWindowData::setScrollBars() {
  SCROLLINFO vertical{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, lineCount - 1,
                      static_cast<UINT>(visibleLines), viewLine - visibleLines, 0};
  SetScrollInfo(window, SB_VERT, &vertical, TRUE);
  SCROLLINFO horizontal{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, longestLine - 1,
                        static_cast<UINT>(clientWidth / charWidth), scrollColumn, 0};
  SetScrollInfo(window, SB_HORZ, &horizontal, TRUE);
}

void ConsoleWindowData::setScrollPosition(int bar, int position) {
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, position, 0};
  SetScrollInfo(window, bar, &info, TRUE);
}

void ConsoleWindowData::resize() {
  RECT client;
  GetClientRect(window, &client);
  int height = client.bottom - client.top;
  bool heightChanged = height != clientHeight;
  clientWidth = client.right - client.left;
  clientHeight = height;
  visibleLines = clientHeight / lineHeight;
  visibleColumns = clientWidth / charWidth;
  // Rows are laid out from the bottom edge, so a new height moves each of them.
  if (heightChanged) InvalidateRect(window, nullptr, FALSE);
  setScrollBars();
}

void ConsoleWindowData::paintRow(HDC dc, const RECT& row, int recordStart) {
  if (recordStart < 0) {
    FillRect(dc, &row, GetSysColorBrush(COLOR_WINDOW));
    return;
  }
  LevelColors colors = colorsOf(levelAt(recordStart));
  if (colors.systemBackground >= 0) {
    FillRect(dc, &row, GetSysColorBrush(colors.systemBackground));
    SetTextColor(dc, GetSysColor(colors.systemText));
  } else {
    HBRUSH brush = CreateSolidBrush(colors.background);
    FillRect(dc, &row, brush);
    DeleteObject(brush);
    SetTextColor(dc, colors.text);
  }
  const char* text = textBuffer + recordStart + levelBytes;
  TextOutA(dc, -scrollColumn * charWidth, row.top, text, static_cast<int>(std::strlen(text)));
}

void ConsoleWindowData::paint() {
  PAINTSTRUCT paintStruct;
  HDC dc = BeginPaint(window, &paintStruct);
  HGDIOBJ previous = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  int position = viewEnd;
  // A partly visible top row is drawn too: height 100 with 13-pixel lines gives 8 rows, the last
  // starting at -4.
  for (int k = 0; k * lineHeight < clientHeight; ++k) {
    RECT row{0, clientHeight - (k + 1) * lineHeight, clientWidth, clientHeight - k * lineHeight};
    if (position == head) {
      paintRow(dc, row, -1);
      continue;
    }
    position = recordBefore(position);
    paintRow(dc, row, position);
  }
  SelectObject(dc, previous);
  EndPaint(window, &paintStruct);
}

// The caller makes sure that viewEnd isn't head; stepDown likewise needs it not to be end.
void ConsoleWindowData::stepUp() {
  viewEnd = recordBefore(viewEnd);
  --viewLine;
}

void ConsoleWindowData::stepDown() {
  viewEnd = recordAfter(viewEnd);
  ++viewLine;
}

void ConsoleWindowData::verticalScroll(int request, int thumb) {
  auto stepsUp = [this](int count) {
    int taken = 0;
    for (; taken < count && viewEnd != head; ++taken) stepUp();
    return taken;
  };
  auto stepsDown = [this](int count) {
    int taken = 0;
    for (; taken < count && viewEnd != end; ++taken) stepDown();
    return taken;
  };
  switch (request) {
    case SB_LINEUP:
      if (stepsUp(1)) ScrollWindowEx(window, 0, lineHeight, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
      break;
    case SB_LINEDOWN:
      if (stepsDown(1)) ScrollWindowEx(window, 0, -lineHeight, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
      break;
    case SB_PAGEUP:
      stepsUp(visibleLines);
      InvalidateRect(window, nullptr, FALSE);
      break;
    case SB_PAGEDOWN:
      stepsDown(visibleLines);
      InvalidateRect(window, nullptr, FALSE);
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
      int current = viewLine - visibleLines;
      // A thumb at 30 from position 42 steps up 12 records and moves the picture down 12 lines;
      // steps down count as negative.
      int moved = current > thumb ? stepsUp(current - thumb) : -stepsDown(thumb - current);
      if (moved)
        ScrollWindowEx(window, 0, moved * lineHeight, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
      break;
    }
    case SB_TOP:
      // The oldest records fill the window from its top row down.
      if (lineCount > 0) {
        viewEnd = head;
        viewLine = 0;
        stepsDown(std::max(visibleLines, 1));
        InvalidateRect(window, nullptr, FALSE);
      }
      break;
    case SB_BOTTOM:
      if (viewEnd != end) {
        viewEnd = end;
        viewLine = lineCount;
        InvalidateRect(window, nullptr, FALSE);
      }
      break;
    default: break;
  }
  setScrollPosition(SB_VERT, viewLine - visibleLines);
}

void ConsoleWindowData::horizontalScroll(int request, int thumb) {
  // Negative when the longest line fits: length 50 in 80 columns gives -30, so SB_LINERIGHT does
  // nothing and SB_PAGERIGHT clamps to 0.
  int lastColumn = longestLine - visibleColumns;
  switch (request) {
    case SB_LINELEFT:
      if (scrollColumn > 0) {
        --scrollColumn;
        ScrollWindowEx(window, charWidth, 0, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
      }
      break;
    case SB_LINERIGHT:
      if (scrollColumn < lastColumn) {
        ++scrollColumn;
        ScrollWindowEx(window, -charWidth, 0, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
      }
      break;
    case SB_PAGELEFT:
      scrollColumn = std::max(0, scrollColumn - visibleColumns);
      InvalidateRect(window, nullptr, FALSE);
      break;
    case SB_PAGERIGHT:
      scrollColumn = std::max(0, std::min(scrollColumn + visibleColumns, lastColumn));
      InvalidateRect(window, nullptr, FALSE);
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      if (thumb != scrollColumn) {
        // Uses the old scrollColumn, so it must come before the assignment.
        ScrollWindowEx(window, (scrollColumn - thumb) * charWidth, 0, nullptr, nullptr, nullptr, nullptr,
                       SW_INVALIDATE);
        scrollColumn = thumb;
      }
      break;
    case SB_LEFT:
      if (scrollColumn > 0) {
        scrollColumn = 0;
        InvalidateRect(window, nullptr, FALSE);
      }
      break;
    default: break;
  }
  setScrollPosition(SB_HORZ, scrollColumn);
}
