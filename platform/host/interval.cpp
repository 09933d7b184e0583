/*
 * Intersects and compares closed tick intervals, settling empty operands before their ends are
 * used.
 */
#include "host/interval.h"

#include <algorithm>

Interval Interval::operator&(const Interval &i) const {
  if (Empty() || i.Empty())
    return NEVER;
  Interval r(std::max(start_, i.start_), std::min(end_, i.end_));
  // [0, 10] with [20, 30] gives start 20 and end 10, which is empty, so NEVER.
  return r.Empty() ? NEVER : r;
}

bool Interval::operator==(const Interval &i) const {
  if (Empty() || i.Empty())
    return Empty() == i.Empty();
  return start_ == i.start_ && end_ == i.end_;
}
