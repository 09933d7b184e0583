/*
 * Keeps log records in memory under one mutex, which each operation holds for its whole body. Init
 * opens the sink and clears old records; shutdown closes it but leaves the records readable.
 */
#include "foundation/consolesink.h"

void ConsoleSink::Init(const char* title, HWND parent) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (open_) return;
  open_ = true;
  visible_ = false;
  title_ = title;
  parent_ = parent;
  records_.clear();
}

void ConsoleSink::show() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (open_) visible_ = true;
}

void ConsoleSink::hide() {
  std::lock_guard<std::mutex> lock(mutex_);
  visible_ = false;
}

// While the sink is open, text must not be null: a std::string is built from it.
void ConsoleSink::addText(int level, const char* text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (open_) records_.push_back({level, text});
}

void ConsoleSink::shutdown() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = false;
  visible_ = false;
}

bool ConsoleSink::isOpen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

bool ConsoleSink::isVisible() {
  std::lock_guard<std::mutex> lock(mutex_);
  return visible_;
}

std::string ConsoleSink::title() {
  std::lock_guard<std::mutex> lock(mutex_);
  return title_;
}

HWND ConsoleSink::parent() {
  std::lock_guard<std::mutex> lock(mutex_);
  return parent_;
}

// Returns a copy, so the caller can walk it while other threads add.
std::vector<ConsoleSink::Record> ConsoleSink::records() {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}
