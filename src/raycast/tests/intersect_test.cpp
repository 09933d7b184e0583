#include "raycast/rayserver.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testprogress.h"
#include "testrays.h"
#include "testscenes.h"
#include "testthreadmanager.h"
#include "treecheck.h"

using KUtils::GeometryGenerator;
using KUtils::HitState;
using KUtils::RaycastRecord;
using KUtils::Vector;

namespace {

// The plane z = depth, kept outside the trees: hit strictly inside the record's segment, never
// by a ray that skips its id.
class PlaneGenerator : public GeometryGenerator {
public:
  explicit PlaneGenerator(float depth) : depth_(depth) {}

  int intersect(RaycastRecord* rc) override {
    calls++;
    if (rc->direction.z == 0.0f || rc->skipId == id) return 0;
    double t = (depth_ - rc->origin.z) / static_cast<double>(rc->direction.z);
    if (!(t > rc->segmentStart && t < rc->segmentEnd)) return 0;
    rc->hit.distance = t;
    rc->hit.primitive = this;
    rc->hit.id = id;
    return 1;
  }

  std::atomic<int> calls{0};

private:
  float depth_;
};

// Triangles across the z axis at the given depths, with ids 1, 2, ... in that order.
void addLayers(RayServer& server, const std::vector<float>& depths) {
  for (float depth : depths) {
    TriangleCorners triangle = triangleAcross(0.0f, 0.0f, depth);
    server.addStaticTriangle(nullptr, server.newId(), triangle.c);
  }
}

RaycastRecord alongZ(double tMin = 0.0, double tMax = 1e30) {
  return makeQuery(Vector(0.2f, 0.3f, 0.0f), Vector(0.0f, 0.0f, 1.0f), tMin, tMax);
}

struct Hit {
  int id;
  double distance;
};

// The closest hit by the leaf test itself over every stored triangle, as the tree must find it.
Hit bruteForce(const SDTree& tree, const RaycastRecord& rc) {
  TriangleRay ray = {{rc.origin.x, rc.origin.y, rc.origin.z}, {rc.direction.x, rc.direction.y, rc.direction.z}};
  Hit best = {0, std::min(rc.tMax, KUtils::kNoHitDistance)};
  for (const _SequenceBlock<StaticTriangle>* block = tree.faces.first; block; block = block->next) {
    for (int i = 0; i < block->used; i++) {
      const StaticTriangle& face = block->elements[i];
      double t, u, v;
      if (face.id != rc.skipId && face.hit(ray, rc.tMin, best.distance, t, u, v)) best = Hit{face.id, t};
    }
  }
  return best;
}

Hit closest(RayServer& server, RaycastRecord rc, int thread = 0) {
  ClosestHit receiver;
  server.intersect(rc, thread, &receiver, 0.0);
  return receiver.hits ? Hit{receiver.hit.id, receiver.hit.distance} : Hit{0, 0.0};
}

Vector randomDirection(std::mt19937& random) {
  std::normal_distribution<float> normal;
  for (;;) {
    Vector d(normal(random), normal(random), normal(random));
    if (d.lengthSqr() > 1e-6f) return normalize(d);
  }
}

// Rays from random origins near the targets at random points of them, ray i at target i modulo
// their number, each of which must find the hit that a test of every stored triangle finds; hits
// counts those that hit.
// Builds server's tree over mesh (by jobs with threads); the entries of its leaves.
size_t buildCountingEntries(RayServer& server, const std::vector<TriangleCorners>& mesh, KUtils::ThreadManager* threads) {
  for (const TriangleCorners& triangle : mesh) server.addStaticTriangle(nullptr, server.newId(), triangle.c);
  server.build(2, nullptr, nullptr, threads);
  size_t entries = 0;
  visitFlat(server.staticTree(), 0,
            [&entries](const SDTreeFlatNode& node) { entries += node.isLeaf() ? node.faceCount() : 0; });
  return entries;
}

void checkAimedRays(RayServer& server, const std::vector<TriangleCorners>& targets, int rays, int& hits) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int i = 0; i < rays; i++) {
    const TriangleCorners& face = targets[i % targets.size()];
    float a = unit(random);
    float b = unit(random) * (1.0f - a);
    Vector aim = face.corner(0) + (face.corner(1) - face.corner(0)) * a + (face.corner(2) - face.corner(0)) * b;
    Vector origin = aim + randomDirection(random) * (0.5f + 3.0f * unit(random));
    RaycastRecord rc = makeQuery(origin, aim - origin);
    Hit expected = bruteForce(server.staticTree(), rc);
    Hit found = closest(server, rc);
    ASSERT_EQ(found.id, expected.id) << "ray " << i;
    EXPECT_EQ(found.distance, expected.id ? expected.distance : 0.0) << "ray " << i;
    hits += expected.id != 0;
  }
}

}  // namespace

TEST(RayServerIntersect, HitsComeNearestFirstWithTheReceiversCallSequence) {
  struct Call {
    int hit;
    int number;
    double distance;
    int id;
  };
  struct Case {
    const char* name;
    RaycastRecord rc;
    std::vector<int> answers;
    int result;
    std::vector<Call> calls;
  } cases[] = {
      {"a receiver that always asks for more", alongZ(), {}, 3, {{1, 0, 1, 1}, {1, 2, 2, 2}, {1, 3, 3, 3}, {0, 3, 0, 0}}},
      {"a receiver that stops at the second hit", alongZ(), {1, 0}, 2, {{1, 0, 1, 1}, {1, 2, 2, 2}}},
      {"a receiver that stops at the first hit", alongZ(), {0}, 1, {{1, 0, 1, 1}}},
      {"a ray that hits nothing", makeQuery(Vector(0.2f, 0.3f, 0.0f), Vector(0, 0, -1)), {}, 0, {{0, 0, 0, 0}}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    RayServer server;
    addLayers(server, {3.0f, 1.0f, 2.0f});
    // Ids follow the order of addition: depth 3 has id 1; renumber the expectation by depth.
    server.build(1, nullptr, nullptr, nullptr);
    RecordingReceiver receiver;
    receiver.answers = c.answers;
    EXPECT_EQ(server.intersect(c.rc, 0, &receiver, 0.0), c.result);
    ASSERT_EQ(receiver.calls.size(), c.calls.size());
    const int idAtDepth[4] = {0, 2, 3, 1};
    for (size_t i = 0; i < c.calls.size(); i++) {
      EXPECT_EQ(receiver.calls[i].hit, c.calls[i].hit) << i;
      EXPECT_EQ(receiver.calls[i].number, c.calls[i].number) << i;
      if (!c.calls[i].hit) continue;
      EXPECT_DOUBLE_EQ(receiver.calls[i].distance, c.calls[i].distance) << i;
      EXPECT_EQ(receiver.calls[i].id, idAtDepth[c.calls[i].id]) << i;
    }
    EXPECT_EQ(c.rc.level, 0);
    EXPECT_EQ(c.rc.heldPrimitive, nullptr);
  }
}

TEST(RayServerIntersect, TheSkipKeySkipsInTheFirstPassAndThenFollowsTheReportedHits) {
  RayServer server;
  addLayers(server, {1.0f, 2.0f, 3.0f});
  server.build(1, nullptr, nullptr, nullptr);
  RaycastRecord rc = alongZ();
  rc.skipId = 1;
  RecordingReceiver receiver;
  EXPECT_EQ(server.intersect(rc, 0, &receiver, 0.0), 2);
  ASSERT_EQ(receiver.calls.size(), 3u);
  EXPECT_EQ(receiver.calls[0].id, 2);
  EXPECT_EQ(receiver.calls[1].id, 3);
  // The record keeps the last reported id as its skip key and tMin at the last hit.
  EXPECT_EQ(rc.skipId, 3);
  EXPECT_DOUBLE_EQ(rc.tMin, 3.0);
}

TEST(RayServerIntersect, TheStepMovesTheNextSearchPastEachHit) {
  RayServer server;
  addLayers(server, {1.0f, 1.05f, 2.0f});
  server.build(1, nullptr, nullptr, nullptr);
  RaycastRecord rc = alongZ();
  RecordingReceiver receiver;
  EXPECT_EQ(server.intersect(rc, 0, &receiver, 0.1), 2);
  ASSERT_EQ(receiver.calls.size(), 3u);
  EXPECT_EQ(receiver.calls[0].id, 1);
  EXPECT_EQ(receiver.calls[1].id, 3);
  EXPECT_DOUBLE_EQ(rc.tMin, 2.1);
}

TEST(RayServerIntersect, StaticTrianglesCountOnlyStrictlyInsideTheSegment) {
  struct Case {
    const char* name;
    std::vector<float> depths;
    double tMin;
    double tMax;
    std::vector<int> reported;
  } cases[] = {
      {"a triangle exactly at tMin is no hit", {2.0f, 3.0f}, 2.0, 1e30, {2}},
      {"a triangle exactly at tMax is a hit", {2.0f}, 0.0, 2.0, {1}},
      {"a triangle just beyond tMax is no hit", {2.00001f}, 0.0, 2.0, {}},
      // The second of two equally distant triangles lies at the first one's distance.
      {"a triangle exactly at the hit distance is no hit", {2.0f, 2.0f}, 0.0, 1e30, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RayServer server;
    addLayers(server, c.depths);
    server.build(1, nullptr, nullptr, nullptr);
    RaycastRecord rc = alongZ(c.tMin, c.tMax);
    RecordingReceiver receiver;
    EXPECT_EQ(server.intersect(rc, 0, &receiver, 0.0), static_cast<int>(c.reported.size()));
    std::vector<int> ids;
    for (const RecordingReceiver::Call& call : receiver.calls)
      if (call.hit) ids.push_back(call.id);
    EXPECT_EQ(ids, c.reported);
  }
}

TEST(RayServerIntersect, ARayInTheTrianglesPlaneNeverHitsIt) {
  RayServer server;
  addLayers(server, {1.0f});
  server.build(1, nullptr, nullptr, nullptr);
  EXPECT_EQ(closest(server, makeQuery(Vector(-5.0f, 0.2f, 1.0f), Vector(1, 0, 0))).id, 0);
  EXPECT_EQ(closest(server, makeQuery(Vector(0.2f, -5.0f, 1.0f), Vector(0.1f, 1, 0))).id, 0);
}

// A ray parallel to an axis whose origin lies on a split plane of that axis meets the split
// at 0 x infinity: it must still find only hits ahead of its origin. A floor and, above the
// ray's origin, a latitude-longitude sphere symmetric about y = 0.
TEST(RayServerIntersect, ARayInASplitPlaneFindsNothingBehindItsOrigin) {
  RayServer server;
  int id = 1;
  const float floorA[9] = {-400, -400, 0, 400, -400, 0, 400, 400, 0};
  const float floorB[9] = {-400, -400, 0, 400, 400, 0, -400, 400, 0};
  server.addStaticTriangle(nullptr, id++, floorA);
  server.addStaticTriangle(nullptr, id++, floorB);
  const float pi = 3.14159265f;
  auto point = [&](int i, int j) {
    const float theta = -0.5f * pi + pi * i / 20.0f, phi = 2.0f * pi * j / 20.0f;
    return Vector(std::cos(theta) * std::cos(phi), std::cos(theta) * std::sin(phi), std::sin(theta)) * 3.0f +
           Vector(0.0f, 0.0f, 10.0f);
  };
  for (int i = 0; i < 20; i++)
    for (int j = 0; j < 20; j++) {
      const Vector p[4] = {point(i, j + 1), point(i + 1, j + 1), point(i + 1, j), point(i, j)};
      const float a[9] = {p[0].x, p[0].y, p[0].z, p[1].x, p[1].y, p[1].z, p[2].x, p[2].y, p[2].z};
      const float b[9] = {p[0].x, p[0].y, p[0].z, p[2].x, p[2].y, p[2].z, p[3].x, p[3].y, p[3].z};
      server.addStaticTriangle(nullptr, id++, a);
      server.addStaticTriangle(nullptr, id++, b);
    }
  server.build(1, nullptr, nullptr, nullptr);
  for (float x : {0.0f, 1.0f}) {
    KUtils::RaycastRecord rc = makeQuery(Vector(x, 0.0f, 6.0f), normalize(Vector(-0.18f, 0.0f, -1.0f)));
    ClosestHit receiver;
    ASSERT_EQ(server.intersect(rc, 0, &receiver, 0.0), 1) << x;
    EXPECT_NEAR(receiver.hit.distance, 6.0 * std::sqrt(1.0 + 0.18 * 0.18), 1e-4) << x;
  }
}

TEST(RayServerIntersect, ACachedHitOfAnEarlierSourceIsReportedEvenBeforeTheNewStart) {
  // The triangle at 3 is found first; the outside plane at 2 is closer and reported first. The
  // step of 5 moves tMin to 7, yet the triangle's cached hit is restored and reported.
  RayServer server;
  addLayers(server, {3.0f});
  PlaneGenerator plane(2.0f);
  server.addOutsideGenerator(&plane, nullptr, server.newId());
  server.build(1, nullptr, nullptr, nullptr);
  RaycastRecord rc = alongZ();
  RecordingReceiver receiver;
  EXPECT_EQ(server.intersect(rc, 0, &receiver, 5.0), 2);
  ASSERT_EQ(receiver.calls.size(), 3u);
  EXPECT_EQ(receiver.calls[0].id, 2);
  EXPECT_DOUBLE_EQ(receiver.calls[0].distance, 2.0);
  EXPECT_EQ(receiver.calls[1].id, 1);
  EXPECT_DOUBLE_EQ(receiver.calls[1].distance, 3.0);
  EXPECT_EQ(receiver.calls[2].hit, 0);
  EXPECT_EQ(plane.calls, 3);
}

TEST(RayServerIntersect, ANestedQueryKeepsTheOuterQuerysCachedHits) {
  // Outside planes in table order: the far one first. Its hit at 2 stays cached while the near
  // one's hit at 1.5 is reported, and comes back without a search in the next pass.
  RayServer server;
  PlaneGenerator far(2.0f);
  PlaneGenerator near(1.5f);
  server.addOutsideGenerator(&far, nullptr, server.newId());
  server.addOutsideGenerator(&near, nullptr, server.newId());
  server.build(1, nullptr, nullptr, nullptr);

  class NestingReceiver : public KUtils::HitReceiver {
  public:
    explicit NestingReceiver(RayServer& server) : server_(server) {}
    int report(RaycastRecord& rc, int hit, int number) override {
      outer.calls.push_back(RecordingReceiver::Call{hit, number, rc.hit.distance, rc.hit.id});
      levels.push_back(rc.level);
      if (hit && number == 0) {
        RaycastRecord nested = alongZ();
        EXPECT_EQ(server_.intersect(nested, 0, &inner, 0.0), 2);
        levels.push_back(nested.level);
      }
      return 1;
    }
    RecordingReceiver outer;
    RecordingReceiver inner;
    std::vector<int> levels;

  private:
    RayServer& server_;
  } receiver(server);

  RaycastRecord rc = alongZ();
  EXPECT_EQ(server.intersect(rc, 0, &receiver, 0.0), 2);
  ASSERT_EQ(receiver.outer.calls.size(), 3u);
  EXPECT_DOUBLE_EQ(receiver.outer.calls[0].distance, 1.5);
  EXPECT_DOUBLE_EQ(receiver.outer.calls[1].distance, 2.0);
  ASSERT_EQ(receiver.inner.calls.size(), 3u);
  EXPECT_DOUBLE_EQ(receiver.inner.calls[1].distance, 2.0);
  EXPECT_EQ(receiver.levels, (std::vector<int>{0, 1, 0, 0}));
  // Far: searched in the first and last pass of each query, restored in the second.
  EXPECT_EQ(far.calls, 4);
  EXPECT_EQ(near.calls, 6);
}

TEST(RayServerIntersect, RandomScenesGiveTheBruteForceHitWhicheverWayTheTreeWasBuilt) {
  TestThreadManager threads(4);
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<TriangleCorners> soup = randomSoup(3000, seed, 10.0f, 1.5f);
    RayServer single;
    RayServer threaded(SDTreeSettings{4, 64, 20000, 0});
    for (RayServer* server : {&single, &threaded})
      for (const TriangleCorners& triangle : soup) server->addStaticTriangle(nullptr, server->newId(), triangle.c);
    single.build(1, nullptr, nullptr, nullptr);
    threaded.build(2, nullptr, nullptr, &threads);

    std::mt19937 random(seed * 977);
    std::uniform_real_distribution<float> place(-15.0f, 15.0f);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int hits = 0;
    for (int i = 0; i < 3000; i++) {
      RaycastRecord rc = makeQuery(Vector(place(random), place(random), place(random)), randomDirection(random));
      if (i % 3 == 1) rc.tMin = 5.0 * unit(random);
      if (i % 5 == 2) rc.tMax = rc.tMin + 20.0 * unit(random);
      if (i % 7 == 3) rc.skipId = bruteForce(single.staticTree(), rc).id;
      Hit expected = bruteForce(single.staticTree(), rc);
      Hit fromSingle = closest(single, rc);
      Hit fromThreaded = closest(threaded, rc, 1);
      ASSERT_EQ(fromSingle.id, expected.id) << "ray " << i;
      ASSERT_EQ(fromThreaded.id, expected.id) << "ray " << i;
      if (!expected.id) continue;
      hits++;
      EXPECT_NEAR(fromSingle.distance, expected.distance, 1e-5 * expected.distance) << "ray " << i;
      EXPECT_EQ(fromThreaded.distance, fromSingle.distance) << "ray " << i;
    }
    EXPECT_GT(hits, 500);
  }
}

// Meshes that repeat a few faces many times over: no plane parts the copies of a face, so a tree
// that split them by their number would list them in every cell down to the duplication limit
// (a quad's two triangles: over 250 entries per triangle). Built on one thread or by jobs, every
// copy is listed in at most a few leaves, and rays find the hit that a test of every triangle finds.
TEST(RayServerIntersect, CopiesOfAFewTrianglesShareFewLeavesAndGiveTheBruteForceHit) {
  const struct {
    const char* name;
    std::vector<TriangleCorners> faces;
  } cases[] = {
      {"one triangle", {{{0.1f, 0.2f, 0.3f, 1.7f, 0.4f, 0.9f, 0.5f, 1.3f, -0.6f}}}},
      {"a quad's two triangles", {{{0, 0, 0, 1, 0, 0, 1, 1, 0}}, {{0, 0, 0, 1, 1, 0, 0, 1, 0}}}},
      {"three crossing triangles",
       {{{-1, -1, 0, 1, -1, 0, 0, 1, 0}}, {{0, -1, -1, 0, 1, -1, 0, 0, 1}}, {{-1, 0, -1, 1, 0, -1, 0, 0.2f, 1}}}},
  };
  const int copies = 1200;
  TestThreadManager threads(4);
  for (const auto& c : cases) {
    std::vector<TriangleCorners> mesh;
    for (int i = 0; i < copies; i++) mesh.insert(mesh.end(), c.faces.begin(), c.faces.end());
    for (bool threaded : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (threaded ? ", threaded" : ", single-threaded"));
      RayServer server(SDTreeSettings{4, 64, 20000, 0});
      const size_t entries = buildCountingEntries(server, mesh, threaded ? &threads : nullptr);
      EXPECT_LE(entries, 3 * mesh.size());
      EXPECT_TRUE(treeFaults(server.staticTree(), mesh).empty());

      int hits = 0;
      checkAimedRays(server, c.faces, 400, hits);
      EXPECT_GT(hits, 300);
    }
  }
}

// Thin triangles from one point to a circle around it: no plane parts them near the point, so a
// tree that split them by their number alone would list each in more cells the more of them there
// are (10,000 around the centre of a flat circle: over 270 entries per triangle; 40,000: over 650).
// Built on one thread or by jobs, each is listed in a bounded number of leaves, and rays find the
// hit that a test of every triangle finds.
TEST(RayServerIntersect, ThinTrianglesMeetingInOnePointShareFewLeavesAndGiveTheBruteForceHit) {
  const double pi = 3.14159265358979323846;
  const struct {
    const char* name;
    float apexHeight;
  } cases[] = {{"a flat fan", 0.0f}, {"a cone", 1.0f}};
  const int count = 10000;
  TestThreadManager threads(4);
  for (const auto& c : cases) {
    auto rim = [count, pi](int i) {
      double phi = 2.0 * pi * i / count;
      return Vector(static_cast<float>(std::cos(phi)), static_cast<float>(std::sin(phi)), 0.0f);
    };
    std::vector<TriangleCorners> mesh;
    std::vector<TriangleCorners> targets;
    for (int i = 0; i < count; i++) {
      const Vector corners[3] = {Vector(0.0f, 0.0f, c.apexHeight), rim(i), rim(i + 1)};
      TriangleCorners triangle;
      for (int k = 0; k < 9; k++) triangle.c[k] = corners[k / 3][k % 3];
      mesh.push_back(triangle);
      if (i % 31 == 0) targets.push_back(triangle);
    }
    for (bool threaded : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (threaded ? ", threaded" : ", single-threaded"));
      RayServer server(SDTreeSettings{4, 64, 20000, 0});
      const size_t entries = buildCountingEntries(server, mesh, threaded ? &threads : nullptr);
      EXPECT_LE(entries, 56 * mesh.size());
      int hits = 0;
      checkAimedRays(server, targets, 300, hits);
      EXPECT_GT(hits, 250);
    }
  }
}

// The leaves test their triangles four at a time with a float filter in front of the leaf test,
// and skip the groups whose bounds the ray's line passes far from, eight groups to a test; the
// filters may only drop triangles that the leaf test rejects. Rays aimed at edges, vertices and
// the floats next to them, at every scale and from grazing to head-on, must find exactly the hit
// (triangle and distance) that the leaf test finds over all triangles. Seven triangles in one
// leaf fill a group of four and three lanes of the next; 37 fill two tests of eight groups' bounds.
TEST(RayServerIntersect, LeafGroupsFindTheLeafTestsHitAtEdgesAndVertices) {
  std::mt19937 random(23);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  int hits = 0;
  int rays = 0;
  // Large triangles make a leaf whose groups' bounds would not narrow it down; small ones strung
  // along its diagonal in store order make one that tests them (unless floats cannot tell them
  // apart: at offset 4000, 0.001 is a few roundoffs).
  const struct {
    int count;
    float size;
    bool strung;
  } leaves[] = {{7, 1.0f, false}, {37, 1.0f, false}, {37, 0.05f, true}};
  int narrowed = 0;
  for (const auto& leaf : leaves) {
    for (float scale : {1e-3f, 1.0f, 300.0f}) {
      for (float offset : {0.0f, 50.0f, 4000.0f}) {
        SCOPED_TRACE(std::to_string(leaf.count) + " triangles of size " + std::to_string(leaf.size) + ", scale " +
                     std::to_string(scale) + ", offset " + std::to_string(offset));
        std::vector<TriangleCorners> triangles =
            randomSoup(leaf.count, static_cast<unsigned>(scale + offset), scale * leaf.size, scale * leaf.size);
        if (leaf.strung)
          for (size_t i = 0; i < triangles.size(); i++)
            for (float& coordinate : triangles[i].c) coordinate += scale * static_cast<float>(i) / leaf.count;
        RayServer server;
        // Cells of any size are leaves: the root holds them all.
        server.setParams(KUtils::RayCasterParams{60, 2.0f, 1e30f});
        for (TriangleCorners& triangle : triangles) {
          for (float& coordinate : triangle.c) coordinate += offset;
          server.addStaticTriangle(nullptr, server.newId(), triangle.c);
        }
        server.build(1, nullptr, nullptr, nullptr);
        ASSERT_EQ(server.staticTree().statistics().leafCount(), 1);
        bool whole = server.staticTree().flatNodes()[0].wholeLeaf();
        if (!leaf.strung) {
          EXPECT_TRUE(whole);
        }
        narrowed += !whole;

        for (const TriangleCorners& triangle : triangles) {
          for (int corner = 0; corner < 3; corner++) {
            Vector a = triangle.corner(corner);
            Vector b = triangle.corner((corner + 1) % 3);
            for (float along : {0.0f, 0.5f, unit(random), unit(random), unit(random)}) {
              Vector target = a + (b - a) * along;
              for (int nudge = 0; nudge < 7; nudge++) {
                Vector aim = target;
                if (nudge > 0) aim[(nudge - 1) / 2] = std::nextafter(aim[(nudge - 1) / 2], nudge % 2 ? 1e30f : -1e30f);
                float distance = scale * std::pow(10.0f, 3.0f * unit(random));
                Vector origin = aim + randomDirection(random) * distance;
                RaycastRecord rc = makeQuery(origin, aim - origin);
                Hit expected = bruteForce(server.staticTree(), rc);
                Hit found = closest(server, rc);
                ASSERT_EQ(found.id, expected.id) << "ray " << rays;
                EXPECT_EQ(found.distance, expected.id ? expected.distance : 0.0) << "ray " << rays;
                rays++;
                hits += expected.id != 0;
              }
            }
          }
        }
      }
    }
  }
  EXPECT_GT(hits, rays / 3);
  EXPECT_EQ(narrowed, 8);
}

// The AVX2 form of the traversal and leaf test gives the baseline's hits to the last bit: random
// rays, with segments and skipped ids, and rays aimed at the floats around edges and vertices, on
// a soup (leaves that test all their groups) and a sphere (leaves that test their groups' bounds).
TEST(RayServerIntersect, TheAvx2KernelFindsTheBaselineKernelsHitsExactly) {
  if (SDTree::bestKernel() != SDTree::Kernel::avx2) GTEST_SKIP() << "the processor has no AVX2";
  std::vector<TriangleCorners> soup = randomSoup(3000, 5, 10.0f, 1.5f);
  for (const TriangleCorners& triangle : tessellatedSphere(32, 64, 4.0f, Vector(0, 0, 0))) soup.push_back(triangle);
  RayServer server;
  for (const TriangleCorners& triangle : soup) server.addStaticTriangle(nullptr, server.newId(), triangle.c);
  server.build(1, nullptr, nullptr, nullptr);
  const SDTree& tree = server.staticTree();
  int narrowed = 0;
  visitFlat(tree, 0, [&](const SDTreeFlatNode& node) {
    narrowed += node.isLeaf() && !node.isNull() && !node.wholeLeaf();
  });
  EXPECT_GT(narrowed, 10);
  std::mt19937 random(31);
  std::uniform_real_distribution<float> place(-15.0f, 15.0f);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  int hits = 0;
  for (int i = 0; i < 20000; i++) {
    Vector origin(place(random), place(random), place(random));
    Vector direction = randomDirection(random);
    if (i % 2) {
      const TriangleCorners& triangle = soup[random() % soup.size()];
      int corner = static_cast<int>(random() % 3);
      Vector aim = triangle.corner(corner) + (triangle.corner((corner + 1) % 3) - triangle.corner(corner)) * unit(random);
      int axis = static_cast<int>(random() % 3);
      aim[axis] = std::nextafter(aim[axis], i % 4 == 1 ? 1e30f : -1e30f);
      direction = aim - origin;
    }
    RaycastRecord rc = makeQuery(origin, direction);
    if (i % 3 == 1) rc.tMin = 5.0 * unit(random);
    if (i % 5 == 2) rc.tMax = rc.tMin + 20.0 * unit(random);
    if (i % 7 == 3) rc.skipId = bruteForce(tree, rc).id;
    rc.threadIndex = 0;
    rc.hit.distance = std::min(rc.tMax, KUtils::kNoHitDistance);
    RaycastRecord avx2 = rc;
    int baselineResult = tree.intersect(rc, SDTree::Kernel::baseline);
    int avx2Result = tree.intersect(avx2, SDTree::Kernel::avx2);
    ASSERT_EQ(avx2Result, baselineResult) << "ray " << i;
    EXPECT_EQ(avx2.hit.id, rc.hit.id) << "ray " << i;
    EXPECT_EQ(avx2.hit.primitive, rc.hit.primitive) << "ray " << i;
    EXPECT_EQ(avx2.hit.distance, rc.hit.distance) << "ray " << i;
    for (int k = 0; k < 3; k++) EXPECT_EQ(avx2.hit.bary[k], rc.hit.bary[k]) << "ray " << i;
    hits += baselineResult;
  }
  EXPECT_GT(hits, 2000);
}

// An abort leaves some subtrees null; queries then walk what was built, and every hit is a
// triangle that one of the built leaves holds. Where the abort falls depends on the jobs' timing,
// so several abort points are tried and at least one must give a partial tree.
TEST(RayServerIntersect, AnAbortedBuildAnswersFromTheLeavesItMade) {
  const std::vector<TriangleCorners> soup = randomSoup(20000, 8, 20.0f, 1.0f);
  TestThreadManager threads(4);
  std::mt19937 random(31);
  std::uniform_real_distribution<float> place(-25.0f, 25.0f);
  int partialTrees = 0;
  // Every record asks at each level; the first points fall after the root's records.
  for (int abortAt : {60000, 100000, 150000, 200000, 250000}) {
    SCOPED_TRACE("abort at " + std::to_string(abortAt));
    RayServer server(SDTreeSettings{4, 100, 20000, 0});
    for (const TriangleCorners& triangle : soup) server.addStaticTriangle(nullptr, server.newId(), triangle.c);
    TestProgress aborting;
    aborting.abortAtGetAbort(abortAt);
    server.build(2, nullptr, &aborting, &threads);

    const std::vector<int> ids = subtreeIds(server.staticTree(), 0);
    const std::set<int> held(ids.begin(), ids.end());
    if (held.empty() || held.size() == soup.size()) continue;
    partialTrees++;
    for (int i = 0; i < 1000; i++) {
      Vector origin(place(random), place(random), place(random));
      Hit hit = closest(server, makeQuery(origin, randomDirection(random)), 1);
      if (hit.id) {
        EXPECT_EQ(held.count(hit.id), 1u) << "ray " << i;
      }
    }
  }
  EXPECT_GT(partialTrees, 0);
}

// Also far from the origin, where the corners of a small sphere lie only some float steps apart:
// the tree must keep every triangle in each cell it reaches, whatever the rounding of its clipped
// parts.
TEST(RayServerIntersect, RaysFromInsideAClosedMeshAlwaysHitIt) {
  struct Case {
    float radius;
    Vector centre;
  } cases[] = {
      {3.0f, Vector(1, 2, 3)},
      {1.0f, Vector(1e6f, 7e5f, -3e5f)},
      {1e-3f, Vector(1e3f, 700.0f, -300.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    RayServer server;
    for (const TriangleCorners& triangle : tessellatedSphere(40, 80, c.radius, c.centre))
      server.addStaticTriangle(nullptr, server.newId(), triangle.c);
    server.build(1, nullptr, nullptr, nullptr);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> offset(-c.radius / 3.0f, c.radius / 3.0f);
    for (int i = 0; i < 20000; i++) {
      Vector origin = c.centre + Vector(offset(random), offset(random), offset(random));
      Hit hit = closest(server, makeQuery(origin, randomDirection(random)));
      ASSERT_NE(hit.id, 0) << "ray " << i;
    }
  }
}

// Rays aimed exactly at the shared edges (their midpoints) and vertices of a closed sphere from
// outside, within 30 degrees of the inward normal: each must enter the sphere there, at distance
// 1. A ray that slips through finds the far side or nothing; the closing figure is their share.
// Triangles keep their edges as floats rounded from the corners, so neighbours no longer share an
// edge exactly: a ray within a float's rounding of the edge can pass between them.
TEST(RayServerIntersect, EdgeAndVertexRaysOfAClosedMesh) {
  const std::vector<TriangleCorners> sphere = tessellatedSphere(60, 120, 1.0f, Vector(0, 0, 0));
  RayServer server;
  for (const TriangleCorners& triangle : sphere) server.addStaticTriangle(nullptr, server.newId(), triangle.c);
  server.build(1, nullptr, nullptr, nullptr);

  std::map<std::pair<std::vector<float>, std::vector<float>>, int> edges;
  std::map<std::vector<float>, int> vertices;
  for (const TriangleCorners& triangle : sphere) {
    for (int i = 0; i < 3; i++) {
      std::vector<float> a(triangle.c + 3 * i, triangle.c + 3 * i + 3);
      std::vector<float> b(triangle.c + 3 * ((i + 1) % 3), triangle.c + 3 * ((i + 1) % 3) + 3);
      vertices[a]++;
      edges[std::minmax(a, b)]++;
    }
  }
  std::mt19937 random(17);
  auto missRate = [&](const std::vector<Vector>& targets) {
    int misses = 0;
    for (const Vector& target : targets) {
      Vector origin = target + normalize(target) * 2.0f + randomDirection(random) * 0.5f;
      Hit hit = closest(server, makeQuery(origin, target - origin));
      if (hit.id == 0 || std::fabs(hit.distance - 1.0) > 1e-4) misses++;
    }
    return static_cast<double>(misses) / targets.size();
  };
  std::vector<Vector> edgeTargets;
  for (const auto& [edge, uses] : edges) {
    EXPECT_EQ(uses, 2);
    const std::vector<float>& a = edge.first;
    const std::vector<float>& b = edge.second;
    edgeTargets.push_back(Vector(0.5f * (a[0] + b[0]), 0.5f * (a[1] + b[1]), 0.5f * (a[2] + b[2])));
  }
  std::vector<Vector> vertexTargets;
  for (const auto& [vertex, uses] : vertices) vertexTargets.push_back(Vector(vertex[0], vertex[1], vertex[2]));
  double edgeMisses = missRate(edgeTargets);
  double vertexMisses = missRate(vertexTargets);
  std::printf("[ closing  ] edge rays: %zu, missed %.4f%%; vertex rays: %zu, missed %.4f%%\n", edgeTargets.size(),
              100.0 * edgeMisses, vertexTargets.size(), 100.0 * vertexMisses);
  RecordProperty("edge_miss_rate", std::to_string(edgeMisses));
  RecordProperty("vertex_miss_rate", std::to_string(vertexMisses));
  EXPECT_LT(edgeMisses, 0.01);
  EXPECT_LT(vertexMisses, 0.01);
}

TEST(RayServerIntersect, RaysWithNaNOrZeroDirectionsFindNothing) {
  RayServer server;
  for (const TriangleCorners& triangle : randomSoup(500, 4, 5.0f, 1.0f))
    server.addStaticTriangle(nullptr, server.newId(), triangle.c);
  server.build(1, nullptr, nullptr, nullptr);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const RaycastRecord rays[] = {
      makeQuery(Vector(nan, 0, 0), Vector(1, 0, 0)),
      makeQuery(Vector(0, 0, 0), Vector(nan, 1, 0)),
      makeQuery(Vector(0, 0, 0), Vector(0, 0, 0)),
  };
  for (RaycastRecord rc : rays) {
    RecordingReceiver receiver;
    EXPECT_EQ(server.intersect(rc, 0, &receiver, 0.0), 0);
    ASSERT_EQ(receiver.calls.size(), 1u);
    EXPECT_EQ(receiver.calls[0].hit, 0);
  }
}

TEST(RayServerIntersect, RenderThreadsQueryAtOnceEachWithItsOwnIndex) {
  TestThreadManager builders(4);
  RayServer server;
  for (const TriangleCorners& triangle : randomSoup(5000, 6, 10.0f, 1.0f))
    server.addStaticTriangle(nullptr, server.newId(), triangle.c);
  const int threadCount = 4;
  const int raysPerThread = 2000;
  server.build(threadCount, nullptr, nullptr, &builders);
  std::vector<RaycastRecord> rays;
  std::mt19937 random(8);
  std::uniform_real_distribution<float> place(-12.0f, 12.0f);
  for (int i = 0; i < raysPerThread; i++)
    rays.push_back(makeQuery(Vector(place(random), place(random), place(random)), randomDirection(random)));
  std::vector<Hit> expected;
  for (const RaycastRecord& rc : rays) expected.push_back(closest(server, rc));

  std::vector<std::vector<Hit>> found(threadCount);
  std::vector<std::thread> renderThreads;
  for (int thread = 0; thread < threadCount; thread++) {
    renderThreads.emplace_back([&, thread] {
      for (const RaycastRecord& rc : rays) found[thread].push_back(closest(server, rc, thread));
    });
  }
  for (std::thread& thread : renderThreads) thread.join();
  for (int thread = 0; thread < threadCount; thread++) {
    for (int i = 0; i < raysPerThread; i++) {
      EXPECT_EQ(found[thread][i].id, expected[i].id);
      EXPECT_EQ(found[thread][i].distance, expected[i].distance);
    }
  }
  EXPECT_EQ(server.getRaycastCount(), static_cast<uint64_t>((threadCount + 1) * raysPerThread));
}

// A closed mesh has no cracks for a ray to slip through: rays along -z through every corner and
// edge midpoint of the front half of a tessellated sphere, and through the pixel centres of an
// orthographic 64 x 64 view (many on the 45 degree meridians' edges), all hit the front surface.
TEST(RayServerIntersect, RaysThroughTheEdgesAndCornersOfAClosedMeshHitItsFrontSurface) {
  RayServer server;
  const std::vector<TriangleCorners> sphere = tessellatedSphere(16, 32, 1.0f, Vector(0.0f, 0.0f, 0.0f));
  for (const TriangleCorners& t : sphere) server.addStaticTriangle(nullptr, server.newId(), t.c);
  server.build(1, nullptr, nullptr, nullptr);
  std::vector<std::pair<float, float>> aims;
  for (const TriangleCorners& t : sphere)
    for (int k = 0; k < 3; k++) {
      const Vector a = t.corner(k), b = t.corner((k + 1) % 3);
      if (a.z > 0.05f && b.z > 0.05f) {
        aims.emplace_back(a.x, a.y);
        aims.emplace_back(0.5f * (a.x + b.x), 0.5f * (a.y + b.y));
      }
    }
  for (int j = 0; j < 64; j++)
    for (int i = 0; i < 64; i++) {
      const float x = -1.0f + (i + 0.5f) / 32.0f, y = 1.0f - (j + 0.5f) / 32.0f;
      if (x * x + y * y < 0.9f) aims.emplace_back(x, y);
    }
  int throughTheFront = 0;
  for (auto [x, y] : aims) {
    KUtils::RaycastRecord rc = makeQuery(Vector(x, y, 10.0f), Vector(0, 0, -1));
    ClosestHit receiver;
    server.intersect(rc, 0, &receiver, 0.0);
    if (receiver.hits && receiver.hit.distance < 10.0) throughTheFront++;
  }
  EXPECT_EQ(throughTheFront, static_cast<int>(aims.size()));
}
