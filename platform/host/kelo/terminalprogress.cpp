/*
 * Turns the renderer's title and step counts into text on a stream, and answers from the cancel
 * signals whether the render goes on. SetTitle and Progress update the shared title and percentage
 * under one mutex and call show when there is something new to draw. A redrawn line stays open
 * until endLine, which the destructor also calls.
 */
#include "host/kelo/terminalprogress.h"

#include <algorithm>
#include <ostream>

TerminalProgress::TerminalProgress(std::ostream &stream, bool interactive) : stream_(stream), interactive_(interactive) {}

TerminalProgress::~TerminalProgress() { endLine(); }

void TerminalProgress::SetTitle(const char *title) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text = title != nullptr ? title : "";
  if (text == title_)
    return;
  title_ = text;
  // Lets the new title's first percentage through: -1 / 10 is 0, the same tenth as 5 / 10, so
  // Progress tests for a negative percent_ too.
  percent_ = -1;
  show();
}

int TerminalProgress::Progress(int done, int total) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (total > 0 && done >= 0) {
    const int percent = static_cast<int>(100LL * std::min(done, total) / total);
    // Without a terminal, only each tenth of the way gets a line.
    if (percent != percent_ && (interactive_ || percent / 10 != percent_ / 10 || percent_ < 0)) {
      percent_ = percent;
      show();
    }
  }
  return CancelSignals::requested() ? 0 : 1;
}

bool TerminalProgress::cancelled() const { return CancelSignals::requested(); }

void TerminalProgress::endLine() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lineOpen_)
    stream_ << "\n" << std::flush;
  lineOpen_ = false;
}

// Runs with mutex_ already held by its callers; std::mutex is not recursive, so locking it here
// would deadlock.
void TerminalProgress::show() {
  if (title_.empty() && percent_ < 0)
    return;
  std::string line = title_;
  if (percent_ >= 0)
    line += (line.empty() ? "" : ": ") + std::to_string(percent_) + "%";
  if (interactive_) {
    // Back to the start of the line and clear it.
    stream_ << "\r\033[K" << line << std::flush;
    lineOpen_ = true;
  } else {
    stream_ << line << "\n" << std::flush;
  }
}
