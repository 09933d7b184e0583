/*
 * Runs small scenes through BruteForceRayServer and checks what a caller sees: the order and
 * numbering of reports, which primitives are kept, motion intervals, generator compiling and ids.
 * A test adds geometry, calls build and then casts the ray of downRay, which starts at z = 10 and
 * looks down, so that a triangle at height z is hit at distance 10 - z. The receiver's answer to
 * each hit decides whether the search goes on. The same expectations stand in
 * coreraycaster_test.cpp for CoreRayServer, so the two servers must agree on them.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "coretestscene.h"
#include "sobrane/box.h"
#include "sobrane/bruteforceraycaster.h"
#include "sobrane/hitreceiver.h"
#include "sobrane/raycastrecord.h"

using namespace coretest;

namespace {

// Records every report and answers yes until `stopAfter` hits.
class ListReceiver : public HitReceiver {
public:
  explicit ListReceiver(int stopAfter = 1000) : stopAfter(stopAfter) {}
  struct Report {
    int hit, number;
    double distance;
    int id;
  };
  std::vector<Report> reports;
  int report(RaycastRecord& rc, int hit, int number) override {
    // The values are copied because rc is reused for the next hit. The entry is stored before the
    // size is compared, so a stopAfter of 1 ends the search at the first hit.
    reports.push_back({hit, number, rc.hit.distance, rc.hit.id});
    return hit && static_cast<int>(reports.size()) < stopAfter;
  }

private:
  int stopAfter;
};

// A triangle across the z axis at height z, facing +z.
void addSquareTriangle(RayServerInterface& server, float z, int id) {
  // The z axis passes through the centroid, x = (-1 + 2 - 1) / 3 = 0 and likewise y, so the ray
  // stays well away from the edges.
  const float corners[9] = {-1, -1, z, 2, -1, z, -1, 2, z};
  server.addStaticTriangle(nullptr, id, corners);
}

RaycastRecord downRay() {
  RaycastRecord rc{};
  rc.setRay(Vector(0.0f, 0.0f, 10.0f), Vector(0.0f, 0.0f, -1.0f));
  rc.tMin = 0.0;
  // Far beyond the scenes here, so the segment does not cut off a hit unless a test shortens it.
  rc.tMax = 1e18;
  return rc;
}

}  // namespace

TEST(BruteForceRayServer, ReportsHitsNearestFirstUntilTheReceiverStops) {
  BruteForceRayServer server;
  // Added at heights 1, 3 and 2 so that the order of addition differs from the order of distance:
  // 7, 8 and 9 for the ids 13, 12 and 11.
  addSquareTriangle(server, 1.0f, 11);
  addSquareTriangle(server, 3.0f, 13);
  addSquareTriangle(server, 2.0f, 12);
  server.build(1, nullptr, nullptr, nullptr);

  ListReceiver all;
  RaycastRecord rc = downRay();
  EXPECT_EQ(server.intersect(rc, 0, &all, 0.0), 3);
  ASSERT_EQ(all.reports.size(), 4u);
  EXPECT_EQ(all.reports[0].number, 0);
  EXPECT_DOUBLE_EQ(all.reports[0].distance, 7.0);
  // The numbers run 0, 2, 3: the first hit carries 0, a later one the count of hits including
  // itself. The closing miss repeats 3, which is also what intersect returns.
  EXPECT_EQ(all.reports[1].number, 2);
  EXPECT_EQ(all.reports[1].id, 12);
  EXPECT_EQ(all.reports[2].number, 3);
  EXPECT_EQ(all.reports[2].id, 11);
  EXPECT_EQ(all.reports[3].hit, 0);
  EXPECT_EQ(all.reports[3].number, 3);

  ListReceiver first(1);
  rc = downRay();
  EXPECT_EQ(server.intersect(rc, 0, &first, 0.0), 1);
  EXPECT_EQ(first.reports.size(), 1u);
  EXPECT_EQ(rc.hit.id, 13);
  // A cast counts once, however many hits it reported.
  EXPECT_EQ(server.getRaycastCount(), 2u);
}

TEST(BruteForceRayServer, SkipsTheStartPrimitiveAndAnswersNothingBeforeABuild) {
  BruteForceRayServer server;
  addSquareTriangle(server, 3.0f, 13);
  addSquareTriangle(server, 1.0f, 11);
  ListReceiver receiver;
  RaycastRecord rc = downRay();
  // Before build the receiver is not called at all, not even with the closing miss.
  EXPECT_EQ(server.intersect(rc, 0, &receiver, 0.0), 0);
  EXPECT_TRUE(receiver.reports.empty());

  server.build(1, nullptr, nullptr, nullptr);
  ListReceiver first(1);
  rc = downRay();
  rc.skipId = 13;
  server.intersect(rc, 0, &first, 0.0);
  EXPECT_EQ(rc.hit.id, 11);
  // Nothing ahead of the segment's end: a miss, reported once.
  ListReceiver none;
  rc = downRay();
  // The segment ends at z = 5, above both triangles, whose distances are 7 and 9.
  rc.tMax = 5.0;
  EXPECT_EQ(server.intersect(rc, 0, &none, 0.0), 0);
  ASSERT_EQ(none.reports.size(), 1u);
  EXPECT_EQ(none.reports[0].hit, 0);
}

TEST(BruteForceRayServer, DropsDegenerateTrianglesAndCountsTheFramesPrimitives) {
  BruteForceRayServer server;
  const float collinear[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
  const float infinite[9] = {0, 0, 0, INFINITY, 0, 0, 0, 1, 0};
  server.addStaticTriangle(nullptr, 1, collinear);
  server.addStaticTriangle(nullptr, 2, infinite);
  addSquareTriangle(server, 0.0f, 3);
  const float start[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  server.addMovingTriangle(nullptr, 4, collinear, start, 0.0f, 1.0f);  // degenerate only at its start
  server.addMovingTriangle(nullptr, 5, collinear, collinear, 0.0f, 1.0f);
  Sphere sphere(Vector(0, 0, 0), 1.0f, nullptr);
  server.addOutsideGenerator(&sphere, nullptr, server.newId());
  server.build(1, nullptr, nullptr, nullptr);
  Box box;
  server.getBBox(&box);
  EXPECT_FLOAT_EQ(box.pmin.x, -1.0f);
  EXPECT_FLOAT_EQ(box.pmax.y, 2.0f);
  server.freeFrameData();
  // Triangle 3, moving triangle 4 and the sphere count; 1 and 5 have no area and 2 has an infinite
  // corner. The count outlives freeFrameData, while the ids start again at 1.
  EXPECT_EQ(server.getPrimitiveCount(), 3u);
  EXPECT_EQ(server.newId(), 1);
}

TEST(BruteForceRayServer, HitsAMovingTriangleOnlyWithinItsInterval) {
  BruteForceRayServer server;
  const float start[9] = {-1, -1, 0, 2, -1, 0, -1, 2, 0};
  const float end[9] = {-1, -1, 4, 2, -1, 4, -1, 2, 4};
  server.addMovingTriangle(nullptr, 7, start, end, 0.0f, 0.5f);
  server.build(1, nullptr, nullptr, nullptr);
  struct Case {
    float time;
    int hits;
    double distance;
  };
  // The triangle climbs from z = 0 to 4 in half a unit of time, so at 0.25 it is at z = 2 and the
  // distance is 8; at 0.75 its interval is over.
  for (Case c : {Case{0.0f, 1, 10.0}, Case{0.25f, 1, 8.0}, Case{0.75f, 0, 0.0}}) {
    ListReceiver first(1);
    RaycastRecord rc = downRay();
    rc.time = c.time;
    EXPECT_EQ(server.intersect(rc, 0, &first, 0.0), c.hits) << c.time;
    if (c.hits) {
      EXPECT_NEAR(rc.hit.distance, c.distance, 1e-5) << c.time;
    }
  }
}

namespace {

// Compiles into one sphere, and counts its compiles and releases.
class SphereMaker : public GeometryGenerator {
public:
  Sphere sphere{Vector(0, 0, 0), 1.0f, nullptr};
  int compiles = 0, releases = 0;
  int isGenerator() override { return 1; }
  int compile(GeometryCollector* collector, int threadIndex) override {
    compiles++;
    // Passing this as the owner is what lets the test trace the hit sphere back to its maker.
    collector->add(threadIndex, &sphere, this, collector->newId());
    return 0;
  }
  int releaseCompiled(GeometryCollector*, int) override {
    releases++;
    return 0;
  }
};

}  // namespace

TEST(BruteForceRayServer, CompilesGeneratorsWhenBuiltAndReleasesThemWithTheFrame) {
  BruteForceRayServer server;
  SphereMaker maker;
  server.addStaticGenerator(&maker, nullptr, server.newId());
  server.build(1, nullptr, nullptr, nullptr);
  EXPECT_EQ(maker.compiles, 1);
  ListReceiver first(1);
  RaycastRecord rc = downRay();
  EXPECT_EQ(server.intersect(rc, 0, &first, 0.0), 1);
  // The hit names the compiled sphere and not the generator; its top is at z = 1, hence the
  // distance 9.
  EXPECT_EQ(rc.hit.primitive, &maker.sphere);
  EXPECT_EQ(maker.sphere.owner, &maker);
  EXPECT_DOUBLE_EQ(rc.hit.distance, 9.0);
  server.freeFrameData();
  EXPECT_EQ(maker.releases, 1);
  // Only the sphere counts, not the generator that made it.
  EXPECT_EQ(server.getPrimitiveCount(), 1u);
}

TEST(BruteForceRayServer, HandsOutIdsAsTheRayServerDoes) {
  BruteForceRayServer server;
  EXPECT_EQ(server.newId(), 1);
  // Returns the first id of the block: 2 to 11 are taken, so the next id is 12.
  EXPECT_EQ(server.reserveIds(10), 2);
  EXPECT_EQ(server.newId(), 12);
  server.reserveIds(INT_MAX - 13 - 5);  // the counter is now INT_MAX - 5
  // Ten more ids would pass INT_MAX, so the block starts again at 1 and the next single id is 11.
  EXPECT_EQ(server.reserveIds(10), 1);
  EXPECT_EQ(server.newId(), 11);
  // Setting the parameters also restarts the ids.
  server.setParams({40, 2.0f, 0.0f});
  EXPECT_EQ(server.newId(), 1);
}
