#include "staticstrandprimitives.h"

#include "strandtestsupport.h"

#include "host/mtl.h"
#include "sobrane/defaultdynamicgeometrymanager.h"
#include "sobrane/hitreceiver.h"
#include "sobrane/raycastrecord.h"

#include "raycast/rayserver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using KUtils::Box;
using KUtils::RaycastRecord;
using KUtils::Vector;

void expectVector(const Vector &got, const Vector &want, float tolerance = 1e-5f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

RaycastRecord query(const Vector &origin, const Vector &direction, double start = 0.0, double end = 1e30) {
  RaycastRecord rc = {};
  rc.setRay(origin, direction);
  rc.tMin = rc.segmentStart = start;
  rc.tMax = rc.segmentEnd = end;
  rc.hit.distance = KUtils::kNoHitDistance;
  return rc;
}

// One strand laid by hand: from (0, 0, 0) up to (0, 0, 1) with radius 0.1 at both knots, s along
// x and t along y. Seen from -y its ribbon spans x in [-0.1, 0.1]; the +w edge is at x = -0.1
// (w = (s x t) x d), and the diagonal A+ B- runs from (-0.1, 0, 0) to (0.1, 0, 1).
class OneSegment : public ::testing::Test {
protected:
  PrimitiveHost host{2};
  Vector record[6] = {{0, 0, 0}, {0, 0, 1}, {0.1f, 0, 0}, {0.1f, 0, 0}, {0, 0.1f, 0}, {0, 0.1f, 0}};
  StaticStrand strand;
  StaticStrandSegment segment;

  void SetUp() override {
    strand.geometry = &host;
    strand.positions = record;
    strand.s = record + 2;
    strand.t = record + 4;
    strand.firstId = 40;
    segment.owner = &strand;
    segment.id = 40;
  }
};

TEST_F(OneSegment, ARayAcrossTheRibbonHitsWhereThePlaneFacingItLies) {
  struct Case {
    float x, z;  // where the ray crosses the strand's plane
    float dirLength;
    int hit;
    float u, v;
  } cases[] = {
      {0.05f, 0.5f, 1.0f, 1, -0.5f, 0.5f},   {-0.05f, 0.75f, 1.0f, 1, 0.5f, 0.75f},
      {0.0f, 0.25f, 1.0f, 1, 0.0f, 0.25f},   {0.02f, 0.6f, 2.0f, 1, -0.2f, 0.6f},
      {0.15f, 0.5f, 1.0f, 0, 0.0f, 0.0f},    {0.0f, 1.2f, 1.0f, 0, 0.0f, 0.0f},
      {0.0f, 0.5f, 1.0f, 0, 0.0f, 0.0f},  // on the diagonal
      {0.1f, 0.5f, 1.0f, 0, 0.0f, 0.0f},  // on the -w edge
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.z << " " << c.dirLength);
    RaycastRecord rc = query(Vector(c.x, -5.0f, c.z), Vector(0.0f, c.dirLength, 0.0f));
    ASSERT_EQ(segment.intersect(&rc), c.hit);
    if (!c.hit) {
      EXPECT_EQ(rc.hit.primitive, nullptr);
      EXPECT_EQ(rc.hit.distance, KUtils::kNoHitDistance);
      continue;
    }
    // The distance is in units of the direction: 5 along a unit direction.
    EXPECT_NEAR(rc.hit.distance, 5.0 / c.dirLength, 1e-6);
    EXPECT_EQ(rc.hit.primitive, &segment);
    EXPECT_EQ(rc.hit.id, 40);
    EXPECT_NEAR(rc.hit.bary[0], c.u, 1e-5f);
    EXPECT_NEAR(rc.hit.bary[1], c.v, 1e-5f);
    EXPECT_EQ(rc.hit.bary[2], 0.0f);
    expectVector(rc.hit.extra[0], Vector(-0.1f, 0.0f, 0.0f));
    expectVector(rc.hit.extra[1], Vector(-0.1f, 0.0f, 0.0f));
  }
}

TEST_F(OneSegment, TheRibbonTurnsToFaceTheRay) {
  // Seen from +x the ribbon spans y instead.
  RaycastRecord rc = query(Vector(5.0f, 0.05f, 0.5f), Vector(-1.0f, 0.0f, 0.0f));
  ASSERT_EQ(segment.intersect(&rc), 1);
  EXPECT_NEAR(rc.hit.distance, 5.0, 1e-6);
  expectVector(rc.hit.extra[0], Vector(0.0f, -0.1f, 0.0f));
  EXPECT_NEAR(rc.hit.bary[0], -0.5f, 1e-5f);
  // A ray along the strand misses.
  rc = query(Vector(0.0f, 0.0f, -5.0f), Vector(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(segment.intersect(&rc), 0);
}

TEST_F(OneSegment, OnlyCrossingsStrictlyInsideTheIntervalAndBeforeTheBestHitCount) {
  const Vector origin(0.05f, -5.0f, 0.5f), direction(0.0f, 1.0f, 0.0f);
  struct Case {
    double start, end, best;
    int hit;
  } cases[] = {{0.0, 10.0, 1e18, 1}, {10.0, 0.0, 1e18, 1}, {0.0, 5.0, 1e18, 0},
               {5.0, 9.0, 1e18, 0},  {0.0, 4.9, 1e18, 0},  {0.0, 10.0, 5.0, 0}};
  for (const Case &c : cases) {
    RaycastRecord rc = query(origin, direction, 0.0, 10.0);
    rc.segmentStart = c.start;
    rc.segmentEnd = c.end;
    rc.hit.distance = c.best;
    EXPECT_EQ(segment.intersect(&rc), c.hit) << c.start << " " << c.end << " " << c.best;
  }
}

TEST_F(OneSegment, ARayLeavingTheSegmentSkipsItOnlyNearItsStart) {
  const Vector origin(0.05f, -5.0f, 0.5f), direction(0.0f, 1.0f, 0.0f);
  struct Case {
    double start;
    int skipId;
    int hit;
  } cases[] = {{4.99995, 40, 0}, {4.99, 40, 1}, {4.99995, 41, 1}};
  for (const Case &c : cases) {
    RaycastRecord rc = query(origin, direction, c.start, 10.0);
    rc.skipId = c.skipId;
    rc.skipOwner = &strand;
    EXPECT_EQ(segment.intersect(&rc), c.hit) << c.start << " " << c.skipId;
  }
}

TEST_F(OneSegment, AZeroRadiusAtTheTipStoresTheRootWidthTwice) {
  record[3] = record[5] = Vector(0.0f, 0.0f, 0.0f);
  RaycastRecord rc = query(Vector(0.01f, -5.0f, 0.25f), Vector(0.0f, 1.0f, 0.0f));
  ASSERT_EQ(segment.intersect(&rc), 1);
  expectVector(rc.hit.extra[0], Vector(-0.1f, 0.0f, 0.0f));
  expectVector(rc.hit.extra[1], Vector(-0.1f, 0.0f, 0.0f));
}

TEST_F(OneSegment, NormalsAreThoseOfARoundStrand) {
  const Vector facing(0.0f, -1.0f, 0.0f), width(-1.0f, 0.0f, 0.0f);
  for (float x : {0.05f, -0.05f, 0.0999f}) {
    RaycastRecord rc = query(Vector(x, -5.0f, 0.75f), Vector(0.0f, 1.0f, 0.0f));
    ASSERT_EQ(segment.intersect(&rc), 1);
    const float u = rc.hit.bary[0];
    Vector normal;
    host.parameters.flatNormals = 1;
    expectVector(*segment.getGNormal(&normal, &rc), facing);
    host.parameters.flatNormals = 0;
    expectVector(*segment.getNormal(&normal, &rc), facing * std::sqrt(1.0f - u * u) + width * u, 1e-4f);
    // The levels above ask the hit segment.
    Vector fromStrand;
    expectVector(*strand.getNormal(&fromStrand, &rc), normal, 0.0f);
  }
}

TEST_F(OneSegment, BoxesHoldTheCrossSectionAndSplitsCutItsLongEdges) {
  Box box;
  segment.getBBox(box);
  expectVector(box.pmin, Vector(-0.1f, -0.1f, 0.0f));
  expectVector(box.pmax, Vector(0.1f, 0.1f, 1.0f));
  Box left, right;
  segment.splitBox(2, 0.25f, left, right);
  expectVector(left.pmin, Vector(-0.1f, -0.1f, 0.0f));
  expectVector(left.pmax, Vector(0.1f, 0.1f, 0.25f));
  expectVector(right.pmin, Vector(-0.1f, -0.1f, 0.25f));
  expectVector(right.pmax, Vector(0.1f, 0.1f, 1.0f));
  // A plane beside the segment leaves the far half empty but for its bound on the axis.
  segment.splitBox(0, 3.0f, left, right);
  EXPECT_EQ(right.pmin.x, 3.0f);
  EXPECT_EQ(right.pmax.x, -1e20f);
  EXPECT_EQ(right.pmin.y, 1e20f);
  EXPECT_EQ(left.pmax.x, 3.0f);
  // The strand's box holds the square cross-section at every knot.
  strand.getBBox(box);
  expectVector(box.pmin, Vector(-0.1f, -0.1f, 0.0f));
  expectVector(box.pmax, Vector(0.1f, 0.1f, 1.0f));
}

// A face of the fur test mesh grown with several strand slots.
class FaceStrands : public ::testing::Test {
protected:
  PrimitiveHost host{4};
  ListCollector collector;
  StaticStrandFace face;

  void setUp(int count, int faceId = 0) {
    Vector corners[3], normals[3];
    host.source.corners(0, corners);
    for (Vector &n : normals) n = Vector(0.0f, 0.0f, 1.0f);
    face.setup(count, corners, normals, &host, faceId);
  }

  std::vector<StaticStrand *> strands() const {
    std::vector<StaticStrand *> out;
    for (StaticStrand *s = face.strandsHead; s; s = s->next) out.push_back(s);
    return out;
  }
};

class HalfDensity : public Texmap {
public:
  AColor EvalColor(ShadeContext &) override { return AColor(0.5f, 0.5f, 0.5f, 1.0f); }
};

TEST_F(FaceStrands, CompileMakesOneStrandPerGrownSlotWithItsSlotsId) {
  HalfDensity density;
  host.parameters.densityMap = &density;
  setUp(24);
  const int first = collector.nextId;
  const int bytes = face.compile(&collector, 0);
  EXPECT_EQ(collector.nextId, first + 24);
  EXPECT_EQ(face.firstId, first);
  std::vector<int> grown;
  for (int i = 0; i < 24; i++) {
    Vector knots[4], s[4], t[4];
    if (host.strandGenerator().generateStrand(0, i, face.corners, face.normals, knots, s, t)) grown.push_back(i);
  }
  ASSERT_GT(grown.size(), 0u);
  ASSERT_LT(grown.size(), 24u);  // some slots are thinned out, leaving gaps in the ids
  const std::vector<StaticStrand *> made = strands();
  ASSERT_EQ(made.size(), grown.size());
  EXPECT_EQ(bytes, static_cast<int>(grown.size()) * (44 + 36 * 4));
  // Newest first: the list runs from the last slot back.
  for (size_t k = 0; k < made.size(); k++) {
    const int slot = grown[grown.size() - 1 - k];
    EXPECT_EQ(made[k]->id, first + slot);
    EXPECT_EQ(made[k]->owner, &face);
    Vector knots[4], s[4], t[4];
    host.strandGenerator().generateStrand(0, slot, face.corners, face.normals, knots, s, t);
    EXPECT_EQ(std::memcmp(made[k]->positions, knots, sizeof knots), 0);
    EXPECT_EQ(std::memcmp(made[k]->s, s, sizeof s), 0);
    EXPECT_EQ(std::memcmp(made[k]->t, t, sizeof t), 0);
  }
  EXPECT_EQ(collector.added.size(), made.size());

  // Released and compiled again: the same ids, no new ones reserved.
  EXPECT_EQ(face.releaseCompiled(&collector, 0), bytes);
  EXPECT_EQ(face.strandsHead, nullptr);
  EXPECT_TRUE(collector.added.empty());
  EXPECT_EQ(face.compile(&collector, 0), bytes);
  EXPECT_EQ(collector.nextId, first + 24);
  EXPECT_EQ(strands().front()->id, first + grown.back());
  face.releaseCompiled(&collector, 0);
}

TEST_F(FaceStrands, StrandsCompileIntoOneSegmentPerKnotPair) {
  setUp(3);
  face.compile(&collector, 0);
  StaticStrand *strand = face.strandsHead;
  const int first = collector.nextId;
  EXPECT_EQ(strand->compile(&collector, 0), 3 * 16);
  EXPECT_EQ(strand->firstId, first);
  std::vector<int> ids;
  for (StaticStrandSegment *s = strand->segmentsHead; s; s = s->next) ids.push_back(s->id);
  EXPECT_EQ(ids, (std::vector<int>{first + 2, first + 1, first}));
  EXPECT_EQ(strand->collapse(nullptr, 0, &collector), 3 * 16);
  EXPECT_EQ(strand->segmentsHead, nullptr);
  EXPECT_EQ(strand->compile(&collector, 0), 3 * 16);
  EXPECT_EQ(strand->segmentsHead->id, first + 2);
  strand->collapse(nullptr, 0, &collector);
  face.releaseCompiled(&collector, 0);
}

// The tree finds a strand's segments by the strand's box when it takes the strand out, so the
// strand's knot record must still hold then.
TEST_F(FaceStrands, StrandsLeaveTheTreeWithTheBoxesTheyCameWith) {
  setUp(6);
  BoxKeepingCollector<KUtils::Box> tree;
  face.compile(&tree, 0);
  ASSERT_EQ(tree.added.size(), 6u);
  face.releaseCompiled(&tree, 0);
  EXPECT_EQ(tree.released.size(), 6u);
  EXPECT_EQ(tree.changedBoxes, 0);
}

TEST_F(FaceStrands, AFaceWithoutSlotsMakesNothing) {
  setUp(0);
  const int first = collector.nextId;
  EXPECT_EQ(face.compile(&collector, 0), 0);
  EXPECT_EQ(collector.nextId, first);
  EXPECT_TRUE(collector.added.empty());
  Box box;
  face.getBBox(box);
  EXPECT_EQ(box.pmin.x, 1e20f);
  EXPECT_EQ(box.pmax.z, -1e20f);
}

// A face's box holds its strands' round cross-sections (the thickness around every knot); a
// strand's box and split halves hold its segments'.
TEST_F(FaceStrands, BoxesOfEveryLevelHoldWhatTheLevelBelowMakes) {
  setUp(8);
  Box faceBox, faceLeft, faceRight;
  face.getBBox(faceBox);
  face.splitBox(2, 0.5f, faceLeft, faceRight);
  EXPECT_EQ(faceLeft.pmax.z, 0.5f);
  EXPECT_EQ(faceRight.pmin.z, 0.5f);
  face.compile(&collector, 0);
  ASSERT_NE(face.strandsHead, nullptr);
  const auto inside = [](const Box &inner, const Box &outer) {
    for (int axis = 0; axis < 3; axis++) {
      EXPECT_GE(inner.pmin[axis], outer.pmin[axis]);
      EXPECT_LE(inner.pmax[axis], outer.pmax[axis]);
    }
  };
  for (StaticStrand *strand : strands()) {
    for (int j = 0; j < 4; j++) {
      const float r = strand->s[j].length() * 0.9999f;  // the thickness, short of rounding
      Box knot;
      knot += strand->positions[j] - Vector(r, r, r);
      knot += strand->positions[j] + Vector(r, r, r);
      inside(knot, faceBox);
    }
    Box strandBox, left, right;
    strand->getBBox(strandBox);
    strand->splitBox(2, 0.5f, left, right);
    strand->compile(&collector, 0);
    for (StaticStrandSegment *segment = strand->segmentsHead; segment; segment = segment->next) {
      Box segmentBox, segmentLeft, segmentRight;
      segment->getBBox(segmentBox);
      inside(segmentBox, strandBox);
      segment->splitBox(2, 0.5f, segmentLeft, segmentRight);
      if (!segmentLeft.isEmpty()) inside(segmentLeft, left);
      if (!segmentRight.isEmpty()) inside(segmentRight, right);
    }
    strand->collapse(nullptr, 0, &collector);
  }
  face.releaseCompiled(&collector, 0);
}

TEST_F(FaceStrands, TheHitStrandsRootAndPlaceAlongItComeFromItsIds) {
  PrimitiveHost twoKnots{2};
  Vector corners[3], normals[3];
  twoKnots.source.corners(0, corners);
  for (Vector &n : normals) n = Vector(0.0f, 0.0f, 1.0f);
  face.setup(5, corners, normals, &twoKnots, 0);
  face.compile(&collector, 0);
  StaticStrand *strand = face.strandsHead;
  strand->compile(&collector, 0);
  RaycastRecord rc = {};
  rc.hit.primitive = strand->segmentsHead;
  for (float v : {0.0f, 1.0f}) {
    rc.hit.bary[1] = v;
    Vector root;
    float w = -1.0f;
    face.getHitStrandInfo(&root, &rc, w);
    expectVector(root, twoKnots.strandGenerator().getStrandRoot(0, strand->id - face.firstId), 0.0f);
    EXPECT_FLOAT_EQ(w, v * 0.5f);  // 0 at the root, 0.5 at the tip of two knots
  }
  strand->collapse(nullptr, 0, &collector);
  face.releaseCompiled(&collector, 0);
}

// The face primitives reach rays through the ray server: a face compiles only when a ray comes
// near it, and its strands and segments only where rays pass.
TEST(StrandPrimitivesInTheRayServer, FacesCompileOnlyWhenRaysComeNear) {
  // Face ids as a strand geometry gives them: its first face id plus the face index.
  constexpr int kFirstFaceId = 1000;
  PrimitiveHost host{3, 36, kFirstFaceId};
  host.parameters.thickness = 0.02f;
  StaticStrandFace near, far;
  Vector corners[3], normals[3];
  host.source.corners(0, corners);
  for (Vector &n : normals) n = Vector(0.0f, 0.0f, 1.0f);
  near.setup(40, corners, normals, &host, kFirstFaceId);
  // The same face outside the server, compiled whole to check the server's hits against.
  StaticStrandFace reference;
  reference.setup(40, corners, normals, &host, kFirstFaceId);
  for (Vector &c : corners) c += Vector(500.0f, 0.0f, 0.0f);
  far.setup(40, corners, normals, &host, kFirstFaceId + 1);

  for (StaticStrandFace *face : {&near, &far}) {
    Box box;
    face->getBBox(box);
    host.bounds += box;
  }

  KUtils::DefaultDynamicGeometryManager manager(1);
  std::unique_ptr<KUtils::RayServerInterface> server(newRayServer());
  server->addStaticGenerator(&near, &host, kFirstFaceId);
  server->addStaticGenerator(&far, &host, kFirstFaceId + 1);
  server->build(1, &manager, nullptr, nullptr);
  EXPECT_EQ(manager.compileCount(&near), 0);
  EXPECT_EQ(manager.compileCount(&far), 0);

  // Rays across the near face's strands, each checked against every segment of its strands.
  ListCollector all;
  reference.compile(&all, 0);
  std::vector<StaticStrand *> strands;
  for (StaticStrand *s = reference.strandsHead; s; s = s->next) strands.push_back(s);
  for (StaticStrand *s : strands) s->compile(&all, 0);

  class Closest : public KUtils::HitReceiver {
  public:
    KUtils::HitState hit = {};
    int report(RaycastRecord &rc, int isHit, int) override {
      if (isHit) hit = rc.hit;
      return 0;
    }
  };
  int hits = 0;
  for (int i = 0; i < 200; i++) {
    const Vector origin(0.2f + 1.6f * static_cast<float>(i % 20) / 19.0f, -5.0f, 0.1f + 0.04f * static_cast<float>(i / 20));
    RaycastRecord rc = query(origin, Vector(0.0f, 1.0f, 0.0f), 0.0, 1e9);
    Closest receiver;
    const int found = server->intersect(rc, 0, &receiver, 0.0);
    RaycastRecord brute = query(origin, Vector(0.0f, 1.0f, 0.0f), 0.0, 1e9);
    for (KUtils::GeometryGenerator *p : all.added)
      if (p->getType() == kStaticStrandSegmentType) p->intersect(&brute);
    ASSERT_EQ(found != 0, brute.hit.primitive != nullptr) << i;
    if (!found) continue;
    hits++;
    EXPECT_EQ(receiver.hit.primitive->getType(), kStaticStrandSegmentType);
    EXPECT_NEAR(receiver.hit.distance, brute.hit.distance, 1e-5);
    EXPECT_NEAR(receiver.hit.bary[0], brute.hit.bary[0], 1e-5f);
    EXPECT_NEAR(receiver.hit.bary[1], brute.hit.bary[1], 1e-5f);
  }
  EXPECT_GT(hits, 0);
  EXPECT_EQ(manager.compileCount(&near), 1);
  EXPECT_EQ(manager.compileCount(&far), 0);
  for (StaticStrand *s : strands) s->collapse(nullptr, 0, &all);
  reference.releaseCompiled(&all, 0);
  server->freeAll();
}

}  // namespace
