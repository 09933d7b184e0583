/*
 * Records what the code under test reports and answers its abort polls as a test has scripted.
 * Lines, titles and the failure text share one mutex, while counters and settings are atomics, so
 * worker threads can poll while the test's thread reads results. The readers return copies, which
 * stay valid as logging goes on.
 */
#include "testprogress.h"

#include <cstdarg>
#include <cstdio>

#include "foundation/memory.h"
#include "sanitizers.h"

// A sanitizer's allocator reports an impossible size as an error unless told to return null; the
// injected allocation failure needs malloc's null.
#if defined(KELO_ADDRESS_SANITIZER)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif
#if defined(KELO_THREAD_SANITIZER)
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

// More than any malloc can serve.
constexpr size_t kImpossibleSize = size_t(1) << 62;

}  // namespace

TestProgress::TestProgress() : caller_(std::this_thread::get_id()) {}

std::vector<TestProgress::Line> TestProgress::lines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<std::string> TestProgress::textsAt(int level) {
  std::vector<std::string> texts;
  // The loop runs over the copy from lines(), which has let go of the mutex by then; taking it
  // here as well would lock a non-recursive mutex twice.
  for (const Line& line : lines())
    if (line.level == level) texts.push_back(line.text);
  return texts;
}

std::vector<std::string> TestProgress::titles() {
  std::lock_guard<std::mutex> lock(mutex_);
  return titles_;
}

std::string TestProgress::failureText() {
  std::lock_guard<std::mutex> lock(mutex_);
  return failureText_;
}

void TestProgress::setTitle(const char* title) {
  std::lock_guard<std::mutex> lock(mutex_);
  titles_.push_back(title);
}

int TestProgress::checkAbort() {
  int call = ++checkAbortCalls_;
  // The flag is stored, so getAbort sees it too: after abortAtCheck(3), calls 1 and 2 leave it
  // alone and call 3 sets it.
  if (abortAtCheck_ > 0 && call >= abortAtCheck_) abort_ = 1;
  return abort_;
}

int TestProgress::getAbort() {
  int call = ++getAbortCalls_;
  bool onCaller = std::this_thread::get_id() == caller_;
  // All threads other than the caller's share one count, so which worker reaches the nth call
  // depends on scheduling.
  int callOnThread = onCaller ? ++callerGetAbortCalls_ : ++workerGetAbortCalls_;
  int failAt = onCaller ? failOnCaller_.load() : failOnWorker_.load();
  // Equality makes the failure happen once per side, and the exception leaves getAbort before any
  // delay.
  if (failAt > 0 && callOnThread == failAt) failAllocation();
  if (delayMs_ > 0 && !abort_) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
  // Unlike checkAbort, this leaves abort_ unset, so only getAbort reports the abort.
  if (abortAtGetAbort_ > 0 && call >= abortAtGetAbort_) return 1;
  return abort_;
}

void TestProgress::failAllocation() {
  try {
    programNew(kImpossibleSize);
  } catch (const char* text) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      failureText_ = text;
    }
    throw;
  }
}

void TestProgress::logMessage(int, int level, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // Text beyond 1023 characters is cut off.
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(Line{level, indent_, text});
}
