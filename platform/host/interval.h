// Host time: whole ticks, and closed validity intervals of ticks.
#pragma once

#include <climits>

typedef int TimeValue;

constexpr TimeValue TIME_TICKSPERSEC = 4800;
constexpr TimeValue TIME_NegInfinity = INT_MIN;
constexpr TimeValue TIME_PosInfinity = INT_MAX;

// Ticks per frame at the host's fixed 30 frames a second.
inline int GetTicksPerFrame() { return 160; }

// A closed range of ticks [start, end]. Any interval whose start lies after its end is empty;
// operations that produce an empty interval give the canonical NEVER.
class Interval {
public:
  // The empty interval NEVER.
  Interval() = default;
  Interval(TimeValue start, TimeValue end) : start_(start), end_(end) {}

  TimeValue Start() const { return start_; }
  TimeValue End() const { return end_; }
  void Set(TimeValue start, TimeValue end) {
    start_ = start;
    end_ = end;
  }
  void SetStart(TimeValue t) { start_ = t; }
  void SetEnd(TimeValue t) { end_ = t; }
  void SetInfinite() { Set(TIME_NegInfinity, TIME_PosInfinity); }
  void SetEmpty() { Set(TIME_PosInfinity, TIME_NegInfinity); }
  // The single instant t.
  void SetInstant(TimeValue t) { Set(t, t); }
  bool Empty() const { return start_ > end_; }
  bool IsInfinite() const { return start_ == TIME_NegInfinity && end_ == TIME_PosInfinity; }
  // Ends included; never true for an empty interval.
  bool InInterval(TimeValue t) const { return !Empty() && start_ <= t && t <= end_; }
  // The ticks of both intervals; NEVER when they do not overlap.
  Interval operator&(const Interval &i) const;
  Interval &operator&=(const Interval &i) { return *this = *this & i; }
  // Two empty intervals are equal whatever their ends.
  bool operator==(const Interval &i) const;
  bool operator!=(const Interval &i) const { return !(*this == i); }

private:
  TimeValue start_ = TIME_PosInfinity;
  TimeValue end_ = TIME_NegInfinity;
};

inline const Interval FOREVER(TIME_NegInfinity, TIME_PosInfinity);
inline const Interval NEVER(TIME_PosInfinity, TIME_NegInfinity);
