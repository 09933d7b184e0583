// Whether two faces are copies of one another, which no splitting plane can part.
#pragma once

#include "sobrane/vector.h"

// True when the faces have the same three corners in any order. A moving face's corner is the
// pair of its points at the start and at the end; a fixed face passes its corners as both.
inline bool sameCorners(const KUtils::Vector aStart[3], const KUtils::Vector aEnd[3], const KUtils::Vector bStart[3],
                        const KUtils::Vector bEnd[3]) {
  auto equal = [](const KUtils::Vector& p, const KUtils::Vector& q) { return p.x == q.x && p.y == q.y && p.z == q.z; };
  auto listed = [&equal](const KUtils::Vector start[3], const KUtils::Vector end[3], const KUtils::Vector& pointStart,
                         const KUtils::Vector& pointEnd) {
    for (int k = 0; k < 3; k++)
      if (equal(start[k], pointStart) && equal(end[k], pointEnd)) return true;
    return false;
  };
  for (int k = 0; k < 3; k++)
    if (!listed(bStart, bEnd, aStart[k], aEnd[k]) || !listed(aStart, aEnd, bStart[k], bEnd[k])) return false;
  return true;
}
