// The faces of an area shadow's box: chosen in proportion to their areas, never one without
// area, and the centre for a box without any.
#include "lights/boxfacedistribution.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using KUtils::Vector;

// A power of two, so i / steps is exact in a float and one step falls precisely on 0.5, which the
// face counts below depend on.
constexpr int steps = 4096;

// x from 0 to 1 in equal steps, both ends included.
float stepAt(int i) { return static_cast<float>(i) / static_cast<float>(steps); }

TEST(BoxFaceDistribution, AFlatBoxSamplesItsTwoLargeFacesHalfEach) {
  BoxFaceDistribution box;
  box.build(10.0f, 10.0f, 0.0f);
  int counts[6] = {};
  for (int i = 0; i < steps; i++) {
    float a = -1.0f;
    const int face = box.pickFace(stepAt(i), a);
    ASSERT_GE(face, 0);
    counts[face]++;
    EXPECT_GE(a, 0.0f);
    EXPECT_LE(a, 1.0f);
  }
  // The boundary x = 0.5 belongs to face 0: steps 0 to 2048 give it 2049 picks, and steps 2049 to
  // 4095 leave 2047 for face 1. This loop stops short of x = 1.
  EXPECT_EQ(counts[0], steps / 2 + 1);
  EXPECT_EQ(counts[1], steps / 2 - 1);
  for (int face = 2; face < 6; face++) EXPECT_EQ(counts[face], 0) << face;
  // Both lie in the plane of the light.
  const Vector centre(1.0f, 2.0f, 3.0f);
  for (int i = 0; i <= steps; i += 97) EXPECT_EQ(box.point(stepAt(i), 0.3f, centre).z, 3.0f);
}

TEST(BoxFaceDistribution, FacesWithoutAreaAreNeverPickedWhereverTheyLie) {
  // The last box is almost flat: its faces of area 1e-30 are positive, yet too small to change a
  // float of ordinary size when added to it.
  const struct {
    float u, v, w;
  } boxes[] = {{0.0f, 10.0f, 10.0f}, {10.0f, 0.0f, 10.0f}, {5.0f, 7.0f, 0.0f}, {1e-30f, 1.0f, 1.0f}};
  for (const auto& s : boxes) {
    SCOPED_TRACE(::testing::Message() << s.u << " " << s.v << " " << s.w);
    BoxFaceDistribution box;
    box.build(s.u, s.v, s.w);
    // Exactly 1, so that x = 1 still falls inside the last interval rather than past it.
    EXPECT_EQ(box.cumulative[5], 1.0f);
    const Vector centre(0.0f, 0.0f, 0.0f);
    for (int i = 0; i <= steps; i++) {
      float a = 0.0f;
      const int face = box.pickFace(stepAt(i), a);
      ASSERT_GE(face, 0);
      ASSERT_LE(face, 5);
      EXPECT_GT(box.probability[face], 0.0f);
      const Vector q = box.point(stepAt(i), stepAt(steps - i), centre);
      EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z));
      EXPECT_LE(std::fabs(q.x), 0.5f * s.u);
      EXPECT_LE(std::fabs(q.y), 0.5f * s.v);
      EXPECT_LE(std::fabs(q.z), 0.5f * s.w);
    }
  }
}

TEST(BoxFaceDistribution, ABoxWithoutAreaIsItsCentre) {
  // The second and third boxes have a length but no two sides to span a face, so their total area
  // is 0 too.
  for (const Vector& s : {Vector(0.0f, 0.0f, 0.0f), Vector(10.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 3.0f)}) {
    BoxFaceDistribution box;
    box.build(s.x, s.y, s.z);
    EXPECT_EQ(box.total, 0.0f);
    float a = 0.0f;
    EXPECT_EQ(box.pickFace(0.0f, a), -1);
    const Vector centre(1.0f, 2.0f, 3.0f);
    for (float x : {0.0f, 0.5f, 1.0f}) {
      const Vector q = box.point(x, 0.5f, centre);
      EXPECT_EQ(q.x, 1.0f);
      EXPECT_EQ(q.y, 2.0f);
      EXPECT_EQ(q.z, 3.0f);
    }
  }
}

}  // namespace
