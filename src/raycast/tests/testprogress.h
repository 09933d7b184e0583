// A ProgressCallback for tests: records every log line and title, and aborts or fails on demand.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sobrane/testing/nullprogress.h"

class TestProgress : public NullProgress {
public:
  struct Line {
    int level;
    int indent;
    std::string text;
  };

  TestProgress();

  std::vector<Line> lines();
  // The texts of the lines logged at level, in order.
  std::vector<std::string> textsAt(int level);
  std::vector<std::string> titles();

  // checkAbort answers 1 and sets the abort flag from its nth call on.
  void abortAtCheck(int n) { abortAtCheck_ = n; }
  // getAbort answers 1 from its nth call on.
  void abortAtGetAbort(int n) { abortAtGetAbort_ = n; }
  // Every getAbort waits this long while no abort is set.
  void delayGetAbort(std::chrono::milliseconds delay) { delayMs_ = static_cast<int>(delay.count()); }
  // The nth getAbort made on another thread than the one that made this callback runs into a
  // real allocation failure of the program's allocator, which it lets through.
  void failAllocationOnWorker(int n) { failOnWorker_ = n; }
  // The same on the thread that made this callback.
  void failAllocationOnCaller(int n) { failOnCaller_ = n; }
  // The text of that failure, empty until it happened.
  std::string failureText();
  unsigned total() const { return total_; }
  int checkAbortCalls() const { return checkAbortCalls_; }

  int init() override { return 1; }
  int done() override { return 1; }
  void setTotal(unsigned total) override { total_ = total; }
  unsigned getTotal() override { return total_; }
  void setProgress(unsigned position) override { progress_ = position; }
  unsigned getProgress() override { return progress_; }
  void setTitle(const char* title) override;
  int checkAbort() override;
  int getAbort() override;
  void setAbort(int abort) override { abort_ = abort; }
  int pumpMessages() override { return 1; }
  int syncHostProgress() override { return 1; }
  void logMessage(int flags, int level, const char* format, ...) override
      __attribute__((format(printf, 4, 5)));
  void increaseIndent() override { indent_++; }
  void decreaseIndent() override { indent_--; }
  int startTimer() override { return 1; }
  void pushTitle(const char* title) override { setTitle(title); }

private:
  void failAllocation();

  std::mutex mutex_;
  std::vector<Line> lines_;
  std::vector<std::string> titles_;
  std::string failureText_;
  std::thread::id caller_;
  std::atomic<int> indent_{0};
  std::atomic<unsigned> total_{0};
  std::atomic<unsigned> progress_{0};
  std::atomic<int> abort_{0};
  std::atomic<int> delayMs_{0};
  std::atomic<int> abortAtCheck_{0};
  std::atomic<int> abortAtGetAbort_{0};
  std::atomic<int> failOnWorker_{0};
  std::atomic<int> failOnCaller_{0};
  std::atomic<int> checkAbortCalls_{0};
  std::atomic<int> getAbortCalls_{0};
  std::atomic<int> workerGetAbortCalls_{0};
  std::atomic<int> callerGetAbortCalls_{0};
};
