// Positions in a stretch of a Sequence, one run of consecutive elements per block, for threads
// that each read or fill their own part of it by position.
#pragma once

#include <vector>

template <class T>
class SequenceRuns {
  struct Run {
    T* first;
    int length;
  };

public:
  // Adds the next run in store order; empty runs are skipped.
  void add(T* first, int length) {
    if (length > 0) runs_.push_back(Run{first, length});
  }
  // Walks the elements one after another from a position on.
  class Cursor {
  public:
    // position is at most the runs' length; at their end nothing may be walked.
    Cursor(const SequenceRuns& runs, long long position) : runs_(runs.runs_) {
      while (run_ < runs_.size() && position >= runs_[run_].length) position -= runs_[run_++].length;
      offset_ = static_cast<int>(position);
    }
    // The next element; there must be one.
    T* next() {
      if (offset_ == runs_[run_].length) {
        run_++;
        offset_ = 0;
      }
      return runs_[run_].first + offset_++;
    }

  private:
    const std::vector<Run>& runs_;
    size_t run_ = 0;
    int offset_ = 0;
  };

private:
  std::vector<Run> runs_;
};
