// A ProgressCallback for tests: records the lines, progress values, abort requests and message
// pumps it receives, and answers getPumpMessages, checkAbort and getProgress as scripted. Safe
// from any thread.
#pragma once

#include "sobrane/progresscallback.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

class RecordingProgress : public KUtils::ProgressCallback {
 public:
  struct Line {
    int level;
    std::string text;
  };

  // Scripted answers.
  int abortAnswer = 0;
  unsigned progressAnswer = 0;
  // Called at every getPumpMessages with its call number (1 for the first); answers its result.
  std::function<int(int call)> pumpAnswer = [](int) { return 0; };

  std::vector<Line> lines();
  std::vector<unsigned> progressValues();
  std::vector<int> abortRequests();
  int pumpCount();
  int indent();

  int init() override { return 0; }
  int done() override { return 0; }
  void setTotal(unsigned) override {}
  unsigned getTotal() override { return 0; }
  void setProgress(unsigned position) override;
  unsigned getProgress() override { return progressAnswer; }
  void setTitle(const char*) override {}
  int checkAbort() override { return abortAnswer; }
  int getAbort() override { return abortAnswer; }
  void setAbort(int abort) override;
  int getPumpMessages() override;
  int pumpMessages() override;
  int syncHostProgress() override { return 0; }
  void setSyncValue(int) override {}
  void* getSelf(int) override { return this; }
  void logMessage(int flags, int level, const char* format, ...) override
      __attribute__((format(printf, 4, 5)));
  void disableLog() override {}
  void enableLog() override {}
  void increaseIndent() override;
  void decreaseIndent() override;
  void resetExceptionReport() override {}
  void reportException(int, const char*) override {}
  int startTimer() override { return 0; }
  void stopTimer() override {}
  void pushTitle(const char*) override {}
  void popTitle() override {}

 private:
  std::mutex mutex_;
  std::vector<Line> lines_;
  std::vector<unsigned> progressValues_;
  std::vector<int> abortRequests_;
  int pumpCalls_ = 0;
  int pumpQuestions_ = 0;
  int indent_ = 0;
};
