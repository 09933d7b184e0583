/*
 * Tallies ring sizes during a walk and judges the tally afterwards, so every add must come first;
 * sizes from 8 up share one slot.
 */
#include "subdivringchecks.h"

#include <algorithm>

namespace subdivtest {

void RingCensus::add(int n, int gapIndex, int boundaryGap) {
  byCount[std::min(n, 8)]++;
  if (n != 4) {
    EXPECT_EQ(gapIndex, -1);
    return;
  }
  boundary++;
  EXPECT_EQ(gapIndex, boundaryGap);
}

void RingCensus::expectOnlyEdgeVertexRings() const {
  EXPECT_GT(byCount[6], 0);
  EXPECT_GT(byCount[7], 0);
  for (int n : {0, 1, 2, 3, 5, 8}) EXPECT_EQ(byCount[n], 0) << n << " neighbours";
}

}  // namespace subdivtest
