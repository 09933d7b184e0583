/*
 * Checks CoreRayServer in two ways: small scenes with distances worked out by hand, then thousands
 * of random rays compared with a search that tests everything. RandomScene holds the triangles
 * twice, as corners that fill hands to the server and as core triangles that nearest tests itself.
 * Four threads cast the rays, HitList turns the reports into Found values, and after the threads
 * have joined these are compared with allHits. The comparison is exact, so the tie rules written
 * into nearest are part of what the server must keep.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "coretestscene.h"
#include "sobrane/box.h"
#include "sobrane/coreraycaster.h"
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
  // Says no to a miss whatever stopAfter is, and no to the hit that fills the quota, since the
  // report is stored before the size is compared.
  int report(RaycastRecord& rc, int hit, int number) override {
    reports.push_back({hit, number, rc.hit.distance, rc.hit.id});
    return hit && static_cast<int>(reports.size()) < stopAfter;
  }

private:
  int stopAfter;
};

// A triangle across the z axis at height z, facing +z.
void addSquareTriangle(RayServerInterface& server, float z, int id) {
  // Counter-clockwise seen from above, with the centroid on the z axis, so that downRay hits far
  // from the edges.
  const float corners[9] = {-1, -1, z, 2, -1, z, -1, 2, z};
  server.addStaticTriangle(nullptr, id, corners);
}

RaycastRecord downRay() {
  RaycastRecord rc{};
  rc.setRay(Vector(0.0f, 0.0f, 10.0f), Vector(0.0f, 0.0f, -1.0f));
  rc.tMin = 0.0;
  rc.tMax = 1e18;
  return rc;
}

}  // namespace

TEST(CoreRayServer, ReportsHitsNearestFirstUntilTheReceiverStops) {
  CoreRayServer server;
  // Ids 13, 12 and 11 lie at distances 7, 8 and 9, an order that differs from the order of
  // addition.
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
  // The first hit is numbered 0 and the second 2: from the second on, the number is the count of
  // hits so far. The closing miss repeats the total.
  EXPECT_EQ(all.reports[1].number, 2);
  EXPECT_EQ(all.reports[1].id, 12);
  EXPECT_EQ(all.reports[2].number, 3);
  EXPECT_EQ(all.reports[2].id, 11);
  EXPECT_EQ(all.reports[3].hit, 0);
  EXPECT_EQ(all.reports[3].number, 3);

  ListReceiver first(1);
  // rc is made afresh because the first cast wrote its hits into it.
  rc = downRay();
  EXPECT_EQ(server.intersect(rc, 0, &first, 0.0), 1);
  EXPECT_EQ(first.reports.size(), 1u);
  EXPECT_EQ(rc.hit.id, 13);
  EXPECT_EQ(server.getRaycastCount(), 2u);
}

TEST(CoreRayServer, SkipsTheStartPrimitiveAndAnswersNothingBeforeABuild) {
  CoreRayServer server;
  addSquareTriangle(server, 3.0f, 13);
  addSquareTriangle(server, 1.0f, 11);
  ListReceiver receiver;
  RaycastRecord rc = downRay();
  // Without a build there is no report, whereas a miss in a built scene gives exactly one.
  EXPECT_EQ(server.intersect(rc, 0, &receiver, 0.0), 0);
  EXPECT_TRUE(receiver.reports.empty());

  server.build(1, nullptr, nullptr, nullptr);
  ListReceiver first(1);
  rc = downRay();
  // Leaves out the nearest triangle by its id, as for a ray that starts on it, so 11 behind it is
  // found.
  rc.skipId = 13;
  server.intersect(rc, 0, &first, 0.0);
  EXPECT_EQ(rc.hit.id, 11);
  // Nothing ahead of the segment's end: a miss, reported once.
  ListReceiver none;
  rc = downRay();
  // Ends the segment at z = 5, short of both triangles.
  rc.tMax = 5.0;
  EXPECT_EQ(server.intersect(rc, 0, &none, 0.0), 0);
  ASSERT_EQ(none.reports.size(), 1u);
  EXPECT_EQ(none.reports[0].hit, 0);
}

TEST(CoreRayServer, DropsDegenerateTrianglesAndCountsTheFramesPrimitives) {
  CoreRayServer server;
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
  // Kept are triangle 3, moving triangle 4 and the sphere. The count can still be read after the
  // frame data is freed, but the ids begin anew.
  EXPECT_EQ(server.getPrimitiveCount(), 3u);
  EXPECT_EQ(server.newId(), 1);
}

TEST(CoreRayServer, HitsAMovingTriangleOnlyWithinItsInterval) {
  CoreRayServer server;
  const float start[9] = {-1, -1, 0, 2, -1, 0, -1, 2, 0};
  const float end[9] = {-1, -1, 4, 2, -1, 4, -1, 2, 4};
  server.addMovingTriangle(nullptr, 7, start, end, 0.0f, 0.5f);
  server.build(1, nullptr, nullptr, nullptr);
  struct Case {
    float time;
    int hits;
    double distance;
  };
  // Height grows by 8 per unit of time: at 0.25 the triangle is at z = 2, distance 8, and at 0.75
  // it no longer exists.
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
    // The sphere takes its id from the collector while the build is running and gets this
    // generator as its owner.
    collector->add(threadIndex, &sphere, this, collector->newId());
    return 0;
  }
  int releaseCompiled(GeometryCollector*, int) override {
    releases++;
    return 0;
  }
};

}  // namespace

TEST(CoreRayServer, CompilesGeneratorsWhenBuiltAndReleasesThemWithTheFrame) {
  CoreRayServer server;
  SphereMaker maker;
  server.addStaticGenerator(&maker, nullptr, server.newId());
  server.build(1, nullptr, nullptr, nullptr);
  EXPECT_EQ(maker.compiles, 1);
  ListReceiver first(1);
  RaycastRecord rc = downRay();
  EXPECT_EQ(server.intersect(rc, 0, &first, 0.0), 1);
  EXPECT_EQ(rc.hit.primitive, &maker.sphere);
  EXPECT_EQ(maker.sphere.owner, &maker);
  EXPECT_DOUBLE_EQ(rc.hit.distance, 9.0);
  server.freeFrameData();
  EXPECT_EQ(maker.releases, 1);
  // The generator itself is not counted, only what it compiled into.
  EXPECT_EQ(server.getPrimitiveCount(), 1u);
}

TEST(CoreRayServer, HandsOutIdsAsTheRayServerDoes) {
  CoreRayServer server;
  EXPECT_EQ(server.newId(), 1);
  // Takes 2 to 11 and returns the first of them.
  EXPECT_EQ(server.reserveIds(10), 2);
  EXPECT_EQ(server.newId(), 12);
  server.reserveIds(INT_MAX - 13 - 5);  // the counter is now INT_MAX - 5
  // A block that would run past INT_MAX starts again at 1, so ids stay positive but can repeat.
  EXPECT_EQ(server.reserveIds(10), 1);
  EXPECT_EQ(server.newId(), 11);
  server.setParams({40, 2.0f, 0.0f});
  EXPECT_EQ(server.newId(), 1);
}

namespace {

// The part of the plane z = height over [x0, x1] x [y0, y1], or all of it when unbounded (its box
// is then empty, so that every ray must test it). Like the triangle tests it takes a hit strictly
// between the segment's ends, in either order.
class Tile : public GeometryGenerator {
public:
  Tile(float height, float x0, float x1, float y0, float y1, bool bounded)
      : height(height), x0(x0), x1(x1), y0(y0), y1(y1), bounded(bounded) {}
  int intersect(RaycastRecord* rc) override {
    // A parallel ray would divide by zero below.
    if (rc->direction.z == 0.0f) return 0;
    double t = (height - rc->origin.z) / static_cast<double>(rc->direction.z);
    // Written as a negated condition so that a NaN distance is rejected. The strict comparison
    // with the hit so far keeps the earlier primitive on a tie.
    if (!((t - rc->segmentStart) * (t - rc->segmentEnd) < 0.0 && t < rc->hit.distance)) return 0;
    double x = rc->origin.x + t * rc->direction.x, y = rc->origin.y + t * rc->direction.y;
    // The edges belong to the tile; an unbounded tile ignores its extents.
    if (bounded && !(x >= x0 && x <= x1 && y >= y0 && y <= y1)) return 0;
    rc->hit.distance = t;
    rc->hit.primitive = this;
    rc->hit.id = id;
    return 1;
  }
  void getBBox(Box& out) override {
    if (bounded)
      out = Box(Vector(x0, y0, height), Vector(x1, y1, height));
    else
      out.init();
  }

private:
  float height, x0, x1, y0, y1;
  bool bounded;
};

struct Corners {
  // x, y, z of three corners in turn, wrapped in a struct so that they can be copied and kept in
  // vectors.
  float c[9];
};

struct Moving {
  // Corner positions at t0 and at t1.
  Corners start, end;
  float t0, t1;
  int id;
};

struct Found {
  double distance;
  // 0 when nothing was hit, since the scene's ids start at 1.
  int id;
  GeometryGenerator* primitive;  // null for a triangle
  // Compares the distance as a double without tolerance, so the server's hit must match to the
  // last bit.
  bool operator==(const Found&) const = default;
};

// A random scene with exact ties, and the nearest hit found by testing everything in order of
// addition: static triangles by distance, then moving ones where strictly nearer, then the
// primitives, each seeing the hit so far.
class RandomScene {
public:
  std::vector<CoreTriangle> triangles;
  std::vector<CoreMovingTriangle> moving;
  std::vector<GeometryGenerator*> primitives;
  std::vector<Corners> targets;  // triangles that hold a tie, for rays aimed at them

  // One generator makes the scene and later the rays. The standard does not fix what its
  // distributions draw, so a seed may give another scene with another library.
  explicit RandomScene(unsigned seed) : random(seed) {
    std::uniform_real_distribution<float> time(0.0f, 1.0f);
    for (int i = 0; i < 3000; i++) {
      Corners c = randomTriangle();
      addStatic(c);
      // i = 0, 30, 60 and so on: 100 triangles that occur three times, with the copies told apart
      // only by their ids.
      if (i % 30 == 0) {
        // A duplicate right after it and one at the end of the list: the first added wins.
        addStatic(c);
        lateDuplicates.push_back(c);
        targets.push_back(c);
      }
    }
    for (int i = 0; i < 1000; i++) {
      Corners a = randomTriangle(), b = a;
      std::uniform_real_distribution<float> drift(-2.0f, 2.0f);
      for (float& x : b.c) x += drift(random);
      // The times are drawn in either order and sorted by min and max below. Every fiftieth
      // interval has zero length, which the build has to cope with.
      float t0 = time(random), t1 = i % 50 == 0 ? t0 : time(random);
      addMoving(a, b, std::min(t0, t1), std::max(t0, t1));
      if (i % 40 == 0) addMoving(a, b, std::min(t0, t1), std::max(t0, t1));
    }
    for (int i = 0; i < 40; i++) {
      // Standing still over the whole interval and added before its static twin, which wins.
      Corners c = randomTriangle();
      // The interval covers the whole range of ray times drawn by the test, so the tie with the
      // static twin exists for each ray.
      addMoving(c, c, 0.0f, 1.0f);
      lateDuplicates.push_back(c);
      targets.push_back(c);
    }
    // Added last so that the copies have higher ids than the originals and lie far from them in
    // the list.
    for (const Corners& c : lateDuplicates) addStatic(c);
    std::uniform_real_distribution<float> place(-10.0f, 10.0f);
    for (int i = 0; i < 8; i++) {
      spheres.push_back(std::make_unique<Sphere>(Vector(place(random), place(random), place(random)), 1.5f, nullptr));
      primitives.push_back(spheres.back().get());
    }
    spheres.push_back(std::make_unique<Sphere>(Vector(2.0f, 2.0f, 2.0f), 2.0f, nullptr));
    spheres.push_back(std::make_unique<Sphere>(Vector(2.0f, 2.0f, 2.0f), 2.0f, nullptr));  // a tie: the first wins
    // The indices 8 and 9 rely on the loop above having added exactly eight spheres.
    primitives.push_back(spheres[8].get());
    primitives.push_back(spheres[9].get());
    for (int i = 0; i < 6; i++) {
      float x = place(random), y = place(random);
      tiles.push_back(std::make_unique<Tile>(place(random), x, x + 8.0f, y, y + 8.0f, true));
      primitives.push_back(tiles.back().get());
    }
    primitives.push_back(&floor);
    // Numbering goes on after the triangles, because skipId and Found tell primitives of all kinds
    // apart by id alone.
    for (GeometryGenerator* primitive : primitives) primitive->id = ++lastId;
  }

  // Adds each kind in the scene's own order, on which the ties depend. staticCorners[i] belongs to
  // triangles[i] because addStatic appends to both. The server gets pointers to the spheres and
  // tiles, so the scene must outlive it.
  void fill(CoreRayServer& server) {
    for (size_t i = 0; i < triangles.size(); i++)
      server.addStaticTriangle(nullptr, triangles[i].id, staticCorners[i].c);
    for (const Moving& m : movingCorners) server.addMovingTriangle(nullptr, m.id, m.start.c, m.end.c, m.t0, m.t1);
    for (GeometryGenerator* primitive : primitives) server.addOutsideGenerator(primitive, nullptr, primitive->id);
  }

  // Takes rc by value because it overwrites the segment and the hit. Static triangles are settled
  // first, then moving ones, then the primitives against the result.
  Found nearest(RaycastRecord rc) const {
    const double start = rc.tMin, end = std::min(rc.tMax, kNoHitDistance);
    // A segment that runs backwards takes every static hit between its ends; the last one stays.
    const bool backwards = end < start;
    Found best{kNoHitDistance, 0, nullptr};
    double t, u, v;
    // On a forward segment the comparison is strict, so among equal distances the first added
    // stays.
    for (const CoreTriangle& tri : triangles)
      if (tri.id != rc.skipId && hitTriangle(rc, tri.p0, tri.e1, tri.e2, start, end, false, t, u, v) &&
          (!best.id || backwards || t < best.distance))
        best = {t, tri.id, nullptr};
    const int staticId = best.id;
    const double staticDistance = best.distance;
    // The moving triangles are compared among themselves first. Unlike the static ones they keep
    // the nearest hit even on a backwards segment.
    Found nearestMoving{kNoHitDistance, 0, nullptr};
    for (const CoreMovingTriangle& tri : moving) {
      Vector p, a, b;
      if (tri.id != rc.skipId && tri.at(rc.time, p, a, b) && hitTriangle(rc, p, a, b, start, end, true, t, u, v) &&
          (!nearestMoving.id || t < nearestMoving.distance))
        nearestMoving = {t, tri.id, nullptr};
    }
    // Strictly nearer is required, so a static triangle wins a tie with a moving one even when it
    // was added later.
    if (nearestMoving.id && (!staticId || nearestMoving.distance < staticDistance)) best = nearestMoving;
    // Clears what the caller's record held, leaving the primitive null unless one of the
    // primitives below takes the hit.
    rc.hit = HitState{};
    rc.hit.distance = best.distance;
    rc.hit.id = best.id;
    for (GeometryGenerator* primitive : primitives) {
      if (primitive->id == rc.skipId) continue;
      rc.segmentStart = rc.tMin;
      // Worked out again for each primitive, because the one before may have brought the hit
      // closer.
      rc.segmentEnd = std::min(rc.tMax, rc.hit.distance);
      primitive->intersect(&rc);
    }
    return {rc.hit.distance, rc.hit.id, rc.hit.primitive};
  }

  // The hits nearest first as the server reports them, at most `limit`.
  std::vector<Found> allHits(RaycastRecord rc, double step, size_t limit) const {
    // Searches again from just behind each hit and skips only the last one. With step 1e-4 a hit
    // at 3 continues from 3.0001, so a duplicate at 3 is passed over, not reported second.
    std::vector<Found> hits;
    for (Found hit = nearest(rc); hit.id && hits.size() < limit; hit = nearest(rc)) {
      hits.push_back(hit);
      rc.skipId = hit.id;
      // On a backwards segment, say 6 to 3 with a hit at 4, the start stays at 6; two hits could
      // then take turns for ever, and the limit ends the loop.
      rc.tMin = std::max(rc.tMin, hit.distance + step);
    }
    return hits;
  }

  Corners randomTriangle() {
    std::uniform_real_distribution<float> place(-10.0f, 10.0f), edge(-1.5f, 1.5f);
    Corners c;
    for (int axis = 0; axis < 3; axis++) c.c[axis] = place(random);
    // k % 3 picks the same axis of the first corner, so the triangle stays within 1.5 of it on
    // each axis.
    for (int k = 3; k < 9; k++) c.c[k] = c.c[k % 3] + edge(random);
    return c;
  }

  std::mt19937 random;

private:
  std::vector<Corners> lateDuplicates;
  std::vector<Corners> staticCorners;
  std::vector<Moving> movingCorners;
  std::vector<std::unique_ptr<Sphere>> spheres;
  std::vector<std::unique_ptr<Tile>> tiles;
  Tile floor{-9.0f, 0.0f, 0.0f, 0.0f, 0.0f, false};
  int lastId = 0;

  void addStatic(const Corners& c) {
    staticCorners.push_back(c);
    Vector p0(c.c[0], c.c[1], c.c[2]);
    Vector p1(c.c[3], c.c[4], c.c[5]), p2(c.c[6], c.c[7], c.c[8]);
    // Stored as one corner and two edges, the form that nearest passes to hitTriangle.
    triangles.emplace_back(nullptr, ++lastId, p0, p1 - p0, p2 - p0);
  }
  void addMoving(const Corners& start, const Corners& end, float t0, float t1) {
    // Raises lastId once; the next line uses the same id, so that both lists describe one
    // triangle.
    movingCorners.push_back({start, end, t0, t1, ++lastId});
    moving.emplace_back(nullptr, lastId, start.c, end.c, t0, t1);
  }
};

// Collects the hits of one ray nearest first, up to a limit.
class HitList : public HitReceiver {
public:
  explicit HitList(size_t limit) : limit(limit) {}
  std::vector<Found> hits;
  int report(RaycastRecord& rc, int hit, int) override {
    if (!hit) return 0;
    GeometryGenerator* primitive = rc.hit.primitive;
    int type = primitive->getType();
    // Triangles are recorded without a pointer because the server's triangle objects are not those
    // of the scene; their ids identify them. Spheres and tiles are shared, so their pointers must
    // match.
    bool triangle = type == kStaticTrianglePrimitive || type == kMovingTrianglePrimitive;
    hits.push_back({rc.hit.distance, rc.hit.id, triangle ? nullptr : primitive});
    return hits.size() < limit;
  }

private:
  size_t limit;
};

struct Query {
  RaycastRecord rc;
  double step;
  size_t limit;
};

}  // namespace

// Static and moving triangles, spheres, tiles and an unbounded floor, with exact ties between
// duplicate triangles, coincident static and moving ones and duplicate spheres: rays from four
// threads at once, at random times, with axis-parallel directions, shortened, started late,
// skipping a hit or running backwards, report the hits that testing everything in order of
// addition gives.
TEST(CoreRayServer, ReportsTheHitsOfTestingEverythingInOrderOfAddition) {
  for (unsigned seed : {1u, 2u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomScene scene(seed);
    CoreRayServer server;
    scene.fill(server);
    constexpr int kThreads = 4;
    server.build(kThreads, nullptr, nullptr, nullptr);

    std::mt19937& random = scene.random;
    std::uniform_real_distribution<float> place(-15.0f, 15.0f), unit(0.0f, 1.0f);
    std::normal_distribution<float> gauss;
    std::vector<Query> queries;
    for (int i = 0; i < 4000; i++) {
      Vector origin(place(random), place(random), place(random));
      Vector direction(gauss(random), gauss(random), gauss(random));
      if (i % 3 == 0) {
        // At a random point of a tied triangle.
        const Corners& c = scene.targets[random() % scene.targets.size()];
        // b is drawn below 1 - a, which keeps the point inside the triangle: with a = 0.25, b
        // stays under 0.75.
        float a = unit(random), b = unit(random) * (1.0f - a);
        for (int axis = 0; axis < 3; axis++) {
          float p0 = c.c[axis], p1 = c.c[3 + axis], p2 = c.c[6 + axis];
          direction[axis] = p0 + (p1 - p0) * a + (p2 - p0) * b - origin[axis];
        }
      }
      if (i % 11 == 5) direction[i % 3] = 0.0f;
      // These rays have already lost one component, so they end up parallel to an axis: i = 5
      // clears z and then x and leaves y. An aimed ray may lose its target this way.
      if (i % 22 == 5) direction[(i + 1) % 3] = 0.0f;
      RaycastRecord rc{};
      rc.setRay(origin, direction);
      rc.time = unit(random);
      rc.tMin = i % 5 == 1 ? 0.5 * unit(random) : 0.0;
      rc.tMax = i % 7 == 2 ? 0.2 + 1.5 * unit(random) : 1e30;
      // Leaves out the hit that this very ray would find, so the one behind it is expected.
      // Without a hit the id is 0, which skips nothing.
      if (i % 13 == 4) rc.skipId = scene.nearest(rc).id;
      if (i % 17 == 3) {
        rc.tMin = 2.0 + 8.0 * unit(random);
        // A start of 6 gives an end of 3, a segment that runs backwards.
        rc.tMax = rc.tMin * 0.5;
      }
      // Every fourth ray asks for up to six hits, a small step apart; the others stop at the
      // first.
      queries.push_back({rc, i % 4 == 0 ? 1e-4 : 0.0, i % 4 == 0 ? 6u : 1u});
    }

    std::vector<std::vector<Found>> answers(queries.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
      threads.emplace_back([&, t] {
        // Each thread takes every fourth query and writes only those answers. The vector already
        // has its full size, so no lock is needed. The thread number also goes to intersect and
        // stays below the count given to build.
        for (size_t q = t; q < queries.size(); q += kThreads) {
          // A copy, because the reference search needs the untouched record afterwards.
          RaycastRecord rc = queries[q].rc;
          HitList list(queries[q].limit);
          server.intersect(rc, t, &list, queries[q].step);
          answers[q] = list.hits;
        }
      });
    // Joined before the first assertion: a failing ASSERT leaves the test at once, and destroying
    // a running std::thread would terminate the program.
    for (std::thread& thread : threads) thread.join();

    int hits = 0, aimedHits = 0, primitiveHits = 0;
    for (size_t q = 0; q < queries.size(); q++) {
      std::vector<Found> expected = scene.allHits(queries[q].rc, queries[q].step, queries[q].limit);
      ASSERT_EQ(answers[q], expected) << "ray " << q;
      for (const Found& hit : expected) {
        hits++;
        primitiveHits += hit.primitive != nullptr;
      }
      if (q % 3 == 0 && !expected.empty()) aimedHits++;
    }
    // One count per call of intersect, added up over the threads, whatever number of hits it
    // reported.
    EXPECT_EQ(server.getRaycastCount(), queries.size());
    // Lower bounds that keep the comparison from passing on rays that mostly miss. Of the 1334
    // aimed rays some are cut short, skip their target or were turned away from it, hence the
    // margin.
    EXPECT_GT(hits, 3500);
    EXPECT_GT(aimedHits, 1000);
    EXPECT_GT(primitiveHits, 1000);
  }
}
