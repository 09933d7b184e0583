// Progress of console work, printed on one line of standard output that is rewritten as the
// hundredths of a percent change: "title..." at the start, "title...37.50" on the way and
// "title...done" at the end. Log messages print nothing, and the work is never cancelled.
#pragma once

#include "sobrane/progresscallback.h"

#include <cstdint>

class ConsoleProgress final : public KUtils::ProgressCallback {
 public:
  int init() override { return 1; }
  int done() override { return 1; }
  // Takes the count as a signed int.
  void setTotal(unsigned total) override;
  unsigned getTotal() override { return static_cast<unsigned>(total_); }
  // Prints the new percentage when its hundredths differ from the old; nothing with a total of 0.
  void setProgress(unsigned position) override;
  unsigned getProgress() override { return static_cast<unsigned>(progress_); }
  // Cut at 1023 characters.
  void setTitle(const char* title) override;
  int checkAbort() override { return 0; }
  int getAbort() override { return 0; }
  void setAbort(int) override {}
  int getPumpMessages() override { return 0; }
  int pumpMessages() override { return 0; }
  int syncHostProgress() override { return 0; }
  void setSyncValue(int) override {}
  void* getSelf(int) override { return this; }
  void logMessage(int, int, const char*, ...) override {}
  void disableLog() override {}
  void enableLog() override {}
  void increaseIndent() override {}
  void decreaseIndent() override {}
  void resetExceptionReport() override {}
  void reportException(int, const char*) override {}
  // Prints the title and three dots, and starts the progress at 0.
  int startTimer() override;
  // Ends the line with "done" and empties the title.
  void stopTimer() override;
  void pushTitle(const char*) override {}
  void popTitle() override {}

 private:
  char title_[1024] = {};
  int64_t total_ = 0;
  int64_t progress_ = 0;
};
