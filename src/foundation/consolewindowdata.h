// The console window's state: a ring buffer of the newest log records and the view on it. Only
// the window's thread touches it. A record is three level bytes (7-bit groups, least significant
// first, each with the high bit set so that none is zero), the text with control and non-ASCII
// bytes as blanks, and a zero byte.
#pragma once

#include <windows.h>

class ConsoleWindowData {
 public:
  static constexpr int bufferSize = 10000;

  // Takes the client size and creates the font, measured on the window.
  explicit ConsoleWindowData(HWND window);
  ~ConsoleWindowData();
  ConsoleWindowData(const ConsoleWindowData&) = delete;
  ConsoleWindowData& operator=(const ConsoleWindowData&) = delete;

  // Stores the record (oldest records giving way) and shows the newest line; a text that could
  // not fit into the empty buffer is ignored.
  void append(int level, const char* text);
  void paint();
  void resize();
  void verticalScroll(int request, int thumb);
  void horizontalScroll(int request, int thumb);

  // The level of the record at offset.
  int levelAt(int offset) const;
  // The start of the record that ends just before position (position is not head).
  int recordBefore(int position) const;
  // The offset past the record at position (position is not end).
  int recordAfter(int position) const;

  HWND window;
  HFONT font = nullptr;
  char* textBuffer;
  int head = 0;
  int end = 0;
  int capacity = bufferSize;
  int wrapPoint = 0;
  int lineCount = 0;
  int lineHeight = 0;
  int charWidth = 0;
  int clientWidth = 0;
  int clientHeight = 0;
  int visibleLines = 0;
  int visibleColumns = 0;
  int longestLine = 0;
  int longestPos = -1;
  int scrollColumn = 0;
  DWORD threadId;
  int viewEnd = 0;
  int viewLine = 0;

 private:
  // Moves head past the oldest record; answers whether that was the longest one.
  bool dropOldest();
  void write(int offset, int level, const char* text, int length);
  void findLongest();
  void stepUp();
  void stepDown();
  void paintRow(HDC dc, const RECT& row, int recordStart);
  void setScrollBars();
  void setScrollPosition(int bar, int position);
};
