/*
 * Keeps what callers report in fields guarded by one mutex; the readers return copies taken under
 * it, so a test can inspect them while other threads still report.
 */
#include "recordingprogress.h"

#include <cstdarg>
#include <cstdio>

std::vector<RecordingProgress::Line> RecordingProgress::lines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<unsigned> RecordingProgress::progressValues() {
  std::lock_guard<std::mutex> lock(mutex_);
  return progressValues_;
}

std::vector<int> RecordingProgress::abortRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return abortRequests_;
}

int RecordingProgress::pumpCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return pumpCalls_;
}

int RecordingProgress::indent() {
  std::lock_guard<std::mutex> lock(mutex_);
  return indent_;
}

void RecordingProgress::setProgress(unsigned position) {
  std::lock_guard<std::mutex> lock(mutex_);
  progressValues_.push_back(position);
}

void RecordingProgress::setAbort(int abort) {
  std::lock_guard<std::mutex> lock(mutex_);
  abortRequests_.push_back(abort);
}

int RecordingProgress::getPumpMessages() {
  int call;
  {
    // Counting under the lock gives concurrent callers distinct numbers; the script runs after the
    // unlock, so it may call this object's locking methods without deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    call = ++pumpQuestions_;
  }
  return pumpAnswer(call);
}

int RecordingProgress::pumpMessages() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++pumpCalls_;
  return 0;
}

void RecordingProgress::logMessage(int, int level, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // Cuts a longer message to 511 characters plus the terminator.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back({level, text});
}

void RecordingProgress::increaseIndent() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++indent_;
}

void RecordingProgress::decreaseIndent() {
  std::lock_guard<std::mutex> lock(mutex_);
  // No floor at zero: an unmatched decrease from 0 leaves -1, which indent() shows.
  --indent_;
}
