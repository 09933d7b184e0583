#include "sobrane/box.h"

#include <limits>

#include <gtest/gtest.h>

#include "sobrane/movingbox.h"

using KUtils::Box;
using KUtils::MovingBox;
using KUtils::Vector;

TEST(Box, DistanceSquaredFollowsTheTwentySevenRegions) {
  const Box box(Vector(0, 0, 0), Vector(1, 2, 3));
  struct Case {
    const char* name;
    Vector p;
    float expected;
  } cases[] = {
      {"inside", Vector(0.5f, 1, 1.5f), 0},
      {"on the minimum faces", Vector(0, 0, 0), 0},
      {"on the maximum x face", Vector(1, 1, 1.5f), 0},
      {"on the maximum corner", Vector(1, 2, 3), 0},
      {"on the maximum x face, beyond y", Vector(1, 5, 1.5f), 9},
      {"beyond the minimum corner", Vector(-1, -2, -2), 1 + 4 + 4},
      {"beyond the maximum corner", Vector(2, 4, 6), 1 + 4 + 9},
      {"beyond a mixed corner", Vector(-3, 3, 5), 9 + 1 + 4},
      {"beyond an edge", Vector(2, 1, -2), 1 + 4},
      {"beyond a face", Vector(0.5f, 1, 7), 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(box.distanceSquared(c.p), c.expected);
  }
}

TEST(Box, EmptyBoxesAndGrowth) {
  Box box;
  EXPECT_FLOAT_EQ(box.pmin.x, 1e20f);
  EXPECT_FLOAT_EQ(box.pmax.z, -1e20f);
  EXPECT_TRUE(box.isEmpty());

  box += Box();
  EXPECT_TRUE(box.isEmpty());

  box += Vector(1, 2, 3);
  EXPECT_FALSE(box.isEmpty());
  box += Vector(-1, 5, 0);
  EXPECT_FLOAT_EQ(box.pmin.x, -1);
  EXPECT_FLOAT_EQ(box.pmin.z, 0);
  EXPECT_FLOAT_EQ(box.pmax.y, 5);
  EXPECT_FLOAT_EQ(box.pmax.z, 3);

  box += Box();
  EXPECT_FLOAT_EQ(box.pmin.x, -1);
  EXPECT_FLOAT_EQ(box.pmax.y, 5);

  box.init();
  EXPECT_TRUE(box.isEmpty());
}

TEST(Box, IsEmptyWithToleranceAndNaN) {
  Box inverted(Vector(0, 0, 0.25f), Vector(1, 1, 0));
  EXPECT_TRUE(inverted.isEmpty());
  EXPECT_FALSE(inverted.isEmpty(0.5f));
  EXPECT_FALSE(Box(Vector(1, 1, 1), Vector(1, 1, 1)).isEmpty());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(Box(Vector(0, nan, 0), Vector(1, 1, 1)).isEmpty(1.0f));
}

TEST(Box, ExpandWidensEverySide) {
  Box box(Vector(0, 0, 0), Vector(1, 1, 1));
  box.expand(0.5f);
  EXPECT_FLOAT_EQ(box.pmin.y, -0.5f);
  EXPECT_FLOAT_EQ(box.pmax.z, 1.5f);
}

TEST(MovingBox, StartsEmpty) {
  MovingBox mb;
  mb.t0 = 0;
  mb.box[1] += Vector(1, 1, 1);
  mb.init();
  EXPECT_FLOAT_EQ(mb.t0, 1e20f);
  EXPECT_FLOAT_EQ(mb.t1, -1e20f);
  EXPECT_TRUE(mb.box[0].isEmpty());
  EXPECT_TRUE(mb.box[1].isEmpty());
}
