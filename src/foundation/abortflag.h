// An abort flag that code polling a progress callback at a high rate reads without a call.
#pragma once

#include <atomic>

// A base for a progress callback whose getAbort answers this flag and nothing else (no side
// effect, no other source), so that reading aborted() is the same as calling getAbort. Code that
// holds the callback as a KUtils::ProgressCallback finds the flag with a dynamic_cast once and
// reads it inline; for any other callback it calls getAbort.
class AbortFlag {
public:
  // The flag as getAbort answers it; read from any thread.
  int aborted() const { return flag_.load(std::memory_order_relaxed); }

protected:
  AbortFlag() = default;
  ~AbortFlag() = default;
  AbortFlag(const AbortFlag&) = delete;
  AbortFlag& operator=(const AbortFlag&) = delete;

  void setAborted(int abort) { flag_.store(abort, std::memory_order_relaxed); }

private:
  std::atomic<int> flag_{0};
};
