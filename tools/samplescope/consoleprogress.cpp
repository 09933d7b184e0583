/*
 * Compares the old and new positions in whole hundredths of a percent, so frequent calls print
 * only when the figure shown changes. The title has to be set before startTimer, since stopTimer
 * empties it.
 */
#include "consoleprogress.h"

#include <cstdio>
#include <cstring>

void ConsoleProgress::setTotal(unsigned total) { total_ = static_cast<int>(total); }

void ConsoleProgress::setProgress(unsigned position) {
  const int64_t n = static_cast<int>(position);
  if (total_ != 0) {
    // 1 of 8 gives 1250, shown as 12.50; in 32 bits the product would overflow past position
    // 214748.
    const int64_t now = n * 10000 / total_;
    const int64_t before = progress_ * 10000 / total_;
    if (now != before) {
      std::printf("\r%s...%.2f", title_, static_cast<double>(now) / 100.0);
      std::fflush(stdout);
    }
  }
  progress_ = n;
}

void ConsoleProgress::setTitle(const char* title) {
  std::strncpy(title_, title ? title : "", sizeof title_ - 1);
  title_[sizeof title_ - 1] = '\0';
}

int ConsoleProgress::startTimer() {
  std::printf("%s...", title_);
  std::fflush(stdout);
  progress_ = 0;
  return 1;
}

void ConsoleProgress::stopTimer() {
  std::printf("\r%s...done      \n", title_);
  std::fflush(stdout);
  title_[0] = '\0';
}
