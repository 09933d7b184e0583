/*
 * Grows single strands from one triangle's corners and normals and checks where they root, how
 * they bend, how far they vary and when none grows. Each test edits the fixture's parameters in
 * place; the map sampler and the generator are both built on that same object, so the next call to
 * grow works with the new values. A strand depends only on its face, its index and the parameters,
 * which lets tests compare knots bit for bit and draw statistics from many indexes of one face.
 */
#include "strandgenerator.h"

#include "furmesh.h"
#include "strandmapsampler.h"
#include "strandparams.h"

#include "host/mtl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using KUtils::Vector;

void expectVector(const Vector &got, const Vector &want, float tolerance = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

// Gives the same colour at every shading point, so a result depends on the map's value and not on
// where the root lies. The parameters take its address, so a map must stay in scope for every grow
// call after it is assigned.
class ConstantMap : public Texmap {
public:
  explicit ConstantMap(AColor c) : c(c) {}
  AColor EvalColor(ShadeContext &) override { return c; }
  AColor c;
};

// A strand generator over a face given by its corners and normals. The parameters start without
// variation or maps: straight strands of 5 knots and length 4 along the root normal.
class Strands : public ::testing::Test {
protected:
  // The order of these members matters: the sampler is built from params and source.placement, and
  // the generator from params and the sampler, so each must be declared after what it uses.
  FurMesh source;
  StrandParams params;
  StrandMapSampler maps{params, source.placement};
  StrandGenerator generator{params, maps};
  Vector corners[3] = {{0.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 0.0f}};
  Vector normals[3] = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}};

  // DegenerateCasesGrowNothing also calls this by hand to undo a case's changes, so any parameter
  // that a case there alters has to be set here.
  void SetUp() override {
    params.numKnots = 5;
    params.length = 4.0f;
    params.thickness = 0.1f;
    params.gravity = Vector(0.0f, 0.0f, 0.0f);
    params.bend = 1.0f;
    params.lengthVar = params.thicknessVar = params.gravityVar = params.directionVar = 0.0f;
  }

  struct Strand {
    int exists = 0;
    std::vector<Vector> knots, s, t;
  };

  // The buffers are zeroed first, so entries that the generator leaves unwritten still compare
  // equal between two strands. Without radii both radius pointers are null, which asks for the
  // knots alone.
  Strand grow(int face, int index, bool radii = true) {
    Strand strand;
    // A negative knot count would become a huge size_t, so it is raised to 0 before the
    // conversion.
    const size_t k = static_cast<size_t>(std::max(params.numKnots, 0));
    strand.knots.assign(k, Vector(0.0f, 0.0f, 0.0f));
    strand.s = strand.t = strand.knots;
    strand.exists = generator.generateStrand(face, index, corners, normals, strand.knots.data(),
                                             radii ? strand.s.data() : nullptr, radii ? strand.t.data() : nullptr);
    return strand;
  }

  // Turns the root's barycentric weights into a point: weights (0.5, 0.25, 0.25) give (1, 0.5, 0)
  // on the fixture's triangle.
  Vector rootPoint(int face, int index) {
    const Vector b = generator.getStrandRoot(face, index);
    return corners[0] * b.x + corners[1] * b.y + corners[2] * b.z;
  }

  // Relies on exists being 0 or 1, so that the sum is the number of strands grown. The face stays
  // fixed and only the index changes.
  int countStrands(int n) {
    int count = 0;
    for (int i = 0; i < n; i++) count += grow(3, i).exists;
    return count;
  }
};

// Compares bytes and not values, so even 0 and -0 count as different. The sizes are compared
// first, which keeps memcmp within both buffers.
bool sameBits(const std::vector<Vector> &a, const std::vector<Vector> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Vector)) == 0;
}

TEST_F(Strands, TheSameFaceAndIndexGiveTheSameStrandInEveryThread) {
  // Turns on every variation together with gravity, so that a random draw depending on the thread
  // or on the order of calls would show as a mismatch.
  params.directionVar = 0.7f;
  params.lengthVar = params.thicknessVar = params.gravityVar = 0.5f;
  params.gravity = Vector(0.0f, 0.0f, -3.0f);
  std::vector<Strand> first;
  for (int i = 0; i < 32; i++) first.push_back(grow(i % 4, i));
  std::vector<std::thread> threads;
  // Each thread adds only to its own element, so no lock is needed; the elements are read after
  // the joins.
  std::vector<int> matches(4, 0);
  for (int n = 0; n < 4; n++)
    threads.emplace_back([&, n] {
      for (int i = 0; i < 32; i++) {
        const Strand again = grow(i % 4, i);
        matches[static_cast<size_t>(n)] += again.exists == first[static_cast<size_t>(i)].exists &&
                                           sameBits(again.knots, first[static_cast<size_t>(i)].knots) &&
                                           sameBits(again.s, first[static_cast<size_t>(i)].s) &&
                                           sameBits(again.t, first[static_cast<size_t>(i)].t);
      }
    });
  for (std::thread &thread : threads) thread.join();
  for (int m : matches) EXPECT_EQ(m, 32);
  // Other indices and faces give other strands.
  EXPECT_FALSE(sameBits(grow(0, 1).knots, grow(0, 2).knots));
  EXPECT_FALSE(sameBits(grow(0, 1).knots, grow(1, 1).knots));
}

TEST_F(Strands, RootsAreBarycentricPointsSpreadOverTheFace) {
  Vector mean(0.0f, 0.0f, 0.0f);
  const int n = 4000;
  for (int i = 0; i < n; i++) {
    const Vector b = generator.getStrandRoot(7, i);
    ASSERT_GE(b.x, 0.0f);
    ASSERT_GE(b.y, 0.0f);
    ASSERT_GE(b.z, 0.0f);
    ASSERT_NEAR(b.x + b.y + b.z, 1.0f, 1e-6f);
    mean += b / static_cast<float>(n);
  }
  // Points spread evenly over a triangle average 1/3 in each weight. One weight's standard
  // deviation is about 0.236, so the mean of 4000 has an error near 0.004, well inside the
  // tolerance of 0.02.
  expectVector(mean, Vector(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f), 0.02f);
  // The root is the strand's first knot.
  expectVector(grow(7, 11).knots[0], rootPoint(7, 11), 1e-6f);
}

TEST_F(Strands, FaceIdsCountFromTheFirstFaceId) {
  const Strand byIndex = grow(2, 5);
  const Vector root = generator.getStrandRoot(2, 5);
  // With 100 as the first id, face 102 is index 102 - 100 = 2 and must grow the strand that face 2
  // grew before the change.
  generator.setFirstFaceId(100);
  EXPECT_TRUE(sameBits(grow(102, 5).knots, byIndex.knots));
  expectVector(generator.getStrandRoot(102, 5), root, 0.0f);
}

// Without maps, variation, gravity or bend past 1 a strand grows straight along its normalised root
// normal, its knots length / (K - 1) apart.
TEST_F(Strands, WithoutVariationAStrandGrowsStraightAlongTheNormal) {
  // The second normal is oblique but of unit length; the third has length 0.5 and shows that a
  // short normal does not shorten the strand.
  for (Vector normal : {Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.6f, 0.8f), Vector(0.0f, 0.0f, 0.5f)}) {
    SCOPED_TRACE(normal.y + normal.z);
    for (Vector &n : normals) n = normal;
    const Strand strand = grow(0, 3);
    ASSERT_EQ(strand.exists, 1);
    const Vector root = rootPoint(0, 3);
    // Length 4 over 4 segments makes the spacing 1, so knot k lies at distance k from the root and
    // the tip at 4.
    for (int k = 0; k < params.numKnots; k++)
      expectVector(strand.knots[static_cast<size_t>(k)], root + KUtils::normalize(normal) * (1.0f * static_cast<float>(k)));
  }
}

// Bend 0 keeps a strand straight along its initial direction whatever the gravity and the direction
// map; gravity bends a strand only as far as the bend lets it.
TEST_F(Strands, GravityActsInProportionToTheBend) {
  params.gravity = Vector(0.0f, 0.0f, -2.0f);
  normals[0] = normals[1] = normals[2] = Vector(1.0f, 0.0f, 0.0f);
  ConstantMap tilt(AColor(1.0f, 0.0f, 1.0f));
  params.directionMap = &tilt;
  // Bend multiplies both the map's share and gravity's share of the turn, so at 0 neither can move
  // the strand off its normal.
  params.bend = 0.0f;
  Strand strand = grow(0, 0);
  ASSERT_EQ(strand.exists, 1);
  for (int k = 0; k < params.numKnots; k++)
    expectVector(strand.knots[static_cast<size_t>(k)], strand.knots[0] + Vector(1.0f, 0.0f, 0.0f) * static_cast<float>(k));

  // Two knots: one segment of the full length along normalise(D0 + delta), with
  // delta = bend ((Dir - N) + G / (K - 1)) = 0.5 (0, 0, -2).
  params.directionMap = nullptr;
  params.numKnots = 2;
  params.bend = 0.5f;
  strand = grow(0, 0);
  ASSERT_EQ(strand.exists, 1);
  // The delta is (0, 0, -1), which added to the initial direction (1, 0, 0) gives (1, 0, -1);
  // normalising it keeps the segment at the full length 4.
  expectVector(strand.knots[1] - strand.knots[0], KUtils::normalize(Vector(1.0f, 0.0f, -1.0f)) * 4.0f);

  // More knots droop further, each segment still length / (K - 1).
  params.numKnots = 6;
  params.bend = 1.0f;
  strand = grow(0, 0);
  ASSERT_EQ(strand.exists, 1);
  for (int k = 1; k < params.numKnots; k++) {
    const Vector segment = strand.knots[static_cast<size_t>(k)] - strand.knots[static_cast<size_t>(k - 1)];
    // Six knots make five segments of 4 / 5 = 0.8 each.
    EXPECT_NEAR(segment.length(), 0.8f, 1e-5f);
    EXPECT_LT(segment.z, 0.0f);
    // The first segment has none before it to compare with; each later one must point further down
    // than the last.
    if (k > 1) {
      EXPECT_LT(segment.z, (strand.knots[static_cast<size_t>(k - 1)] - strand.knots[static_cast<size_t>(k - 2)]).z);
    }
  }
}

TEST_F(Strands, TheDensityMapThinsTheSlots) {
  const int n = 2000;
  EXPECT_EQ(countStrands(n), n);
  ConstantMap none(AColor(0.0f, 0.0f, 0.0f)), half(AColor(0.5f, 0.5f, 0.5f)), full(AColor(1.0f, 1.0f, 1.0f)),
      more(AColor(3.0f, 3.0f, 3.0f));
  params.densityMap = &none;
  EXPECT_EQ(countStrands(n), 0);
  params.densityMap = &full;
  EXPECT_EQ(countStrands(n), n);
  params.densityMap = &more;
  EXPECT_EQ(countStrands(n), n);
  params.densityMap = &half;
  const int kept = countStrands(n);
  // Half of 2000 slots is 1000 with a standard deviation of about 22, so the limits 900 and 1100
  // leave more than four deviations on either side.
  EXPECT_GT(kept, n * 45 / 100);
  EXPECT_LT(kept, n * 55 / 100);
}

// Mean angle off the normal of many strands' first segments.
TEST_F(Strands, DirectionVariationTiltsStrandsAndMayPassOne) {
  // Reads params by reference, so each call measures the variation set just before it, over the
  // same 500 indexes.
  auto meanTilt = [&] {
    double sum = 0.0;
    for (int i = 0; i < 500; i++) {
      const Strand strand = grow(1, i);
      const Vector first = KUtils::normalize(strand.knots[1] - strand.knots[0]);
      // Rounding can lift the z of a unit vector just above 1, where acos would return NaN and
      // spoil the whole sum.
      sum += std::acos(std::min(1.0f, first.z));
    }
    return sum / 500.0;
  };
  EXPECT_NEAR(meanTilt(), 0.0, 1e-3);
  params.directionVar = 0.5f;
  const double small = meanTilt();
  params.directionVar = 3.0f;
  const double large = meanTilt();
  EXPECT_GT(small, 0.05);
  EXPECT_GT(large, 2.0 * small);
}

TEST_F(Strands, LengthAndThicknessVaryWithinTheirShare) {
  params.lengthVar = 0.5f;
  params.thicknessVar = 0.25f;
  float shortest = 1e9f, longest = 0.0f;
  for (int i = 0; i < 300; i++) {
    const Strand strand = grow(0, i);
    ASSERT_EQ(strand.exists, 1);
    float total = 0.0f;
    // The summed segments give the strand's own length, which variation 0.5 keeps between 4 x (1 -
    // 0.5) = 2 and 4. The radius likewise stays between 0.1 x (1 - 0.25) = 0.075 and 0.1.
    for (size_t k = 1; k < strand.knots.size(); k++) total += (strand.knots[k] - strand.knots[k - 1]).length();
    shortest = std::min(shortest, total);
    longest = std::max(longest, total);
    const float radius = strand.s[0].length();
    EXPECT_GE(radius, 0.075f - 1e-6f);
    EXPECT_LE(radius, 0.1f + 1e-6f);
    EXPECT_NEAR(strand.t[0].length(), radius, 1e-6f);
  }
  EXPECT_GE(shortest, 2.0f - 1e-4f);
  EXPECT_LE(longest, 4.0f + 1e-4f);
  // Some of the 300 strands must come near each end of the range, so a variation that covers too
  // little of it fails as well.
  EXPECT_LT(shortest, 2.2f);
  EXPECT_GT(longest, 3.8f);
}

// The radius vectors are perpendicular to the strand at every knot, as long as the thickness,
// and s x t points along the strand.
TEST_F(Strands, RadiusVectorsSpanTheCrossSection) {
  params.gravity = Vector(0.0f, 0.0f, -3.0f);
  params.directionVar = 0.4f;
  for (int i = 0; i < 20; i++) {
    const Strand strand = grow(0, i);
    ASSERT_EQ(strand.exists, 1);
    const int k = params.numKnots;
    for (int j = 0; j < k; j++) {
      const size_t at = static_cast<size_t>(j);
      // The direction at an inner knot runs from the knot before to the knot after; the two end
      // knots have one neighbour and use their only segment.
      const Vector along = j == 0 ? strand.knots[1] - strand.knots[0]
                           : j == k - 1 ? strand.knots[at] - strand.knots[at - 1]
                                        : strand.knots[at + 1] - strand.knots[at - 1];
      EXPECT_NEAR(strand.s[at] * along, 0.0f, 1e-5f);
      EXPECT_NEAR(strand.t[at] * along, 0.0f, 1e-5f);
      EXPECT_NEAR(strand.s[at].length(), 0.1f, 1e-6f);
      EXPECT_NEAR(strand.t[at].length(), 0.1f, 1e-6f);
      // Here ^ is the cross product and * between vectors the dot product; a positive result fixes
      // the handedness of s and t.
      EXPECT_GT((strand.s[at] ^ strand.t[at]) * along, 0.0f);
    }
  }
}

TEST_F(Strands, KnotsAloneEqualTheKnotsOfAFullRequest) {
  params.directionVar = 0.5f;
  params.lengthVar = 0.5f;
  params.gravity = Vector(0.0f, 0.0f, -3.0f);
  for (int i = 0; i < 10; i++) {
    // Leaving out the radii must not shift the random draws, or the same index would give other
    // knots.
    const Strand full = grow(4, i), knotsOnly = grow(4, i, false);
    EXPECT_EQ(full.exists, knotsOnly.exists);
    EXPECT_TRUE(sameBits(full.knots, knotsOnly.knots));
  }
}

TEST_F(Strands, DegenerateCasesGrowNothing) {
  struct Case {
    const char *name;
    void (*change)(StrandParams &, Vector *corners, Vector *normals);
  };
  const Case cases[] = {
      {"first two corners coincide", [](StrandParams &, Vector *c, Vector *) { c[1] = c[0]; }},
      {"zero normal", [](StrandParams &, Vector *, Vector *n) { n[0] = n[1] = n[2] = Vector(0.0f, 0.0f, 0.0f); }},
      {"radius below 1e-6", [](StrandParams &p, Vector *, Vector *) { p.thickness = 1e-7f; }},
      {"length below 1e-12", [](StrandParams &p, Vector *, Vector *) { p.length = 0.0f; }},
      {"one knot", [](StrandParams &p, Vector *, Vector *) { p.numKnots = 1; }},
      // The first knot's direction (0, 0, 1) plus the turn (0, 0, -1).
      {"the turn cancels the direction", [](StrandParams &p, Vector *, Vector *) {
         // Two knots make the divisor K - 1 equal to 1, and bend is 1, so all of gravity enters
         // one turn and the sum is a zero vector that cannot be normalised.
         p.gravity = Vector(0.0f, 0.0f, -1.0f);
         p.numKnots = 2;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // SetUp resets the parameters but not the corners and normals, so these are saved here and
    // copied back after the case.
    Vector savedCorners[3] = {corners[0], corners[1], corners[2]};
    Vector savedNormals[3] = {normals[0], normals[1], normals[2]};
    c.change(params, corners, normals);
    for (int i = 0; i < 20; i++) EXPECT_EQ(grow(0, i).exists, 0) << i;
    std::copy(savedCorners, savedCorners + 3, corners);
    std::copy(savedNormals, savedNormals + 3, normals);
  }
}

}  // namespace
