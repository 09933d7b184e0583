// Reads what the console window holds: its records from the oldest to the newest, taken from
// the window's data once the window's thread has stored them (appends are synchronous).
#pragma once

#include "foundation/consolewindowdata.h"
#include "foundation/winconsole.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

struct ConsoleRecord {
  int level;
  std::string text;
  bool operator==(const ConsoleRecord&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ConsoleRecord& record) {
  return out << "{" << record.level << ", \"" << record.text << "\"}";
}

inline ConsoleWindowData* consoleData(HWND window) {
  return window ? reinterpret_cast<ConsoleWindowData*>(GetWindowLongPtrA(window, GWLP_USERDATA)) : nullptr;
}

inline std::vector<ConsoleRecord> recordsOf(const ConsoleWindowData& data) {
  std::vector<ConsoleRecord> records;
  if (data.lineCount == 0) return records;
  int position = data.head;
  do {
    records.push_back({data.levelAt(position), data.textBuffer + position + 3});
    position = data.recordAfter(position);
  } while (position != data.end);
  return records;
}

// The records of the console's window; none without a window.
inline std::vector<ConsoleRecord> consoleRecords(const WinConsole& console) {
  ConsoleWindowData* data = consoleData(console.window());
  return data ? recordsOf(*data) : std::vector<ConsoleRecord>{};
}

// The console's window once its thread has created it; fails the test after 5 s.
inline HWND waitForConsole(const WinConsole& console) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!console.window() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_NE(console.window(), nullptr) << "the console window was not created";
  return console.window();
}
