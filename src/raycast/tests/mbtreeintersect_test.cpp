#include "raycast/rayserver.h"

#include "movingscenes.h"
#include "testgenerators.h"
#include "testprogress.h"
#include "testrays.h"
#include "testscenes.h"
#include "testthreadmanager.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using KUtils::RaycastRecord;
using KUtils::Vector;

namespace {

struct Hit {
  int id;
  double distance;
  bool nearEdge;  // a barycentric weight within 1e-5 of 0: rounding may decide either way
};

// The closest hit over every triangle as it is at time, from its corners interpolated to that
// time (not from the tree's edge form), in double precision over the closed segment.
Hit bruteForce(const std::vector<MovingCorners>& triangles, const RaycastRecord& rc, float time) {
  Hit best = {0, std::min(rc.tMax, KUtils::kNoHitDistance), false};
  const double o[3] = {rc.origin.x, rc.origin.y, rc.origin.z};
  const double d[3] = {rc.direction.x, rc.direction.y, rc.direction.z};
  for (size_t i = 0; i < triangles.size(); i++) {
    const MovingCorners& triangle = triangles[i];
    if ((time - triangle.t1) * (time - triangle.t0) > 0.0f) continue;
    double p[3][3];
    for (int k = 0; k < 3; k++) {
      Vector c = triangle.corner(k, time);
      for (int a = 0; a < 3; a++) p[k][a] = c[a];
    }
    double e1[3], e2[3], s[3];
    for (int a = 0; a < 3; a++) {
      e1[a] = p[1][a] - p[0][a];
      e2[a] = p[2][a] - p[0][a];
      s[a] = o[a] - p[0][a];
    }
    double h[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
    double det = e1[0] * h[0] + e1[1] * h[1] + e1[2] * h[2];
    if (det == 0.0) continue;
    double u = (s[0] * h[0] + s[1] * h[1] + s[2] * h[2]) / det;
    double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
    double t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
    if (u < -1e-5 || v < -1e-5 || u + v > 1.0 + 1e-5 || t < rc.tMin || t > best.distance) continue;
    bool edge = u < 1e-5 || v < 1e-5 || u + v > 1.0 - 1e-5;
    best = Hit{static_cast<int>(i + 1), t, edge};
  }
  return best;
}

RaycastRecord rayAt(const Vector& origin, const Vector& direction, float time) {
  RaycastRecord rc = makeQuery(origin, direction);
  rc.time = time;
  return rc;
}

Hit closest(RayServer& server, RaycastRecord rc) {
  ClosestHit receiver;
  server.intersect(rc, 0, &receiver, 0.0);
  return receiver.hits ? Hit{receiver.hit.id, receiver.hit.distance, false} : Hit{0, 0.0, false};
}

// Rays at random times within their target's interval, from random points towards random points of
// targets (in turn, or picked at random), against the hit that a test of every face of mesh finds:
// whether there is one, its distance within tolerance and, with sameId, its face (copies of a face
// tie). Counts the hits.
void checkAimedRays(MBTree& tree, const std::vector<MovingCorners>& mesh, const std::vector<MovingCorners>& targets,
                    int rays, unsigned seed, bool pickAtRandom, double tolerance, bool sameId, int& hits) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_int_distribution<size_t> pick(0, targets.size() - 1);
  std::uniform_real_distribution<float> offset(-3.0f, 3.0f);
  for (int i = 0; i < rays; i++) {
    const MovingCorners& face = targets[pickAtRandom ? pick(random) : i % targets.size()];
    float time = face.t0 + (face.t1 - face.t0) * unit(random);
    float a = unit(random);
    float b = unit(random) * (1.0f - a);
    Vector aim = face.corner(0, time) + (face.corner(1, time) - face.corner(0, time)) * a +
                 (face.corner(2, time) - face.corner(0, time)) * b;
    Vector origin = aim + Vector(offset(random), offset(random), offset(random));
    RaycastRecord rc = rayAt(origin, aim - origin, time);
    Hit expected = bruteForce(mesh, rc, time);
    if (expected.nearEdge) continue;
    rc.hit.distance = KUtils::kNoHitDistance;
    ASSERT_EQ(tree.intersect(rc) != 0, expected.id != 0) << "ray " << i << " at time " << time;
    if (expected.id) {
      if (sameId) {
        EXPECT_EQ(rc.hit.id, expected.id) << "ray " << i;
      }
      EXPECT_NEAR(rc.hit.distance, expected.distance, tolerance) << "ray " << i;
    }
    hits += expected.id != 0;
  }
}

}  // namespace

TEST(MBTreeIntersect, RandomScenesGiveTheHitOfTheTrianglesInterpolatedToTheRaysTime) {
  TestThreadManager threads(4);
  struct Case {
    const char* name;
    int threadCount;
    float deform;
    bool someIntervals;
  } cases[] = {
      {"translating, one thread", 1, 0.0f, false},
      {"deforming over intervals past [0, 1], handed off between jobs", 2, 0.3f, true},
  };
  for (const Case& c : cases) {
    for (unsigned seed : {21u, 22u}) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      std::vector<MovingCorners> soup = randomMovingSoup(2000, seed, 8.0f, 1.0f, 2.0f, c.deform, c.someIntervals);
      RayServer server(SDTreeSettings(), MBTreeSettings{4, 100, 20000});
      addMovingFaces(server, soup);
      server.build(c.threadCount, nullptr, nullptr, &threads);
      std::mt19937 random(seed);
      std::uniform_real_distribution<float> coordinate(-8.0f, 8.0f);
      std::uniform_real_distribution<float> unit(0.0f, 1.0f);
      int hits = 0;
      for (int i = 0; i < 400; i++) {
        Vector origin(coordinate(random), coordinate(random), -20.0f);
        Vector target(coordinate(random), coordinate(random), 20.0f);
        float time = i % 5 == 0 ? static_cast<float>(i % 3) * 0.5f : unit(random);
        RaycastRecord rc = rayAt(origin, target - origin, time);
        Hit expected = bruteForce(soup, rc, time);
        if (expected.nearEdge) continue;
        Hit found = closest(server, rc);
        EXPECT_EQ(found.id, expected.id) << "ray " << i << " at time " << time;
        if (expected.id) {
          EXPECT_NEAR(found.distance, expected.distance, 1e-6 * expected.distance) << "ray " << i;
        }
        hits += expected.id != 0;
      }
      EXPECT_GT(hits, 50);
    }
  }
}

// Meshes that repeat a few moving faces many times over: no plane parts the copies of a face, so a
// tree that split them by their number would list them in every cell down to the duplication
// limit (a quad's two triangles: over 1,000 entries per triangle). Built on one thread or by
// jobs, every copy is listed in at most a few leaves, and rays at random times find the hit that a
// test of every triangle finds.
TEST(MBTreeIntersect, CopiesOfAFewMovingTrianglesShareFewLeavesAndGiveTheBruteForceHit) {
  const MovingCorners across = {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0.5f, 0.2f, 0.3f, 1.5f, 0.2f, 0.3f, 0.5f, 1.2f, 0.3f}, 0, 1};
  MovingCorners partOfTheTime = across;
  partOfTheTime.t0 = 0.25f;
  partOfTheTime.t1 = 0.75f;
  const struct {
    const char* name;
    std::vector<MovingCorners> faces;
  } cases[] = {
      {"one triangle", {across}},
      {"a quad's two triangles",
       {{{0, 0, 0, 1, 0, 0, 1, 1, 0}, {0.4f, 0.1f, 0, 1.4f, 0.1f, 0, 1.4f, 1.1f, 0}, 0, 1},
        {{0, 0, 0, 1, 1, 0, 0, 1, 0}, {0.4f, 0.1f, 0, 1.4f, 1.1f, 0, 0.4f, 1.1f, 0}, 0, 1}}},
      {"three crossing triangles, one deforming",
       {{{-1, -1, 0, 1, -1, 0, 0, 1, 0}, {-1, -1, 0.5f, 1, -1, 0.5f, 0, 1, 0.5f}, 0, 1},
        {{0, -1, -1, 0, 1, -1, 0, 0, 1}, {0.3f, -1, -1, 0.3f, 1, -1, 0.3f, 0.5f, 1}, 0, 1},
        {{-1, 0, -1, 1, 0, -1, 0, 0.2f, 1}, {-1, 0.2f, -1, 1, 0.2f, -1, 0, 0.4f, 1}, 0, 1}}},
      {"one triangle over two intervals", {across, partOfTheTime}},
  };
  const int copies = 1200;
  TestThreadManager threads(4);
  for (const auto& c : cases) {
    std::vector<MovingCorners> mesh;
    for (int i = 0; i < copies; i++) mesh.insert(mesh.end(), c.faces.begin(), c.faces.end());
    for (bool threaded : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (threaded ? ", threaded" : ", single-threaded"));
      MBTree tree(MBTreeSettings{4, 100, 20000});
      addMovingFaces(tree, mesh);
      tree.build(nullptr, threaded ? &threads : nullptr);
      EXPECT_LE(tree.leaves.count, 3 * static_cast<int>(mesh.size()));
      EXPECT_EQ(mbTreeFaults(tree, mesh), std::vector<std::string>());

      int hits = 0;
      checkAimedRays(tree, mesh, c.faces, 400, 7, false, 1e-5, false, hits);
      EXPECT_GT(hits, 300);
    }
  }
}

// Thin moving triangles from one point to a circle around it, and unit triangles crowded in a
// small cube moving several times their size: most planes near where they meet or cross cut most
// of them, so a tree that split them by their number alone would list each in more cells the more
// of them there are (6,000 of either: over 230 entries per triangle; a fan of 40,000: over 1,000).
// Built on one thread or by jobs, each is listed in a bounded number of leaves, and rays at random
// times find the hit that a test of every triangle finds.
TEST(MBTreeIntersect, TrianglesThatMostPlanesCutShareFewLeavesAndGiveTheBruteForceHit) {
  const double pi = 3.14159265358979323846;
  const int fanCount = 6000;
  std::vector<MovingCorners> fan;
  for (int i = 0; i < fanCount; i++) {
    MovingCorners triangle = {{}, {}, 0.0f, 1.0f};
    for (int k = 1; k < 3; k++) {
      double phi = 2.0 * pi * (i + k - 1) / fanCount;
      triangle.start[3 * k] = static_cast<float>(std::cos(phi));
      triangle.start[3 * k + 1] = static_cast<float>(std::sin(phi));
    }
    for (int k = 0; k < 9; k++) triangle.end[k] = triangle.start[k] + (k % 3 == 0 ? 0.3f : k % 3 == 1 ? 0.1f : 0.0f);
    fan.push_back(triangle);
  }
  const struct {
    const char* name;
    std::vector<MovingCorners> faces;
    int maxEntriesPerFace;
  } cases[] = {
      {"a moving flat fan", fan, 100},
      {"a crowded soup moving fast", randomMovingSoup(6000, 1, 2.0f, 0.5f, 2.0f, 0.0f, false), 60},
  };
  TestThreadManager threads(4);
  for (const auto& c : cases) {
    for (bool threaded : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (threaded ? ", threaded" : ", single-threaded"));
      MBTree tree(MBTreeSettings{4, 100, 20000});
      addMovingFaces(tree, c.faces);
      tree.build(nullptr, threaded ? &threads : nullptr);
      EXPECT_LE(tree.leaves.count, c.maxEntriesPerFace * static_cast<int>(c.faces.size()));

      int hits = 0;
      // The first hit may lie much nearer than the aim, on corners moved far in float.
      checkAimedRays(tree, c.faces, c.faces, 300, 5, true, 1e-5, true, hits);
      EXPECT_GT(hits, 150);
    }
  }
}

TEST(MBTreeIntersect, MovingTrianglesCountOnTheClosedSegmentAndOnlyWithinTheirInterval) {
  // The triangle across the z axis moves from depth 2 to depth 4 over its interval.
  struct Case {
    const char* name;
    float t0, t1;
    float time;
    double tMin, tMax;
    double distance;  // 0: no hit
  } cases[] = {
      {"half way through the motion", 0.0f, 1.0f, 0.5f, 0.0, 1e30, 3.0},
      {"exactly at tMin is a hit", 0.0f, 1.0f, 0.0f, 2.0, 1e30, 2.0},
      {"a little beyond tMax still counts", 0.0f, 1.0f, 0.0f, 0.0, 1.999995, 2.0},
      {"clearly beyond tMax is no hit", 0.0f, 1.0f, 0.0f, 0.0, 1.99, 0.0},
      {"before the interval", 0.25f, 1.0f, 0.2f, 0.0, 1e30, 0.0},
      {"after the interval", 0.0f, 0.75f, 0.8f, 0.0, 1e30, 0.0},
      {"an interval without duration is hit at its time", 0.5f, 0.5f, 0.5f, 0.0, 1e30, 2.0},
      {"an interval without duration is missed at other times", 0.5f, 0.5f, 0.6f, 0.0, 1e30, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TriangleCorners near = triangleAcross(0.0f, 0.0f, 2.0f);
    TriangleCorners far = triangleAcross(0.0f, 0.0f, 4.0f);
    RayServer server;
    server.addMovingTriangle(nullptr, server.newId(), near.c, far.c, c.t0, c.t1);
    server.build(1, nullptr, nullptr, nullptr);
    RaycastRecord rc = makeQuery(Vector(0.2f, 0.3f, 0.0f), Vector(0, 0, 1), c.tMin, c.tMax);
    rc.time = c.time;
    Hit found = closest(server, rc);
    EXPECT_EQ(found.id, c.distance > 0.0 ? 1 : 0);
    if (c.distance > 0.0) {
      EXPECT_NEAR(found.distance, c.distance, 1e-6);
    }
  }
}

TEST(MBTreeIntersect, AMovingTriangleAtAStaticOnesDistanceIsReportedFirstThenTheStaticOne) {
  // Both lie at 2; the moving one is searched after the static one and takes the hit on its
  // closed segment. The next pass, past the step, restores the static one's cached hit.
  RayServer server;
  TriangleCorners across = triangleAcross(0.0f, 0.0f, 2.0f);
  server.addStaticTriangle(nullptr, server.newId(), across.c);
  server.addMovingTriangle(nullptr, server.newId(), across.c, across.c, 0.0f, 1.0f);
  server.build(1, nullptr, nullptr, nullptr);
  RaycastRecord rc = rayAt(Vector(0.2f, 0.3f, 0.0f), Vector(0, 0, 1), 0.5f);
  RecordingReceiver receiver;
  EXPECT_EQ(server.intersect(rc, 0, &receiver, 0.1), 2);
  ASSERT_EQ(receiver.calls.size(), 3u);
  EXPECT_EQ(receiver.calls[0].id, 2);
  EXPECT_EQ(receiver.calls[1].id, 1);
  EXPECT_EQ(receiver.calls[2].hit, 0);
}

// Ids of different owners may meet: the skip of a ray names owner and id, in both trees.
TEST(MBTreeIntersect, ASkipNamesOwnerAndIdInTheStaticAndTheMotionBlurTree) {
  SolidBox nearOwner(KUtils::Box(Vector(-1, -1, 1), Vector(1, 1, 3)));
  SolidBox farOwner(KUtils::Box(Vector(-1, -1, 3), Vector(1, 1, 5)));
  TriangleCorners near = triangleAcross(0.0f, 0.0f, 2.0f);
  TriangleCorners far = triangleAcross(0.0f, 0.0f, 4.0f);
  const struct {
    SolidBox* skipOwner;
    double distance;
  } cases[] = {{&nearOwner, 4.0}, {&farOwner, 2.0}, {nullptr, 2.0}};
  for (bool moving : {false, true}) {
    RayServer server;
    if (moving) {
      server.addMovingTriangle(&nearOwner, 7, near.c, near.c, 0.0f, 1.0f);
      server.addMovingTriangle(&farOwner, 7, far.c, far.c, 0.0f, 1.0f);
    } else {
      server.addStaticTriangle(&nearOwner, 7, near.c);
      server.addStaticTriangle(&farOwner, 7, far.c);
    }
    server.build(1, nullptr, nullptr, nullptr);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(moving ? "moving, " : "static, ") + (c.skipOwner == &nearOwner ? "near" : c.skipOwner ? "far" : "none"));
      RaycastRecord rc = rayAt(Vector(0.2f, 0.3f, 0.0f), Vector(0, 0, 1), 0.5f);
      rc.skipId = 7;
      rc.skipOwner = c.skipOwner;
      EXPECT_NEAR(closest(server, rc).distance, c.distance, 1e-6);
    }
  }
}

TEST(MBTreeIntersect, TheSceneBoxCoversTheMovingTrianglesAndABuildTitlesBothTrees) {
  RayServer server;
  TriangleCorners near = triangleAcross(0.0f, 0.0f, 2.0f);
  TriangleCorners far = triangleAcross(5.0f, 0.0f, 4.0f);
  server.addMovingTriangle(nullptr, server.newId(), near.c, far.c, 0.0f, 1.0f);
  TestProgress progress;
  server.build(1, nullptr, &progress, nullptr);
  EXPECT_EQ(progress.titles(), (std::vector<std::string>{"Building static raycast accelerator...",
                                                         "Building motion blur raycast accelerator..."}));
  KUtils::Box box;
  server.getBBox(&box);
  // The swept triangles, x from -1 to 7 and z from 2 to 4, widened by the root cell's margin.
  EXPECT_LT(box.pmin.x, -1.0f);
  EXPECT_GT(box.pmin.x, -1.001f);
  EXPECT_GT(box.pmax.x, 7.0f);
  EXPECT_LT(box.pmax.x, 7.001f);
  EXPECT_LT(box.pmin.z, 2.0f);
  EXPECT_GT(box.pmax.z, 4.0f);
}

TEST(MBTreeIntersect, ARepeatedBuildAndAFreedFrameLeaveTheTrianglesSound) {
  std::vector<MovingCorners> soup = randomMovingSoup(300, 9, 5.0f, 1.0f, 1.0f, 0.2f, false);
  RayServer server;
  addMovingFaces(server, soup);
  auto hits = [&server, &soup] {
    int agreeing = 0;
    for (int i = 0; i < 60; i++) {
      RaycastRecord rc = rayAt(Vector(-10, i * 0.15f - 4.5f, 0.1f * i - 3.0f), Vector(1, 0.01f, 0), (i % 7) / 6.0f);
      Hit expected = bruteForce(soup, rc, rc.time);
      if (expected.nearEdge) continue;
      Hit found = closest(server, rc);
      EXPECT_EQ(found.id, expected.id) << i;
      agreeing += found.id == expected.id && found.id != 0;
    }
    return agreeing;
  };
  server.build(1, nullptr, nullptr, nullptr);
  EXPECT_GT(hits(), 10);
  // A second build takes the triangles back from their edge form first.
  server.build(1, nullptr, nullptr, nullptr);
  EXPECT_GT(hits(), 10);
  server.freeFrameData();
  RaycastRecord rc = rayAt(Vector(-10, 0, 0), Vector(1, 0, 0), 0.5f);
  EXPECT_EQ(closest(server, rc).id, 0);
}

// A ray parallel to a plane of an axis whose origin lies on a split plane of that axis meets
// the split at 0 x infinity: it must still find the closest hit ahead of its origin. A still soup
// of triangles; the rays start in the split planes of a twin of the server's tree, built alike.
TEST(MBTreeIntersect, ARayInASplitPlaneFindsTheClosestHitAheadOfItsOrigin) {
  std::vector<MovingCorners> soup;
  for (const TriangleCorners& t : randomSoup(300, 11, 10.0f, 1.5f)) {
    MovingCorners still;
    std::copy(t.c, t.c + 9, still.start);
    std::copy(t.c, t.c + 9, still.end);
    still.t0 = 0.0f;
    still.t1 = 1.0f;
    soup.push_back(still);
  }
  RayServer server;
  addMovingFaces(server, soup);
  server.build(1, nullptr, nullptr, nullptr);
  MBTree twin;
  addMovingFaces(twin, soup);
  twin.build(nullptr, nullptr);
  std::vector<std::pair<int, float>> splits;
  std::vector<const MBTree::Node*> pending = {twin.root};
  while (!pending.empty()) {
    const MBTree::Node* node = pending.back();
    pending.pop_back();
    if (!node || node->flags == MBTree::Node::kLeaf) continue;
    if (node->flags < MBTree::Node::kTimeAxis) splits.emplace_back(node->flags, node->split);
    pending.push_back(node->children[0]);
    pending.push_back(node->children[1]);
  }
  ASSERT_FALSE(splits.empty());
  const Vector directions[3][2] = {{Vector(0, 0.6f, -0.8f), Vector(0, -0.8f, 0.6f)},
                                   {Vector(0.6f, 0, -0.8f), Vector(-0.8f, 0, 0.6f)},
                                   {Vector(0.6f, -0.8f, 0), Vector(-0.8f, 0.6f, 0)}};
  int mismatches = 0;
  for (auto [axis, split] : splits)
    for (const Vector& direction : directions[axis])
      for (float offset : {-6.0f, 0.0f, 6.0f}) {
        Vector origin(offset, -offset, 0.5f * offset);
        origin[axis] = split;
        RaycastRecord rc = rayAt(origin, direction, 0.0f);
        Hit expected = bruteForce(soup, rc, 0.0f);
        Hit found = closest(server, rc);
        if (expected.nearEdge) continue;
        if (found.id != expected.id || (found.id && std::abs(found.distance - expected.distance) > 1e-4)) mismatches++;
      }
  EXPECT_EQ(mismatches, 0);
}

// A closed sphere far from the origin, standing still or turning about its axis, where its
// corners lie only some float steps apart: the tree must keep every triangle in each cell it
// reaches at every time, whatever the rounding of the parts that the planes cut off.
TEST(MBTreeIntersect, RaysFromInsideAClosedMovingMeshAlwaysHitIt) {
  struct Case {
    float radius;
    Vector centre;
    double turn;  // radians about the z axis over [0, 1]
  } cases[] = {
      {3.0f, Vector(1, 2, 3), 0.17},
      {1.0f, Vector(1e6f, 7e5f, -3e5f), 0.0},
      {1.0f, Vector(1e6f, 7e5f, -3e5f), 0.17},
      {1e-3f, Vector(1e3f, 700.0f, -300.0f), 0.17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.radius) + " turning by " + std::to_string(c.turn));
    std::vector<MovingCorners> sphere;
    for (const TriangleCorners& triangle : tessellatedSphere(40, 80, c.radius, c.centre)) {
      MovingCorners moving = {{}, {}, 0.0f, 1.0f};
      for (int k = 0; k < 3; k++) {
        const double x = triangle.c[3 * k] - static_cast<double>(c.centre.x);
        const double y = triangle.c[3 * k + 1] - static_cast<double>(c.centre.y);
        for (int a = 0; a < 3; a++) moving.start[3 * k + a] = triangle.c[3 * k + a];
        moving.end[3 * k] = static_cast<float>(c.centre.x + x * std::cos(c.turn) - y * std::sin(c.turn));
        moving.end[3 * k + 1] = static_cast<float>(c.centre.y + x * std::sin(c.turn) + y * std::cos(c.turn));
        moving.end[3 * k + 2] = triangle.c[3 * k + 2];
      }
      sphere.push_back(moving);
    }
    RayServer server;
    addMovingFaces(server, sphere);
    server.build(1, nullptr, nullptr, nullptr);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> offset(-c.radius / 3.0f, c.radius / 3.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::normal_distribution<float> normal;
    for (int i = 0; i < 20000; i++) {
      const Vector origin = c.centre + Vector(offset(random), offset(random), offset(random));
      const Vector direction(normal(random), normal(random), normal(random));
      ASSERT_NE(closest(server, rayAt(origin, direction, unit(random))).id, 0) << "ray " << i;
    }
  }
}

// The normal of a moving triangle is quadratic in time: one that turns from one line to another
// has no area at either end of its interval but some between them, and must be hit there.
TEST(MBTreeIntersect, ATriangleWithoutAreaOnlyAtBothEndsIsHitBetweenThem) {
  const MovingCorners turning = {{0, 0, 0, 1, 0, 0, 2, 0, 0}, {0, 0, 0, 0, 2, 0, 0, 1, 0}, 0.0f, 1.0f};
  RayServer server;
  addMovingFaces(server, {turning});
  server.build(1, nullptr, nullptr, nullptr);
  // At time 0.5 the corners are (0, 0, 0), (0.5, 1, 0) and (1, 0.5, 0).
  const Hit hit = closest(server, rayAt(Vector(0.5f, 0.5f, 1.0f), Vector(0, 0, -1), 0.5f));
  EXPECT_EQ(hit.id, 1);
  EXPECT_NEAR(hit.distance, 1.0, 1e-9);
}
