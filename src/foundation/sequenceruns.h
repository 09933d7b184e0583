// Positions in a stretch of a Sequence, one run of consecutive elements per block, for threads
// that each read or fill their own part of it by position.
#pragma once

#include <algorithm>
#include <cstring>
#include <type_traits>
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
  // Copies n elements from position from to position to, no later than from, as copying them one
  // by one from the first would; the two stretches may overlap. A copy per stretch that lies in
  // one run on both sides.
  void moveDown(long long from, long long to, long long n) {
    static_assert(std::is_trivially_copyable_v<T>, "elements move as bytes");
    Place source = place(from);
    Place target = place(to);
    while (n > 0) {
      if (source.offset == runs_[source.run].length) source = Place{source.run + 1, 0};
      if (target.offset == runs_[target.run].length) target = Place{target.run + 1, 0};
      const long long length = std::min({n, static_cast<long long>(runs_[source.run].length - source.offset),
                                         static_cast<long long>(runs_[target.run].length - target.offset)});
      std::memmove(static_cast<void*>(runs_[target.run].first + target.offset), runs_[source.run].first + source.offset,
                   static_cast<size_t>(length) * sizeof(T));
      source.offset += static_cast<int>(length);
      target.offset += static_cast<int>(length);
      n -= length;
    }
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
  struct Place {
    size_t run;
    int offset;
  };
  // The run and offset of a position no later than the runs' end.
  Place place(long long position) const {
    size_t run = 0;
    while (run < runs_.size() && position >= runs_[run].length) position -= runs_[run++].length;
    return Place{run, static_cast<int>(position)};
  }

  std::vector<Run> runs_;
};
