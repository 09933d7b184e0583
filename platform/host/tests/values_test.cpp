/*
 * Checks the arithmetic and the edge cases of the host's matrices, quaternions, time intervals,
 * boxes, bit arrays and tables. Points are row vectors, so a product applies its left factor
 * first, and quaternion products have to follow the same order. Each test builds its own values;
 * only the comparison helper and the quarter-turn constant are shared. Rotated points are compared
 * within a tolerance, because a quarter turn in floats is not exact.
 */
#include "host/bitarray.h"
#include "host/box3.h"
#include "host/interval.h"
#include "host/matrix3.h"
#include "host/quat.h"
#include "host/tab.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

void expectNear(const Point3 &a, const Point3 &b, float tolerance = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// Rounded to float, so its cosine is a tiny number and not zero, which expectNear has to absorb.
const float halfPi = std::numbers::pi_v<float> / 2.0f;

TEST(Matrix3, MapsRowVectors) {
  Matrix3 m(Point3(1, 2, 3), Point3(4, 5, 6), Point3(7, 8, 10), Point3(-1, -2, -3));
  // p.x * row0 + p.y * row1 + p.z * row2 + row3
  EXPECT_EQ(m.PointTransform(Point3(1, 0, 0)), Point3(0, 0, 0));
  // The x value is 1 + 4 + 7 - 1 = 11. The vector transform below leaves out the last row and
  // gives 12.
  EXPECT_EQ(Point3(1, 1, 1) * m, Point3(11, 13, 16));
  EXPECT_EQ(m.VectorTransform(Point3(1, 1, 1)), Point3(12, 15, 19));
  EXPECT_EQ(VectorTransform(m, Point3(0, 0, 2)), Point3(14, 16, 20));
}

TEST(Matrix3, ProductAppliesTheLeftFactorFirst) {
  Matrix3 rotate = RotateZMatrix(halfPi);
  Matrix3 move = TransMatrix(Point3(10, 0, 0));
  // Rotate x onto y, then move along x.
  expectNear(Point3(1, 0, 0) * (rotate * move), Point3(10, 1, 0));
  // Move first, then rotate the moved point.
  expectNear(Point3(1, 0, 0) * (move * rotate), Point3(0, 11, 0));

  Matrix3 m = rotate;
  m *= move;
  EXPECT_EQ(m, rotate * move);
  Matrix3 translated = rotate;
  // Translate() acts after what the matrix already does: (1, 0, 0) turns to (0, 1, 0) and then
  // moves to (10, 1, 0). Acting first, it would give (0, 11, 0).
  translated.Translate(Point3(10, 0, 0));
  expectNear(Point3(1, 0, 0) * translated, Point3(10, 1, 0));
}

TEST(Matrix3, RotationsAreRightHanded) {
  expectNear(Point3(1, 0, 0) * RotateZMatrix(halfPi), Point3(0, 1, 0));
  expectNear(Point3(0, 1, 0) * RotateXMatrix(halfPi), Point3(0, 0, 1));
  expectNear(Point3(0, 0, 1) * RotateYMatrix(halfPi), Point3(1, 0, 0));
  // The axis has length 5, so it must be normalized before use; a zero axis has no direction and
  // gives the identity.
  expectNear(Point3(1, 0, 0) * RotAngleAxisMatrix(Point3(0, 0, 5), halfPi), Point3(0, 1, 0));
  EXPECT_TRUE(RotAngleAxisMatrix(Point3(), 1.0f).IsIdentity());
}

TEST(Matrix3, InverseUndoesRandomTransforms) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-3.0f, 3.0f);
  for (int i = 0; i < 50; ++i) {
    Matrix3 m =
        RotAngleAxisMatrix(Point3(value(random), value(random), value(random)), value(random));
    // The offset of 4 keeps the random factors between 1 and 7, so no scale comes near zero and
    // the matrix can be inverted.
    m.Scale(Point3(value(random) + 4.0f, value(random) + 4.0f, 0.5f), TRUE);
    m.Translate(Point3(value(random), value(random), value(random)));
    Matrix3 inverse = Inverse(m);
    Point3 p(value(random), value(random), value(random));
    // Looser than the default tolerance, since the rounding of the inverse and of two transforms
    // adds up.
    expectNear(p * m * inverse, p, 1e-4f);
    expectNear(p * inverse * m, p, 1e-4f);
  }
}

TEST(Matrix3, SingularMatrixHasIdentityInverse) {
  // The third row is the sum of the first two, so the determinant is zero. Callers get the
  // identity and no error.
  Matrix3 flat(Point3(1, 0, 0), Point3(0, 1, 0), Point3(1, 1, 0), Point3(5, 5, 5));
  EXPECT_TRUE(Inverse(flat).IsIdentity());
  EXPECT_TRUE(Inverse(Matrix3()).IsIdentity());
}

TEST(Matrix3, KeepsIdentityFlagsInStep) {
  EXPECT_EQ(Matrix3().GetIdentFlags(), 0u);
  Matrix3 m(TRUE);
  EXPECT_EQ(m.GetIdentFlags(), MAT_IDENT);
  m.SetTrans(Point3(1, 2, 3));
  EXPECT_EQ(m.GetIdentFlags(), ROT_IDENT | SCL_IDENT);
  // A row holds rotation and scale together, so changing one clears both flags; the translation
  // flag was already lost above.
  m.SetRow(0, Point3(2, 0, 0));
  EXPECT_EQ(m.GetIdentFlags(), 0u);
  // Brings the row (2, 0, 0) back to unit length, which makes the rotation the identity again, and
  // the flags must notice this.
  m.NoScale();
  m.NoTrans();
  EXPECT_EQ(m.GetIdentFlags(), MAT_IDENT);
  EXPECT_TRUE(m.IsIdentity());
}

TEST(Matrix3, SetScaleAndNoScale) {
  Matrix3 m;
  m.SetScale(Point3(2, 3, 4));
  EXPECT_EQ(Point3(1, 1, 1) * m, Point3(2, 3, 4));
  Matrix3 r = RotateZMatrix(0.3f) * ScaleMatrix(Point3(2, 2, 2));
  r.NoScale();
  expectNear(r.GetRow(0), RotateZMatrix(0.3f).GetRow(0));
}

TEST(Quat, AgreesWithMatrices) {
  Quat a(AngAxis(Point3(0, 0, 1), halfPi));
  Quat b(AngAxis(Point3(1, 0, 0), halfPi));
  Matrix3 ma, mb, mab, fromQuat;
  a.MakeMatrix(ma);
  b.MakeMatrix(mb);
  (a * b).MakeMatrix(mab);
  fromQuat.SetRotate(a);
  // x -> y under a, then y -> z under b.
  expectNear(Point3(1, 0, 0) * mab, Point3(0, 0, 1));
  for (int row = 0; row < 3; ++row) {
    expectNear(mab.GetRow(row), (ma * mb).GetRow(row));
    expectNear(fromQuat.GetRow(row), RotateZMatrix(halfPi).GetRow(row));
  }
  Matrix3 back;
  (a * a.Conjugate()).MakeMatrix(back);
  expectNear(Point3(1, 2, 3) * back, Point3(1, 2, 3));
  // Exact comparison: a zero angle must give precisely the default quaternion.
  EXPECT_EQ(Quat(AngAxis(Point3(0, 0, 1), 0.0f)), Quat());
}

TEST(Interval, IntersectsClosedRanges) {
  struct Case {
    Interval a, b, expected;
  };
  // Both ends belong to a range, so ranges meeting at 100 share that one tick, while a start at
  // 101 leaves nothing. A reversed range counts as empty.
  const Case cases[] = {
      {Interval(0, 100), Interval(50, 200), Interval(50, 100)},
      {Interval(0, 100), Interval(100, 200), Interval(100, 100)},
      {Interval(0, 100), Interval(101, 200), NEVER},
      {FOREVER, Interval(-5, 5), Interval(-5, 5)},
      {FOREVER, FOREVER, FOREVER},
      {NEVER, FOREVER, NEVER},
      {Interval(10, 0), FOREVER, NEVER},
  };
  for (const Case &c : cases) {
    Interval result = c.a & c.b;
    EXPECT_EQ(result, c.expected) << c.a.Start() << ".." << c.a.End() << " & " << c.b.Start()
                                  << ".." << c.b.End();
    EXPECT_EQ(result.Empty(), c.expected.Empty());
  }
  Interval valid = FOREVER;
  valid &= Interval(0, 160);
  valid &= Interval(80, 4800);
  EXPECT_EQ(valid, Interval(80, 160));
}

TEST(Interval, EmptinessAndMembership) {
  EXPECT_TRUE(NEVER.Empty());
  EXPECT_TRUE(Interval().Empty());
  EXPECT_FALSE(FOREVER.Empty());
  EXPECT_TRUE(FOREVER.IsInfinite());
  EXPECT_TRUE(FOREVER.InInterval(TIME_NegInfinity));
  EXPECT_TRUE(FOREVER.InInterval(TIME_PosInfinity));
  EXPECT_FALSE(NEVER.InInterval(0));
  Interval frame(160, 320);
  EXPECT_TRUE(frame.InInterval(160));
  EXPECT_TRUE(frame.InInterval(320));
  EXPECT_FALSE(frame.InInterval(321));
  EXPECT_EQ(Interval(7, 3), NEVER);
  EXPECT_NE(Interval(3, 7), NEVER);
  Interval instant;
  instant.SetInstant(42);
  EXPECT_TRUE(instant.InInterval(42));
  // 4800 ticks per second at 160 per frame make 30 frames per second.
  EXPECT_EQ(GetTicksPerFrame(), 160);
  EXPECT_EQ(TIME_TICKSPERSEC, 4800);
}

TEST(Box3, GrowsAndTransforms) {
  Box3 box;
  EXPECT_TRUE(box.IsEmpty());
  EXPECT_FALSE(box.Contains(Point3()));
  // An empty box has no real corners to turn, so it must stay empty.
  EXPECT_TRUE((box * RotateZMatrix(1.0f)).IsEmpty());
  box += Point3(1, 2, 3);
  EXPECT_FALSE(box.IsEmpty());
  EXPECT_TRUE(box.Contains(Point3(1, 2, 3)));
  // Adding an empty box must change nothing.
  box += Box3();
  box += Point3(-1, 0, 5);
  EXPECT_EQ(box.pmin, Point3(-1, 0, 3));
  EXPECT_EQ(box.pmax, Point3(1, 2, 5));
  EXPECT_EQ(box[0], box.pmin);
  EXPECT_EQ(box[7], box.pmax);
  // Bit 0 of the corner index picks the larger x, and the clear bits keep the smaller y and z.
  EXPECT_EQ(box[1], Point3(1, 0, 3));
  // The turn maps (x, y) to (-y, x), so y from 0 to 2 becomes x from -2 to 0.
  Box3 turned = box * RotateZMatrix(halfPi);
  expectNear(turned.pmin, Point3(-2, -1, 3));
  expectNear(turned.pmax, Point3(0, 1, 5));
}

TEST(BitArray, IgnoresIndicesOutOfRange) {
  BitArray bits(70);
  bits.Set(0);
  bits.Set(69);
  bits.Set(70);
  bits.Set(-1);
  EXPECT_EQ(bits.NumberSet(), 2);
  EXPECT_EQ(bits[69], 1);
  EXPECT_EQ(bits[70], 0);
  // With the second argument set, the bits that still fit are kept: bit 0 stays and bit 69 is
  // dropped. Growing back must not revive it, and resizing without that argument clears the array.
  bits.SetSize(65, 1);
  EXPECT_EQ(bits.NumberSet(), 1);
  bits.SetSize(70, 1);
  EXPECT_EQ(bits[69], 0);
  bits.SetAll();
  EXPECT_EQ(bits.NumberSet(), 70);
  bits.SetSize(70);
  EXPECT_TRUE(bits.IsEmpty());
}

TEST(Tab, EditsLikeTheHostTable) {
  Tab<int> tab;
  const int values[] = {1, 2, 3};
  EXPECT_EQ(tab.Append(3, values), 0);
  // Positions out of range are clamped: 99 appends, giving 1, 2, 3, 1, and -4 inserts at the
  // front, giving 3, 1, 2, 3, 1.
  EXPECT_EQ(tab.Insert(99, 1, values), 3);
  EXPECT_EQ(tab.Insert(-4, 1, values + 2), 0);
  EXPECT_EQ(tab.Count(), 5);
  EXPECT_EQ(tab[0], 3);
  // Only two entries remain from index 3, so ten shrinks to two. The result is the new count, and
  // a start past the end removes nothing.
  EXPECT_EQ(tab.Delete(3, 10), 3);
  EXPECT_EQ(tab.Delete(7, 1), 3);
  EXPECT_EQ(tab.Find(2), 2);
  EXPECT_EQ(tab.Find(9), -1);
  EXPECT_EQ(tab.Addr(3), nullptr);
  tab.SetCount(-1);
  EXPECT_EQ(tab.Count(), 0);
}

} // namespace
