/*
 * Pins the arithmetic of Box and MovingBox at the places where a comparison could go either way:
 * faces, corners, inverted bounds, NaN and an interval of zero length. A MovingBox pairs the base
 * bounds in box[0] with the velocity bounds in box[1] over the times t0 to t1, and an integer code
 * picks the box and axis that a query looks at.
 */
#include "sobrane/box.h"

#include <limits>

#include <gtest/gtest.h>

#include "sobrane/movingbox.h"

using KUtils::Box;
using KUtils::MovingBox;
using KUtils::Vector;

// Below, within and above on three axes make 3 x 3 x 3 regions, and an axis within the bounds adds
// 0. For (-3, 3, 5) the gaps are 3, 1 and 2, which gives 9 + 1 + 4 = 14.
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
  // An empty box is inverted by a huge margin, so the first point added replaces both corners, and
  // adding another empty box changes nothing.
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
  // z is inverted by 0.25, which a tolerance of 0.5 forgives; a box shrunk to one point is not
  // empty.
  Box inverted(Vector(0, 0, 0.25f), Vector(1, 1, 0));
  EXPECT_TRUE(inverted.isEmpty());
  EXPECT_FALSE(inverted.isEmpty(0.5f));
  EXPECT_FALSE(Box(Vector(1, 1, 1), Vector(1, 1, 1)).isEmpty());
  // Comparisons with NaN are false, so emptiness must be decided by a comparison that NaN fails,
  // and the tolerance must not rescue such a box.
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
  // The time and one box are changed first, so that the checks see the work of init and not that
  // of the constructor.
  mb.t0 = 0;
  mb.box[1] += Vector(1, 1, 1);
  mb.init();
  EXPECT_FLOAT_EQ(mb.t0, 1e20f);
  EXPECT_FLOAT_EQ(mb.t1, -1e20f);
  EXPECT_TRUE(mb.box[0].isEmpty());
  EXPECT_TRUE(mb.box[1].isEmpty());
}

TEST(MovingBox, ClassifiesTheNamedBoxAgainstASplitValue) {
  MovingBox mb;
  mb.t0 = 0;
  mb.t1 = 1;
  mb.box[0] = Box(Vector(0, 0, 0), Vector(2, 2, 2));
  mb.box[1] = Box(Vector(-1, 0, 0), Vector(1, 0, 0));
  // Code 0 names x of the base box, 4 and 5 name x and y of the velocity box. The queries include
  // the bounds: x from 0 to 2 lies below 2 and straddles it as well.
  struct Case {
    const char* name;
    int code;
    float value;
    int below, above, straddles;
  } cases[] = {
      {"base x ends on the value", 0, 2, 1, 0, 1},
      {"base x starts on the value", 0, 0, 0, 1, 1},
      {"base x crosses the value", 0, 1, 0, 0, 1},
      {"velocity x crosses the value", 4, 0, 0, 0, 1},
      {"velocity y is a point on the value", 5, 0, 1, 1, 1},
      {"velocity x lies above the value", 4, -2, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mb.isBelow(c.code, c.value), c.below);
    EXPECT_EQ(mb.isAbove(c.code, c.value), c.above);
    EXPECT_EQ(mb.straddles(c.code, c.value), c.straddles);
  }
  // x spans 0 to 2 and its velocity -1 to 1, so at time 0.5 it covers 0 - 0.5 to 2 + 0.5.
  const Box at = mb.at(0.5f);
  EXPECT_FLOAT_EQ(at.pmin.x, -0.5f);
  EXPECT_FLOAT_EQ(at.pmax.x, 2.5f);
}

TEST(MovingBox, ClipKeepsTheSharedTimeAndBoxesAndEmptinessIsPerAxis) {
  MovingBox a, b;
  a.t0 = 0;
  a.t1 = 1;
  a.box[0] = Box(Vector(0, 0, 0), Vector(4, 4, 4));
  a.box[1] = Box(Vector(0, 0, 0), Vector(1, 1, 1));
  b = a;
  // The times 0 to 1 and 0.25 to 2 share 0.25 to 1; the boxes are intersected in the same way.
  b.t0 = 0.25f;
  b.t1 = 2;
  b.box[0].pmin.x = 3;
  b.box[1].pmax.y = 0.5f;
  a.clip(b);
  EXPECT_FLOAT_EQ(a.t0, 0.25f);
  EXPECT_FLOAT_EQ(a.t1, 1);
  EXPECT_FLOAT_EQ(a.box[0].pmin.x, 3);
  EXPECT_FLOAT_EQ(a.box[1].pmax.y, 0.5f);
  EXPECT_EQ(a.isEmptyOnAxis(0), 0);

  MovingBox inverted = a;
  // An axis is empty only once both boxes are inverted on it: here the base runs from 5 to 4, and
  // further down the velocity from 2 to 1.
  inverted.box[0].pmin.x = 5;
  EXPECT_EQ(inverted.isEmptyOnAxis(0), 0);  // the velocity box still holds x
  inverted.box[1].pmin.x = 2;
  EXPECT_EQ(inverted.isEmptyOnAxis(0), 1);
  EXPECT_EQ(inverted.isEmptyOnAxis(4), 1);  // the axis is in bits 0-1 whichever box the code names
  EXPECT_EQ(inverted.isEmptyOnAxis(1), 0);
  MovingBox instant = a;
  // Equal times empty the axis although both boxes still hold y.
  instant.t1 = instant.t0;
  EXPECT_EQ(instant.isEmptyOnAxis(1), 1);
}
