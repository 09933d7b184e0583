/*
 * Formats each entry in a stack buffer before taking the mutex, which guards only the list.
 */
#include "host/logsys.h"

#include <cstdarg>
#include <cstdio>

void LogSys::LogEntry(DWORD type, BOOL dialogue, const char *title, const char *format, ...) {
  char text[4096] = "";
  // A null format still adds an entry, with empty text.
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back({type, dialogue, title != nullptr ? title : "", text});
}

std::vector<LogSys::Entry> LogSys::entries() const {
  // Callers get a copy, unaffected by later entries.
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

void LogSys::clearEntries() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}
