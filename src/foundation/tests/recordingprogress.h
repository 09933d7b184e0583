// A ProgressCallback for tests: records the lines, progress values, abort requests and message
// pumps it receives, and answers getPumpMessages, checkAbort and getProgress as scripted. Safe
// from any thread.
#pragma once

#include "sobrane/testing/nullprogress.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

class RecordingProgress : public NullProgress {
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

  void setProgress(unsigned position) override;
  unsigned getProgress() override { return progressAnswer; }
  int checkAbort() override { return abortAnswer; }
  int getAbort() override { return abortAnswer; }
  void setAbort(int abort) override;
  int getPumpMessages() override;
  int pumpMessages() override;
  void logMessage(int flags, int level, const char* format, ...) override
      __attribute__((format(printf, 4, 5)));
  void increaseIndent() override;
  void decreaseIndent() override;

 private:
  std::mutex mutex_;
  std::vector<Line> lines_;
  std::vector<unsigned> progressValues_;
  std::vector<int> abortRequests_;
  int pumpCalls_ = 0;
  int pumpQuestions_ = 0;
  int indent_ = 0;
};
