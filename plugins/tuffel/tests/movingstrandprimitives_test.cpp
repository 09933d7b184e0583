#include "movingstrandprimitives.h"

#include "staticstrandprimitives.h"
#include "strandtestsupport.h"

#include "raycast/rayserver.h"
#include "sobrane/defaultdynamicgeometrymanager.h"
#include "sobrane/hitreceiver.h"
#include "sobrane/raycastrecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using KUtils::MovingBox;
using KUtils::RaycastRecord;
using KUtils::Vector;

void expectVector(const Vector &got, const Vector &want, float tolerance = 1e-5f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

RaycastRecord query(const Vector &origin, const Vector &direction, float time, double start = 0.0,
                    double end = 1e30) {
  RaycastRecord rc = {};
  rc.setRay(origin, direction);
  rc.tMin = rc.segmentStart = start;
  rc.tMax = rc.segmentEnd = end;
  rc.hit.distance = KUtils::kNoHitDistance;
  rc.time = time;
  return rc;
}

// One moving strand laid by hand over [0, 1]: from (tau, 0, 0) up to (tau, 0, 1) at time tau,
// radius 0.125 (s along x, t along y), so that seen from -y its ribbon spans x in
// [tau - 0.125, tau + 0.125], the +w edge on the low side.
class OneMovingSegment : public ::testing::Test {
protected:
  PrimitiveHost host{2, 72};
  Vector record[12] = {{0, 0, 0},      {0, 0, 1},      {0.125f, 0, 0}, {0.125f, 0, 0}, {0, 0.125f, 0}, {0, 0.125f, 0},
                       {1, 0, 0},      {1, 0, 0},      {0, 0, 0},      {0, 0, 0},      {0, 0, 0},      {0, 0, 0}};
  MovingStrand strand;
  MovingStrandSegment segment;

  void SetUp() override {
    strand.geometry = &host;
    strand.time0 = 0.0f;
    strand.time1 = 1.0f;
    strand.basePositions = record;
    strand.baseS = record + 2;
    strand.baseT = record + 4;
    strand.velocityPositions = record + 6;
    strand.velocityS = record + 8;
    strand.velocityT = record + 10;
    strand.firstId = 70;
    segment.owner = &strand;
    segment.id = 70;
  }
};

TEST_F(OneMovingSegment, RaysHitTheStrandWhereItIsAtTheirTime) {
  struct Case {
    float time, x;
    int hit;
    float u;
  } cases[] = {{0.5f, 0.5f, 1, 0.0f},    {0.0f, 0.0625f, 1, -0.5f}, {1.0f, 1.0f, 1, 0.0f},
               {0.5f, 0.0f, 0, 0.0f},    {1.01f, 1.0f, 0, 0.0f},    {-0.01f, 0.0f, 0, 0.0f},
               {0.5f, 0.375f, 1, 1.0f},  // exactly on the +w edge
               {0.5f, 0.625f, 1, -1.0f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.time << " " << c.x);
    RaycastRecord rc = query(Vector(c.x, -5.0f, 0.25f), Vector(0.0f, 1.0f, 0.0f), c.time);
    ASSERT_EQ(segment.intersect(&rc), c.hit);
    if (!c.hit) continue;
    EXPECT_NEAR(rc.hit.bary[0], c.u, 1e-5f);
    EXPECT_NEAR(rc.hit.bary[1], 0.25f, 1e-5f);
    EXPECT_EQ(rc.hit.id, 70);
    // The ribbon's distance, and beside it the depth of the round strand, by which the hit's
    // record moves it toward the origin: the radius on the centre line, nothing at the edges.
    EXPECT_NEAR(rc.hit.distance, 5.0, 1e-5);
    EXPECT_NEAR(rc.hit.bary[2], 0.125 * std::sqrt(1.0 - c.u * c.u), 1e-5);
    expectVector(rc.hit.extra[0], Vector(-0.125f, 0.0f, 0.0f));
  }
}

TEST_F(OneMovingSegment, AStillStrandHitsLikeAStaticOneButForEdgesSelfHitsAndDepth) {
  for (int k = 6; k < 12; k++) record[k] = Vector(0.0f, 0.0f, 0.0f);
  StaticStrand still;
  still.geometry = &host;
  still.positions = record;
  still.s = record + 2;
  still.t = record + 4;
  still.firstId = 70;
  StaticStrandSegment stillSegment;
  stillSegment.owner = &still;
  stillSegment.id = 70;
  for (float x : {0.05f, -0.1f, 0.0f}) {
    for (float time : {0.0f, 0.3f, 1.0f}) {
      RaycastRecord moving = query(Vector(x, -5.0f, 0.6f), Vector(0.0f, 2.0f, 0.0f), time);
      RaycastRecord fixed = moving;
      ASSERT_EQ(segment.intersect(&moving), 1);
      ASSERT_EQ(stillSegment.intersect(&fixed), 1);
      EXPECT_NEAR(moving.hit.bary[0], fixed.hit.bary[0], 1e-6f);
      EXPECT_NEAR(moving.hit.bary[1], fixed.hit.bary[1], 1e-6f);
      const double u = fixed.hit.bary[0];
      EXPECT_NEAR(moving.hit.distance, fixed.hit.distance, 1e-6);
      // In units of the direction, which is 2 long here.
      EXPECT_NEAR(moving.hit.bary[2], 0.125 * std::sqrt(1.0 - u * u) / 2.0, 1e-6);
      Vector movingNormal, fixedNormal;
      expectVector(*segment.getNormal(&movingNormal, &moving), *stillSegment.getNormal(&fixedNormal, &fixed));
    }
  }
  // On the ribbon's edge the moving segment hits and the static one misses.
  RaycastRecord moving = query(Vector(-0.125f, -5.0f, 0.25f), Vector(0.0f, 1.0f, 0.0f), 0.5f);
  RaycastRecord fixed = moving;
  EXPECT_EQ(segment.intersect(&moving), 1);
  EXPECT_EQ(stillSegment.intersect(&fixed), 0);
  // A ray that starts on the segment never hits it, however far away.
  moving = query(Vector(0.0f, -5.0f, 0.25f), Vector(0.0f, 1.0f, 0.0f), 0.5f, 1.0);
  moving.skipId = 70;
  moving.skipOwner = &strand;
  EXPECT_EQ(segment.intersect(&moving), 0);
}

TEST_F(OneMovingSegment, MovingBoxesBoundTheSegmentOverItsInterval) {
  MovingBox box;
  segment.getBBox(box);
  EXPECT_EQ(box.t0, 0.0f);
  EXPECT_EQ(box.t1, 1.0f);
  expectVector(box.box[0].pmin, Vector(-0.125f, -0.125f, 0.0f));
  expectVector(box.box[0].pmax, Vector(0.125f, 0.125f, 1.0f));
  expectVector(box.box[1].pmin, Vector(1.0f, 0.0f, 0.0f));
  expectVector(box.box[1].pmax, Vector(1.0f, 0.0f, 0.0f));
  // A cut by velocity (code 4 to 6) sorts the edges by their velocities alone: both of this
  // segment's lie at x velocity 1, so a cut at 2 leaves everything below it.
  MovingBox left, right;
  segment.splitBox(4, 2.0f, left, right);
  EXPECT_EQ(left.box[1].pmax.x, 2.0f);
  expectVector(left.box[0].pmax, Vector(0.125f, 0.125f, 1.0f));
  EXPECT_EQ(right.box[1].pmin.x, 2.0f);
  EXPECT_EQ(right.box[0].pmin.x, 1e20f);
  EXPECT_EQ(right.box[1].pmax.x, -1e20f);
  // A cut by base z halves the segment and leaves the velocity box whole on both sides.
  segment.splitBox(2, 0.5f, left, right);
  EXPECT_EQ(left.box[0].pmax.z, 0.5f);
  EXPECT_EQ(right.box[0].pmin.z, 0.5f);
  EXPECT_EQ(left.t0, 0.0f);
  EXPECT_EQ(right.t1, 1.0f);
  expectVector(right.box[1].pmin, Vector(1.0f, 0.0f, 0.0f));
}

// A face of the fur test mesh that moves by (1, 0, 0) between its samples at 0.25 and 0.75.
class MovingFaceStrands : public ::testing::Test {
protected:
  PrimitiveHost host{4, 72};
  ListCollector collector;
  MovingFaceStrands() {
    Vector corners0[3], corners1[3], normals[3];
    host.source.corners(0, corners0);
    for (int c = 0; c < 3; c++) {
      corners1[c] = corners0[c] + Vector(1.0f, 0.0f, 0.0f);
      normals[c] = Vector(0.0f, 0.0f, 1.0f);
    }
    face.setup(6, corners0, corners1, normals, normals, 0.25f, 0.75f, &host, 0);
  }
  MovingStrandFace face;
};

TEST_F(MovingFaceStrands, StrandsKeepBasesAtTimeZeroAndVelocitiesPerUnitTime) {
  const int first = collector.nextId;
  const int bytes = face.compile(&collector, 0);
  int made = 0;
  for (MovingStrand *strand = face.strandsHead; strand; strand = strand->next) {
    made++;
    const int slot = strand->id - first;
    Vector knots0[4], s0[4], t0[4];
    host.strandGenerator().generateStrand(0, slot, face.corners0, face.normals0, knots0, s0, t0);
    EXPECT_EQ(strand->time0, 0.25f);
    EXPECT_EQ(strand->time1, 0.75f);
    for (int j = 0; j < 4; j++) {
      expectVector(strand->velocityPositions[j], Vector(2.0f, 0.0f, 0.0f));
      expectVector(strand->basePositions[j], knots0[j] - Vector(0.5f, 0.0f, 0.0f));
      expectVector(strand->velocityS[j], Vector(0.0f, 0.0f, 0.0f));
      expectVector(strand->baseS[j], s0[j]);
      expectVector(strand->baseT[j], t0[j]);
    }
  }
  EXPECT_EQ(made, 6);
  EXPECT_EQ(collector.nextId, first + 6);
  EXPECT_EQ(bytes, 6 * (64 + 72 * 4));

  // The face's box holds every knot at every time of the interval.
  MovingBox box;
  face.getBBox(box);
  EXPECT_EQ(box.t0, 0.25f);
  EXPECT_EQ(box.t1, 0.75f);
  for (float time : {0.25f, 0.5f, 0.75f}) {
    const KUtils::Box at = box.at(time);
    for (MovingStrand *strand = face.strandsHead; strand; strand = strand->next)
      for (int j = 0; j < 4; j++) {
        const Vector p = strand->basePositions[j] + strand->velocityPositions[j] * time;
        for (int axis = 0; axis < 3; axis++) {
          EXPECT_GE(p[axis], at.pmin[axis] - 1e-5f);
          EXPECT_LE(p[axis], at.pmax[axis] + 1e-5f);
        }
      }
  }
  EXPECT_EQ(face.releaseCompiled(&collector, 0), bytes);
  EXPECT_EQ(face.strandsHead, nullptr);

  Vector corners[3];
  face.interpolateFaceCorners(0.5f, corners);
  expectVector(corners[1], face.corners0[1] + Vector(0.5f, 0.0f, 0.0f));
}

// The tree finds a strand's segments by the strand's box when it takes the strand out, so the
// strand's knot record must still hold then.
TEST_F(MovingFaceStrands, StrandsLeaveTheTreeWithTheBoxesTheyCameWith) {
  BoxKeepingCollector<MovingBox> tree;
  face.compile(&tree, 0);
  ASSERT_EQ(tree.added.size(), 6u);
  face.releaseCompiled(&tree, 0);
  EXPECT_EQ(tree.released.size(), 6u);
  EXPECT_EQ(tree.changedBoxes, 0);
}

TEST_F(MovingFaceStrands, ASlotMissingAtEitherSampleYieldsNothing) {
  // A second sample whose corners coincide grows no strand.
  for (Vector &c : face.corners1) c = Vector(0.0f, 0.0f, 0.0f);
  EXPECT_EQ(face.compile(&collector, 0), 0);
  EXPECT_EQ(face.strandsHead, nullptr);
  MovingBox box;
  face.getBBox(box);
  EXPECT_EQ(box.box[0].pmin.x, 1e20f);
  EXPECT_EQ(box.box[1].pmax.x, -1e20f);
}

TEST_F(MovingFaceStrands, RaysThroughTheMotionBlurTreeHitStrandsAtTheirTime) {
  PrimitiveHost numbered{4, 72, 1000};
  Vector normals[3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  MovingStrandFace served, reference;
  served.setup(30, face.corners0, face.corners1, normals, normals, 0.25f, 0.75f, &numbered, 1000);
  reference.setup(30, face.corners0, face.corners1, normals, normals, 0.25f, 0.75f, &numbered, 1000);
  served.getBBox(numbered.movingBounds);

  KUtils::DefaultDynamicGeometryManager manager(1);
  std::unique_ptr<KUtils::RayServerInterface> server(newRayServer());
  server->addMovingGenerator(&served, &numbered, 1000);
  server->build(1, &manager, nullptr, nullptr);

  ListCollector all;
  reference.compile(&all, 0);
  std::vector<MovingStrand *> strands;
  for (MovingStrand *s = reference.strandsHead; s; s = s->next) strands.push_back(s);
  for (MovingStrand *s : strands) s->compile(&all, 0);

  class Closest : public KUtils::HitReceiver {
  public:
    KUtils::HitState hit = {};
    int report(RaycastRecord &rc, int isHit, int) override {
      if (isHit) hit = rc.hit;
      return 0;
    }
  };
  int hits = 0;
  for (int i = 0; i < 300; i++) {
    const float time = 0.25f + 0.5f * static_cast<float>(i % 3) / 2.0f;
    const Vector origin(0.2f + 2.6f * static_cast<float>(i % 50) / 49.0f, -5.0f, 0.2f + 0.3f * static_cast<float>(i / 100));
    RaycastRecord rc = query(origin, Vector(0.0f, 1.0f, 0.0f), time, 0.0, 1e9);
    Closest receiver;
    const int found = server->intersect(rc, 0, &receiver, 0.0);
    // Each segment on its own: the tree finds the nearest of them.
    double nearest = KUtils::kNoHitDistance;
    for (KUtils::GeometryGenerator *p : all.added) {
      RaycastRecord one = query(origin, Vector(0.0f, 1.0f, 0.0f), time, 0.0, 1e9);
      if (p->getType() == kMovingStrandSegmentType && p->intersect(&one)) nearest = std::min(nearest, one.hit.distance);
    }
    ASSERT_EQ(found != 0, nearest < KUtils::kNoHitDistance) << i;
    if (!found) continue;
    hits++;
    EXPECT_EQ(receiver.hit.primitive->getType(), kMovingStrandSegmentType);
    EXPECT_NEAR(receiver.hit.distance, nearest, 1e-5);
  }
  EXPECT_GT(hits, 0);
  EXPECT_EQ(manager.compileCount(&served), 1);
  for (MovingStrand *s : strands) s->collapse(nullptr, 0, &all);
  reference.releaseCompiled(&all, 0);
  server->freeAll();
}

}  // namespace
