// The host's system log. Headless: entries are kept for tests instead of shown or written.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

constexpr DWORD SYSLOG_ERROR = 0x00000001;
constexpr DWORD SYSLOG_WARN = 0x00000002;
constexpr DWORD SYSLOG_INFO = 0x00000004;
constexpr DWORD SYSLOG_DEBUG = 0x00000008;
// Or-ed into the type of entries that should also reach network listeners.
constexpr DWORD SYSLOG_BROADCAST = 0x00010000;

class LogSys {
public:
  struct Entry {
    DWORD type;
    BOOL dialogue;
    std::string title;
    std::string text;
  };

  // Adds an entry with the printf-style text (at most 4095 characters kept). title may be
  // null; no dialogue is ever shown. Safe from any thread.
  void LogEntry(DWORD type, BOOL dialogue, const char *title, const char *format, ...)
      __attribute__((format(printf, 5, 6)));

  // The entries since the last clear, in order.
  std::vector<Entry> entries() const;
  void clearEntries();

private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};
