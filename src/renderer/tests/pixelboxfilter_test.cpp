/*
 * Checks that a box filter of half-width 0.5 gives weight 1 while both coordinates lie within 0.5
 * of the centre, edges included, and 0 otherwise.
 */
#include "renderer/pixelboxfilter.h"

#include <gtest/gtest.h>

namespace {

TEST(PixelBoxFilter, CountsSamplesInsideItsSquare) {
  PixelBoxFilter filter(0.5f);
  EXPECT_EQ(filter.getSupport(), 0.5);
  struct Case {
    float x, y, weight;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 1.0f}, {0.5f, -0.5f, 1.0f}, {-0.25f, 0.4f, 1.0f},
      {0.3f, 0.7f, 0.0f}, {0.7f, 0.3f, 0.0f},  {-0.6f, -0.6f, 0.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(filter.getWeight(c.x, c.y), c.weight) << c.x << ", " << c.y;
}

}  // namespace
