/*
 * Drives a RayServer through the life of a frame: primitives go in under ids, build makes them
 * ready for queries, intersect answers rays for a given thread, and freeFrameData, freeAll or
 * setParams ends the frame. The tests go from what is stored, through ids, counts, bounds and
 * progress output, to queries made before a build, after a release or after a build that threw.
 * Stored triangles are observed through the primitive count, which freeFrameData brings up to
 * date, or by walking the static tree's blocks. Receivers show both the hit and whether the server
 * called back at all.
 */
#include "raycast/rayserver.h"

#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sobrane/box.h"
#include "testprogress.h"
#include "testrays.h"
#include "testscenes.h"
#include "testthreadmanager.h"

using KUtils::Box;
using KUtils::GeometryGenerator;
using KUtils::RayCasterParams;
using KUtils::RaycastRecord;
using KUtils::Vector;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A generator that stands outside the trees and is never hit.
class InertGenerator : public GeometryGenerator {};

// The count is read after freeFrameData because that call settles it. This ends the frame, so a
// test can use the helper only once it has added everything.
uint64_t storedPrimitives(RayServer& server) {
  server.freeFrameData();
  return server.getPrimitiveCount();
}

}  // namespace

TEST(RayServer, StaticTrianglesThatSpanNoAreaAreDropped) {
  // Twice the area of (0,0,0), (a,0,0), (0,1,0) is a; 1e-12f is the smallest that counts.
  const float limit = 1e-12f;
  // The two cases around the limit are neighbouring floats, so they pin the comparison as "at
  // least", not "greater than". With an infinite corner the cross product contains infinity x 0,
  // which is NaN, and a NaN area passes no comparison with the limit.
  struct Case {
    const char* name;
    TriangleCorners triangle;
    uint64_t stored;
  } cases[] = {
      {"ordinary", {{0, 0, 0, 1, 0, 0, 0, 1, 0}}, 1},
      {"collinear", {{0, 0, 0, 1, 1, 1, 2, 2, 2}}, 0},
      {"two equal corners", {{0, 0, 0, 0, 0, 0, 0, 1, 0}}, 0},
      {"doubled area exactly the limit", {{0, 0, 0, limit, 0, 0, 0, 1, 0}}, 1},
      {"doubled area just below the limit", {{0, 0, 0, std::nextafter(limit, 0.0f), 0, 0, 0, 1, 0}}, 0},
      {"infinite corner", {{0, 0, 0, kInf, 0, 0, 0, 1, 0}}, 0},
      {"NaN corner", {{0, 0, 0, 1, 0, 0, 0, kNaN, 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RayServer server;
    // The add answers 1 for a dropped triangle too; the drop shows only in the count.
    EXPECT_EQ(server.addStaticTriangle(nullptr, 1, c.triangle.c), 1);
    EXPECT_EQ(storedPrimitives(server), c.stored);
  }
}

// Near the limit the decision is the one twice the area gives, |e1 x e2| rounded in double
// precision, on seeded triangles of about 1e-6 a side whose doubled areas straddle 1e-12.
TEST(RayServer, StaticTrianglesNearTheAreaLimitAreKeptByTheirRoundedArea) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(-1e-6f, 1e-6f);
  RayServer server;
  std::vector<int> expected;
  for (int id = 1; id <= 20000; id++) {
    float c[9];
    for (float& x : c) x = coordinate(random);
    double e1[3], e2[3];
    for (int i = 0; i < 3; i++) {
      // The corners are widened to double before subtracting, so the edges do not pick up float
      // rounding, which could tip a triangle this close to the limit.
      e1[i] = static_cast<double>(c[3 + i]) - c[i];
      e2[i] = static_cast<double>(c[6 + i]) - c[i];
    }
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    // An area equal to the limit is kept. The limit is the float 1e-12f widened to double, which
    // is not the same number as the double 1e-12.
    if (std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) >= static_cast<double>(1e-12f)) expected.push_back(id);
    server.addStaticTriangle(nullptr, id, c);
  }
  std::vector<int> kept;
  // Walks the blocks in order and only over their used part. Since triangles are stored in the
  // order they were added, the ids can be compared as one list, which also catches a triangle kept
  // in place of another.
  for (const _SequenceBlock<StaticTriangle>* b = server.staticTree().faces.first; b; b = b->next)
    for (int i = 0; i < b->used; i++) kept.push_back(b->elements[i].id);
  // Both outcomes must occur at least a thousand times; otherwise the seed would hardly test the
  // limit.
  EXPECT_GT(expected.size(), 1000u);
  EXPECT_LT(expected.size(), 19000u);
  EXPECT_EQ(kept, expected);
}

// Triangles added together are stored as single adds in the same order would store them: the
// same triangles with the same ids in the same places of the same blocks, degenerate ones and
// those the source leaves out dropped, on the calling thread and on eight.
TEST(RayServer, TrianglesAddedTogetherLandWhereSingleAddsWould) {
  class Source final : public KUtils::TriangleSource {
  public:
    explicit Source(std::vector<TriangleCorners> triangles) : triangles(std::move(triangles)) {}
    bool corners(int i, float out[9]) const override {
      std::copy(triangles[i].c, triangles[i].c + 9, out);
      // Leaves out triangles 3, 10, 17 and so on. The corners are written even then, so the caller
      // has to go by the return value and not by what it finds in out.
      return i % 7 != 3;
    }
    std::vector<TriangleCorners> triangles;
  };
  std::vector<TriangleCorners> soup = randomSoup(70001, 12, 10.0f, 1.0f);
  // Element 4 is the y of the second corner; one NaN there makes the triangle non-finite.
  for (size_t i = 0; i < soup.size(); i += 101) soup[i].c[4] = kNaN;
  // Copies the first corner over the second, which leaves a triangle without area.
  for (size_t i = 50; i < soup.size(); i += 203) std::copy(soup[i].c, soup[i].c + 3, soup[i].c + 3);
  // The soup is empty after the move, so count is taken from the source.
  const Source source(std::move(soup));
  const int count = static_cast<int>(source.triangles.size());
  InertGenerator owner;
  SDTreeSettings settings;
  // With 997 triangles to a block the batch spans dozens of blocks, and its drops fall at varying
  // places in them.
  settings.blockSize = 997;
  const TriangleCorners lead = triangleAcross(0.0f, 0.0f, 1.0f);

  RayServer single(settings);
  // One triangle added beforehand makes the batch start in the second place of a block that is
  // already in use, not at a block boundary.
  single.addStaticTriangle(nullptr, 1, lead.c);
  for (int i = 0; i < count; i++) {
    float corners[9];
    // The id follows the source index, not the stored position, so drops leave gaps: index 3 is
    // left out, and the ids go from 12 to 14. The batch add must number the same way from its
    // first id, 10.
    if (source.corners(i, corners)) single.addStaticTriangle(&owner, 10 + i, corners);
  }
  TestThreadManager threads(8);
  for (KUtils::ThreadManager* pool : {static_cast<KUtils::ThreadManager*>(nullptr),
                                      static_cast<KUtils::ThreadManager*>(&threads)}) {
    SCOPED_TRACE(pool ? "eight threads" : "calling thread");
    RayServer together(settings);
    together.addStaticTriangle(nullptr, 1, lead.c);
    EXPECT_EQ(together.addStaticTriangles(&owner, 10, count, source, pool), 1);
    const Sequence<StaticTriangle>& a = single.staticTree().faces;
    const Sequence<StaticTriangle>& b = together.staticTree().faces;
    // These comparisons are ASSERTs because a single shifted triangle would make nearly all later
    // ones fail too.
    ASSERT_EQ(b.count, a.count);
    const _SequenceBlock<StaticTriangle>* x = a.first;
    const _SequenceBlock<StaticTriangle>* y = b.first;
    for (; x && y; x = x->next, y = y->next) {
      ASSERT_EQ(y->used, x->used);
      EXPECT_EQ(x == a.last, y == b.last);
      for (int i = 0; i < x->used; i++) {
        const StaticTriangle& s = x->elements[i];
        const StaticTriangle& t = y->elements[i];
        ASSERT_EQ(t.id, s.id);
        ASSERT_EQ(t.owner, s.owner);
        for (int k = 0; k < 3; k++) {
          ASSERT_EQ(t.p[k].x, s.p[k].x) << s.id;
          ASSERT_EQ(t.p[k].y, s.p[k].y) << s.id;
          ASSERT_EQ(t.p[k].z, s.p[k].z) << s.id;
        }
      }
    }
    // The loop stops when either list ends; both pointers being null shows that the lists have the
    // same number of blocks.
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(y, nullptr);
  }
}

// A triangle flat at one end of its motion still has area in between and is kept; only one flat at
// both ends is dropped. A non-finite corner at either end is enough to drop it. As with static
// triangles, the add answers 1 in both cases.
TEST(RayServer, MovingTrianglesAreDroppedWhenDegenerateAtBothEndsOrNonFiniteAtEither) {
  const float flat[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
  const float good[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const float infinite[9] = {0, 0, 0, 1, 0, 0, 0, kInf, 0};
  const float nan[9] = {kNaN, 0, 0, 1, 0, 0, 0, 1, 0};
  struct Case {
    const char* name;
    const float* start;
    const float* end;
    uint64_t stored;
  } cases[] = {
      {"good at both ends", good, good, 1},
      {"degenerate at the start only", flat, good, 1},
      {"degenerate at the end only", good, flat, 1},
      {"degenerate at both ends", flat, flat, 0},
      {"infinite at the start", infinite, good, 0},
      {"NaN at the end", good, nan, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RayServer server;
    EXPECT_EQ(server.addMovingTriangle(nullptr, 1, c.start, c.end, 0.0f, 1.0f), 1);
    EXPECT_EQ(storedPrimitives(server), c.stored);
  }
}

TEST(RayServer, PrimitiveCountCountsStoredTrianglesAndOutsideGenerators) {
  RayServer server;
  int first = server.reserveIds(10);
  for (int i = 0; i < 10; i++) {
    TriangleCorners triangle = triangleAcross(0.0f, 0.0f, static_cast<float>(i));
    // The fifth triangle is collinear and gets dropped, so nine triangles and one outside
    // generator make the expected 10.
    if (i == 4) triangle = TriangleCorners{{0, 0, 0, 1, 1, 1, 2, 2, 2}};
    server.addStaticTriangle(nullptr, first + i, triangle.c);
  }
  InertGenerator light;
  server.addOutsideGenerator(&light, nullptr, server.newId());
  server.build(1, nullptr, nullptr, nullptr);
  EXPECT_EQ(server.freeFrameData(), 0);
  EXPECT_EQ(server.getPrimitiveCount(), 10u);
  // The count answers for the frame until the next freeFrameData.
  server.freeAll();
  EXPECT_EQ(server.getPrimitiveCount(), 10u);
}

TEST(RayServer, NewIdNeverHandsOutIntMax) {
  RayServer server;
  EXPECT_EQ(server.newId(), 1);
  EXPECT_EQ(server.newId(), 2);
  // Counter 3 plus INT_MAX - 4 reaches INT_MAX - 1, still below 2^31.
  EXPECT_EQ(server.reserveIds(INT_MAX - 4), 3);
  // The counter stands at INT_MAX - 1, the largest id handed out. It would move on to INT_MAX
  // next, so the following id starts again at 1.
  EXPECT_EQ(server.newId(), INT_MAX - 1);
  EXPECT_EQ(server.newId(), 1);
  EXPECT_EQ(server.newId(), 2);
}

TEST(RayServer, ReserveIdsStartsAtOneWhenTheRunWouldReachTwoToThe31) {
  RayServer server;
  EXPECT_EQ(server.reserveIds(10), 1);
  EXPECT_EQ(server.reserveIds(10), 11);
  EXPECT_EQ(server.newId(), 21);
  // Counter 22: a run ending at 2^31 - 1 still fits; the next run of 10 would reach 2^31.
  EXPECT_EQ(server.reserveIds(INT_MAX - 22), 22);
  // The previous run took ids 22 to INT_MAX - 1 and left the counter at INT_MAX. This run takes 1
  // to 10 instead, so the next single id is 11.
  EXPECT_EQ(server.reserveIds(10), 1);
  EXPECT_EQ(server.newId(), 11);
}

TEST(RayServer, IdsRestartAtOneAfterEveryRelease) {
  RayServer server;
  // Moves the counter to 101 before each release, so a release that did not restart it would show
  // as 101 instead of 1.
  server.reserveIds(100);
  server.freeFrameData();
  EXPECT_EQ(server.newId(), 1);
  server.reserveIds(100);
  server.freeAll();
  EXPECT_EQ(server.newId(), 1);
  server.reserveIds(100);
  server.setParams(RayCasterParams{60, 2.0f, 0.0f});
  EXPECT_EQ(server.newId(), 1);
}

TEST(RayServer, GeneratorAddsWriteOwnerAndIdAndKeepEveryGenerator) {
  RayServer server;
  InertGenerator owner;
  // The vector gets its full size at once and must not grow afterwards, since the server is given
  // the addresses of its elements.
  std::vector<InertGenerator> generators(1001);
  for (size_t i = 0; i < generators.size(); i++) {
    int id = server.newId();
    // Cycles through the three kinds of add. The moving ones are passed a null owner, which must
    // be written like any other.
    int added = i % 3 == 0   ? server.addOutsideGenerator(&generators[i], &owner, id)
                : i % 3 == 1 ? server.addStaticGenerator(&generators[i], &owner, id)
                             : server.addMovingGenerator(&generators[i], nullptr, id);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(generators[i].id, id);
    EXPECT_EQ(generators[i].owner, i % 3 == 2 ? nullptr : &owner);
  }
  // 334 outside generators are counted as primitives; the others enter no count yet.
  EXPECT_EQ(storedPrimitives(server), 334u);
}

TEST(RayServer, BoundingBoxIsEmptyWithoutGeometryAndCoversTheTriangles) {
  RayServer server;
  Box box;
  server.build(1, nullptr, nullptr, nullptr);
  // getBBox fills the caller's box and returns the same pointer. Without geometry the box is
  // inverted, with its lower corner at 1e20 and its upper at -1e20, so adding any ordinary point
  // to it gives just that point.
  EXPECT_EQ(server.getBBox(&box), &box);
  EXPECT_EQ(box.pmin.x, 1e20f);
  EXPECT_EQ(box.pmin.z, 1e20f);
  EXPECT_EQ(box.pmax.y, -1e20f);

  server.freeAll();
  const float a[9] = {-1, 2, 3, 4, 5, 6, 0, 0, 0};
  const float b[9] = {7, -8, 9, 1, 1, 1, 2, 0, -3};
  server.addStaticTriangle(nullptr, 1, a);
  server.addStaticTriangle(nullptr, 2, b);
  server.build(1, nullptr, nullptr, nullptr);
  server.getBBox(&box);
  // The extremes are spread over both triangles: -1 and 5 come from a, -8, -3, 7 and 9 from b. A
  // box around only one of them would fail.
  EXPECT_EQ(box.pmin.x, -1.0f);
  EXPECT_EQ(box.pmin.y, -8.0f);
  EXPECT_EQ(box.pmin.z, -3.0f);
  EXPECT_EQ(box.pmax.x, 7.0f);
  EXPECT_EQ(box.pmax.y, 5.0f);
  EXPECT_EQ(box.pmax.z, 9.0f);
}

TEST(RayServer, BuildTitlesTheStaticAndMotionBlurStepsAndLogsThroughTheProgressCallback) {
  RayServer server;
  TriangleCorners triangle = triangleAcross(0, 0, 1);
  server.addStaticTriangle(nullptr, 1, triangle.c);
  TestProgress progress;
  EXPECT_EQ(server.build(1, nullptr, &progress, nullptr), 1);
  // The motion blur step is titled although the scene has no moving triangle.
  EXPECT_EQ(progress.titles(), (std::vector<std::string>{"Building static raycast accelerator...",
                                                         "Building motion blur raycast accelerator..."}));
  EXPECT_FALSE(progress.textsAt(20000).empty());
}

TEST(RayServer, QueriesBeforeABuildOrAfterAReleaseAnswerZeroWithoutCallingTheReceiver) {
  RayServer server;
  TriangleCorners triangle = triangleAcross(0, 0, 1);
  // Makes a new record and receiver for each call, so nothing from an earlier query can affect the
  // result. It is run in three states: triangles added but not built, built and then released with
  // freeAll, and built and then given new parameters.
  auto query = [&server] {
    RaycastRecord rc = makeQuery(Vector(0, 0, 0), Vector(0, 0, 1));
    RecordingReceiver receiver;
    EXPECT_EQ(server.intersect(rc, 0, &receiver, 0.0), 0);
    EXPECT_TRUE(receiver.calls.empty());
  };
  server.addStaticTriangle(nullptr, 1, triangle.c);
  query();
  server.build(1, nullptr, nullptr, nullptr);
  server.freeAll();
  query();
  server.addStaticTriangle(nullptr, 1, triangle.c);
  server.build(1, nullptr, nullptr, nullptr);
  // Changing the parameters also discards the build, so a query needs another build first.
  server.setParams(RayCasterParams{40, 2.0f, 0.0f});
  query();
}

TEST(RayServer, QueriesAfterFreeFrameDataFindNothingInTheFreedTree) {
  RayServer server;
  TriangleCorners triangle = triangleAcross(0, 0, 1);
  server.addStaticTriangle(nullptr, 1, triangle.c);
  server.build(1, nullptr, nullptr, nullptr);
  server.freeFrameData();
  RaycastRecord rc = makeQuery(Vector(0, 0, 0), Vector(0, 0, 1));
  RecordingReceiver receiver;
  EXPECT_EQ(server.intersect(rc, 0, &receiver, 0.0), 0);
  // Unlike after freeAll, the query still runs and the receiver is told once that there was no
  // hit. Only the tree's contents are gone.
  ASSERT_EQ(receiver.calls.size(), 1u);
  EXPECT_EQ(receiver.calls[0].hit, 0);
}

TEST(RayServer, RaycastCountSumsTheThreadsAndRestartsWithTheNextBuild) {
  RayServer server;
  EXPECT_EQ(server.getRaycastCount(), 0u);
  TriangleCorners triangle = triangleAcross(0, 0, 1);
  server.addStaticTriangle(nullptr, 1, triangle.c);
  // The first argument is the number of threads that will cast rays; the indices 0 to 2 used below
  // stay under it.
  server.build(3, nullptr, nullptr, nullptr);
  ClosestHit receiver;
  for (int thread = 0; thread < 3; thread++) {
    // Thread 0 casts one ray, thread 1 two and thread 2 three, 6 in all. Unequal shares would
    // expose a sum that counts one thread several times.
    for (int i = 0; i <= thread; i++) {
      RaycastRecord rc = makeQuery(Vector(0, 0, 0), Vector(0, 0, 1));
      server.intersect(rc, thread, &receiver, 0.0);
      // Rays are numbered from 0 within each thread, so thread 2 sees 0, 1 and 2 whatever the
      // others have cast.
      EXPECT_EQ(rc.rayNumber, static_cast<unsigned>(i));
      EXPECT_EQ(rc.threadIndex, thread);
    }
  }
  EXPECT_EQ(server.getRaycastCount(), 6u);
  server.freeFrameData();
  // The count outlives freeFrameData and can be read after the frame; the next build sets it back
  // to zero.
  EXPECT_EQ(server.getRaycastCount(), 6u);
  server.addStaticTriangle(nullptr, 1, triangle.c);
  server.build(3, nullptr, nullptr, nullptr);
  EXPECT_EQ(server.getRaycastCount(), 0u);
}

// Under AddressSanitizer a double free or a leak of the per-build allocations fails this test.
TEST(RayServer, ReleasesInAnyOrderFreeEverythingOnce) {
  TestThreadManager threads(4);
  TestProgress progress;
  std::vector<TriangleCorners> soup = randomSoup(3000, 7, 10.0f, 1.0f);
  // Declared before the server and so destroyed after it, as the server is handed its address.
  InertGenerator light;
  auto collect = [&](RayServer& server) {
    for (const TriangleCorners& triangle : soup) server.addStaticTriangle(nullptr, server.newId(), triangle.c);
    server.addOutsideGenerator(&light, nullptr, server.newId());
  };
  auto query = [](RayServer& server) {
    RaycastRecord rc = makeQuery(Vector(-20, 0, 0), Vector(1, 0, 0));
    RecordingReceiver receiver;
    // Queries as thread 1, so each build in this test has to be made for at least two threads.
    server.intersect(rc, 1, &receiver, 0.0);
  };
  RayServer server;
  // The second round starts from what the first one left behind, including its last build, which
  // was not released.
  for (int round = 0; round < 2; round++) {
    collect(server);
    server.build(2, nullptr, &progress, &threads);
    query(server);
    server.freeFrameData();
    server.freeAll();
    // The second freeAll finds nothing left to free and must do no harm.
    server.freeAll();
    server.setParams(RayCasterParams{60, 2.0f, 0.0f});
    collect(server);
    server.build(2, nullptr, nullptr, &threads);
    query(server);
    // Out of the expected order: a new collection without freeAll.
    server.setParams(RayCasterParams{60, 2.0f, 0.0f});
    server.build(2, nullptr, nullptr, &threads);
    query(server);
    // Builds again straight after a build, without a release and for four threads instead of two,
    // so what the last build set up for two has to be replaced.
    server.build(4, nullptr, nullptr, &threads);
    query(server);
  }
}

TEST(RayServer, ABuildRepeatedWithoutAReleaseFindsTheSameHits) {
  RayServer server;
  std::vector<TriangleCorners> soup = randomSoup(500, 3, 5.0f, 1.0f);
  for (const TriangleCorners& triangle : soup) server.addStaticTriangle(nullptr, server.newId(), triangle.c);
  auto hits = [&server] {
    std::vector<std::pair<int, double>> found;
    for (int i = 0; i < 50; i++) {
      // The 50 rays run almost along x and sweep the soup diagonally: ray 0 starts at y = -5, z =
      // -2.5 and ray 25 at y = 0, z = 0.
      RaycastRecord rc = makeQuery(Vector(-10, i * 0.2f - 5, 0.1f * i - 2.5f), Vector(1, 0.01f, 0));
      ClosestHit receiver;
      server.intersect(rc, 0, &receiver, 0.0);
      found.emplace_back(receiver.hit.id, receiver.hit.distance);
    }
    return found;
  };
  server.build(1, nullptr, nullptr, nullptr);
  std::vector<std::pair<int, double>> first = hits();
  server.build(1, nullptr, nullptr, nullptr);
  std::vector<std::pair<int, double>> second = hits();
  ASSERT_EQ(first.size(), second.size());
  int found = 0;
  for (size_t i = 0; i < first.size(); i++) {
    EXPECT_EQ(first[i].first, second[i].first) << i;
    // Ids must agree exactly, while distances may differ by a hundred-thousandth of their size to
    // allow for rounding.
    EXPECT_NEAR(first[i].second, second[i].second, 1e-5 * first[i].second) << i;
    // Ids start at 1, so 0 means that the ray hit nothing.
    found += first[i].first != 0;
  }
  // Two builds that both found nothing would also agree, so some real hits are required.
  EXPECT_GT(found, 10);
}

TEST(RayServer, AFailedBuildIsThrownOnAndLeavesNothingToQuery) {
  TestThreadManager threads(4);
  std::vector<TriangleCorners> soup = randomSoup(20000, 31, 20.0f, 1.0f);
  RayServer server(SDTreeSettings{4, 100, 20000, 0});
  for (const TriangleCorners& triangle : soup) server.addStaticTriangle(nullptr, server.newId(), triangle.c);
  TestProgress failing;
  // Makes an allocation fail on a worker thread. The error has to travel from there to the thread
  // that called build, which catches it below.
  failing.failAllocationOnWorker(1000);
  std::string thrown;
  try {
    server.build(2, nullptr, &failing, &threads);
  } catch (const char* text) {
    thrown = text;
  }
  EXPECT_EQ(thrown, failing.failureText());
  // If build threw nothing, thrown would still be empty; this check keeps such a run from passing.
  EXPECT_FALSE(thrown.empty());
  RaycastRecord rc = makeQuery(Vector(-30, 0, 0), Vector(1, 0, 0));
  RecordingReceiver receiver;
  // After the failure the server must behave as it does before a build: answer zero and leave the
  // receiver alone.
  EXPECT_EQ(server.intersect(rc, 0, &receiver, 0.0), 0);
  EXPECT_TRUE(receiver.calls.empty());
  // The triangles are still there, in corner form: a second build finds them.
  server.build(2, nullptr, nullptr, &threads);
  ClosestHit closest;
  int hits = 0;
  for (int i = 0; i < 20; i++) {
    RaycastRecord ray = makeQuery(Vector(-30, i - 10.0f, 0.5f * i - 5.0f), Vector(1, 0, 0));
    // Each query adds its 0 or 1, so only the return value matters and one receiver can serve all
    // 20 rays.
    hits += server.intersect(ray, 1, &closest, 0.0);
  }
  EXPECT_GT(hits, 10);
}
