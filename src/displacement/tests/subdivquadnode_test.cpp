// Quad patches: leaf triangles and their paths, planes, the cube's limit, neighbours that meet
// triangle patches without cracks, and the node rings at every level.
#include "displacement/subdivquadnode.h"

#include <gtest/gtest.h>

#include "displacement/looprules.h"
#include "sobrane/testing/expectnear.h"
#include "subdivringchecks.h"
#include "subdivtestnets.h"

#include <algorithm>
#include <cmath>
#include <set>

using KUtils::Vector;
using namespace subdivtest;

namespace {

// The height depends on the position alone, so two patches that reach the same point of a shared
// edge displace it by the same amount.
float wave(const Vector& p) { return 0.05f * std::sin(3.0f * p.x) * std::cos(2.0f * p.y + p.z); }

// The comparison includes equality, so eps = 0 asks for identical coordinates; a strict one would
// reject even equal points there.
bool near(const Vector& a, const Vector& b, float eps) { return (a - b).lengthSqr() <= eps * eps; }

bool containsPoint(const std::vector<Vector>& points, const Vector& p, float eps) {
  return std::any_of(points.begin(), points.end(), [&](const Vector& q) { return near(p, q, eps); });
}

// The patch corners c0..c3 of a quad on diagonal edge d.
void quadCorners(const SubdivMesh& mesh, int d, int c[4]) {
  const SubdivEdge& e = mesh.edges[static_cast<size_t>(d)];
  const int* f0 = mesh.faces[static_cast<size_t>(e.firstFace)].vertices;
  const int* f1 = mesh.faces[static_cast<size_t>(e.secondFace)].vertices;
  c[0] = f1[(e.secondSlot + 2) % 3];
  c[1] = f0[(e.firstSlot + 1) % 3];
  c[2] = f0[(e.firstSlot + 2) % 3];
  c[3] = f0[e.firstSlot];
}

}  // namespace

TEST(SubdivQuadNode, RootTrianglesAndTheirCorners) {
  // A quad's parameters are (y, z), with x left at 0: corners c0 to c3 sit at (0, 0), (1, 0), (1,
  // 1) and (0, 1). The second triangle is therefore c1, c3, c0 and the first c3, c1, c2, and both
  // start with the diagonal, run in opposite directions.
  Vector c[3];
  subQuadTriangleCorners(0, kSecondTriangle, c);
  expectNearVector(c[0], Vector(0, 1, 0), 0.0f);
  expectNearVector(c[1], Vector(0, 0, 1), 0.0f);
  expectNearVector(c[2], Vector(0, 0, 0), 0.0f);
  subQuadTriangleCorners(0, 0, c);
  expectNearVector(c[0], Vector(0, 0, 1), 0.0f);
  expectNearVector(c[1], Vector(0, 1, 0), 0.0f);
  expectNearVector(c[2], Vector(0, 1, 1), 0.0f);
}

TEST(SubdivQuadNode, LeavesSplitAlongTheBaseDiagonal) {
  SubdivMesh mesh;
  buildNet(cube(), mesh);
  SubdivPatchRef quad = mesh.listPatches().at(0);

  std::vector<Leaf> depth1 = allLeaves(setupPatch(mesh, quad, 2));
  ASSERT_EQ(depth1.size(), 8u);
  // Child 0 splits from its corner 1 to 3, child 1 from its corner 0 to 2: in the square both run
  // parallel to the base diagonal from (1, 0) to (0, 1).
  auto sharedEdge = [&](int child) {
    std::vector<Vector> shared;
    const Leaf* pair[2] = {nullptr, nullptr};
    for (const Leaf& leaf : depth1)
      if ((leaf.path & ~kSecondTriangle) == child) pair[(leaf.path & kSecondTriangle) ? 1 : 0] = &leaf;
    // The corners of one triangle are distinct, so two matches between the pair mean one common
    // edge. Exact comparison works because the parameters here are halves, which floats hold
    // without rounding.
    for (const Vector& a : pair[0]->coords)
      for (const Vector& b : pair[1]->coords)
        if (near(a, b, 0.0f)) shared.push_back(a);
    return shared;
  };
  std::vector<Vector> e0 = sharedEdge(0), e1 = sharedEdge(1);
  ASSERT_EQ(e0.size(), 2u);
  ASSERT_EQ(e1.size(), 2u);
  EXPECT_TRUE(containsPoint(e0, Vector(0, 0, 0.5f), 0.0f) && containsPoint(e0, Vector(0, 0.5f, 0), 0.0f));
  EXPECT_TRUE(containsPoint(e1, Vector(0, 0.5f, 0.5f), 0.0f) && containsPoint(e1, Vector(0, 1, 0), 0.0f));

  for (int depth = 0; depth <= 3; depth++) {
    std::vector<Leaf> leaves = allLeaves(setupPatch(mesh, quad, 1 << depth));
    // Each level makes four children and each last node two triangles, 2 * 4^depth in all: 2, 8,
    // 32 and 128.
    ASSERT_EQ(leaves.size(), static_cast<size_t>(2) << (2 * depth));
    std::set<int> paths;
    for (const Leaf& leaf : leaves) {
      paths.insert(leaf.path);
      Vector c[3];
      subQuadTriangleCorners(depth, leaf.path, c);
      // y + z runs from 0 to 2 over the square, so starting at the far ends lets the first corner
      // replace or equal both bounds.
      float lowest = 2.0f, highest = 0.0f;
      for (int k = 0; k < 3; k++) {
        expectNearVector(leaf.coords[k], c[k], 0.0f);
        lowest = std::min(lowest, c[k].y + c[k].z);
        highest = std::max(highest, c[k].y + c[k].z);
      }
      EXPECT_TRUE(highest <= 1.0f || lowest >= 1.0f) << "leaf " << leaf.path << " straddles the base diagonal";
    }
    EXPECT_EQ(paths.size(), leaves.size());
  }
}

TEST(SubdivQuadNode, PlanarNetStaysInItsPlaneBoundariesIncluded) {
  NetSpec spec = quadGrid(4, 3);
  for (Vector& p : spec.positions) p.z = 0.5f * p.x + 0.25f * p.y;
  SubdivMesh mesh;
  buildNet(spec, mesh);
  // The slopes 0.5 and 0.25 give the normal (-0.5, -0.25, 1). The plane passes through the origin,
  // so a point's product with the unit normal is its distance from the plane and must be 0.
  const Vector normal = KUtils::normalize(Vector(-0.5f, -0.25f, 1.0f));
  std::vector<SubdivPatchRef> patches = mesh.listPatches();
  ASSERT_EQ(patches.size(), 6u);
  for (const SubdivPatchRef& p : patches)
    for (const Leaf& leaf : allLeaves(setupPatch(mesh, p, 8)))
      for (int k = 0; k < 3; k++) {
        ASSERT_NEAR(leaf.pos[k].v[0] * normal, 0.0f, 1e-5f);
        expectNearVector(leaf.normal[k].v[0], normal, 1e-5f);
      }
}

TEST(SubdivQuadNode, CubeCornersReachTheirLimitAndTheSurfaceKeepsTheCubesSymmetry) {
  SubdivMesh mesh;
  buildNet(cube(), mesh);
  // Each cube corner has three full neighbours and three opposite corners at half weight.
  const float m = 4.5f;
  const float g = loopLimitWeight(loopAlpha(m));
  // Take x at corner (1, 1, 1): the three edge neighbours have x = -1, 1, 1, sum 1, and the three
  // opposite corners x = -1, -1, 1, sum -1, which half weight makes -0.5. The neighbours add up to
  // 0.5, each unit of weight counting g / m, and the corner itself counts 1 - g.
  const float corner = (1.0f - g) + (g / m) * 0.5f;

  std::vector<Vector> points;
  size_t faces = 0;
  for (const SubdivPatchRef& p : mesh.listPatches()) {
    std::vector<Leaf> leaves = allLeaves(setupPatch(mesh, p, 4));
    faces += leaves.size();
    for (const Leaf& leaf : leaves)
      for (int k = 0; k < 3; k++) {
        points.push_back(leaf.pos[k].v[0]);
        const Vector& uv = leaf.coords[k];
        if ((uv.y == 0.0f || uv.y == 1.0f) && (uv.z == 0.0f || uv.z == 1.0f)) {
          const Vector& q = leaf.pos[k].v[0];
          // The expected signs are copied from the computed point, so one comparison of magnitudes
          // serves all eight corners.
          expectNearVector(q, Vector(std::copysign(corner, q.x), std::copysign(corner, q.y), std::copysign(corner, q.z)),
                           1e-6f);
          // Three faces meet alike at each corner, so the normal must lie on the cube's diagonal
          // through it.
          expectNearVector(leaf.normal[k].v[0], KUtils::normalize(q), 1e-5f);
        }
      }
  }
  // A quarter turn about x and about z generate the cube's rotations.
  for (const Vector& p : points) {
    EXPECT_TRUE(containsPoint(points, Vector(p.x, -p.z, p.y), 1e-5f));
    EXPECT_TRUE(containsPoint(points, Vector(-p.y, p.x, p.z), 1e-5f));
  }
  int f = static_cast<int>(faces);
  // Euler's formula V - E + F = 2 for a closed triangle surface, where each edge serves two faces
  // and E = 3F / 2. With 6 patches of 32 leaves, F = 192 and E = 288, so V must be 98; a crack
  // would leave extra distinct points and a larger result.
  EXPECT_EQ(distinctPoints(points, 1e-5f) - 3 * f / 2 + f, 2);
}

TEST(SubdivQuadNode, PathDescentReachesTheLeafOfTheFullDescent) {
  SubdivMesh mesh;
  NetSpec spec = quadGrid(4, 4);
  for (Vector& p : spec.positions) p.z = 0.1f * p.x * p.x - 0.2f * p.y;
  buildNet(spec, mesh);
  for (const SubdivPatchRef& p : {mesh.listPatches().at(0), mesh.listPatches().at(4)}) {
    SubdivPatchSetup setup;
    // Unequal counts give edge levels 3, 1, 0 and 2, so the two descents are compared where the
    // edges of one patch differ in level. The depth of 3 still yields 2 * 64 = 128 leaves.
    const int segments[4] = {8, 2, 1, 4};
    setup.init(true, segments, mesh, p.index);
    std::vector<Leaf> leaves = allLeaves(setup, wave);
    ASSERT_EQ(leaves.size(), 128u);
    for (const Leaf& leaf : leaves) {
      RecordingVisitor visitor;
      visitor.height = wave;
      // This has to come right before the descent, since calls made in between would overwrite the
      // filled stack.
      poisonStack();
      setup.descend(visitor, nullptr, leaf.path);
      ASSERT_EQ(visitor.leaves.size(), 1u);
      const Leaf& got = visitor.leaves[0];
      EXPECT_EQ(got.path, leaf.path);
      for (int k = 0; k < 3; k++) {
        expectNearVector(got.coords[k], leaf.coords[k], 0.0f);
        for (int s = 0; s < 2; s++) {
          expectNearVector(got.pos[k].v[s], leaf.pos[k].v[s], 0.0f);
          expectNearVector(got.normal[k].v[s], leaf.normal[k].v[s], 0.0f);
        }
      }
    }
  }
}

TEST(SubdivQuadNode, QuadAndTrianglePatchesMeetWithoutCracks) {
  // The centre's triangle patches share edges with the quad patches around them.
  SubdivMesh mesh;
  buildNet(mixedGrid(), mesh);
  std::vector<SubdivPatchRef> patches = mesh.listPatches();
  // Points of each patch's boundary, keyed by the mesh edge they lie on.
  struct EdgePoint {
    int a, b;  // the edge's vertices, a < b
    float t;   // from a to b
    Vector p;
  };
  std::vector<std::vector<EdgePoint>> perPatch;
  for (const SubdivPatchRef& p : patches) {
    SubdivPatchSetup setup;
    const int segments[4] = {4, 4, 4, 4};
    setup.init(p.isQuad, segments, mesh, p.index);
    int c[4];
    int corners = p.isQuad ? 4 : 3;
    Vector param[4];
    if (p.isQuad) {
      quadCorners(mesh, p.index, c);
      param[0] = Vector(0, 0, 0), param[1] = Vector(0, 1, 0), param[2] = Vector(0, 1, 1), param[3] = Vector(0, 0, 1);
    } else {
      std::copy(mesh.faces[static_cast<size_t>(p.index)].vertices, mesh.faces[static_cast<size_t>(p.index)].vertices + 3, c);
      param[0] = Vector(1, 0, 0), param[1] = Vector(0, 1, 0), param[2] = Vector(0, 0, 1);
    }
    std::vector<EdgePoint> points;
    for (const Leaf& leaf : allLeaves(setup, wave))
      for (int k = 0; k < 3; k++)
        for (int s = 0; s < corners; s++) {
          const Vector &from = param[s], &to = param[(s + 1) % corners];
          // This ratio is the place along the edge only if the point lies on that edge, which the
          // next test settles. For (0, 0.5, 0.5) on the edge from c0 to c1, t is about 0.707 and
          // the rebuilt point (0, 0.707, 0) is not near, so the point is dropped. A patch corner
          // passes for both of its edges.
          float t = (leaf.coords[k] - from).length() / (to - from).length();
          if (!near(leaf.coords[k], from + (to - from) * t, 1e-7f)) continue;
          int a = c[s], b = c[(s + 1) % corners];
          // Two patches may run along a shared edge in opposite directions. Ordering the vertices
          // and flipping t to match gives both the same key: t = 0.25 from vertex 6 to 5 is stored
          // as 0.75 from 5 to 6.
          points.push_back(a < b ? EdgePoint{a, b, t, leaf.pos[k].v[0]} : EdgePoint{b, a, 1.0f - t, leaf.pos[k].v[0]});
        }
    perPatch.push_back(points);
  }
  int shared = 0;
  for (size_t i = 0; i < perPatch.size(); i++)
    for (size_t j = 0; j < perPatch.size(); j++) {
      if (i == j || patches[i].isQuad == patches[j].isQuad) continue;
      for (const EdgePoint& x : perPatch[i])
        for (const EdgePoint& y : perPatch[j])
          if (x.a == y.a && x.b == y.b && std::fabs(x.t - y.t) < 1e-6f) {
            shared++;
            // The tolerance is zero because even a difference in rounding between the two sides
            // would open a crack.
            expectNearVector(x.p, y.p, 0.0f);
          }
    }
  // Every patch edge inside the grid is met twice, once from each side, at 5 points.
  EXPECT_GT(shared, 4 * 5 * 2);
}

namespace {

// Walks every node of a quad descent with the node's own operations, checking its rings.
class QuadRingChecker {
public:
  RingCensus census;

  void check(SubdivQuadNode& node, int a) {
    expectCornerOrder(node);
    // The node's own opposite corner is left out of each ring.
    for (int i = 0; i < 4; i++) {
      const int opposite = (i + 2) % 4;
      for (int j = 0; j < node.n[i]; j++)
        EXPECT_FALSE(near(node.ring[i][j].pos[0], node.ring[opposite][node.n[opposite]].pos[0], 1e-6f));
    }
    if (a == 0) return;
    node.evalCorners();
    SubdivQuadNode refined;
    // One refinement serves all four children, so refined must stay alive and unchanged until the
    // last makeChild call.
    node.refine(refined);
    Vector average(0, 0, 0);
    for (int i = 0; i < 4; i++) average += node.ring[i][node.n[i]].pos[0] * 0.25f;
    expectNearVector(refined.facePoint.pos[0], average, 1e-5f);
    for (int k = 0; k < 4; k++) {
      SubdivQuadNode child;
      node.makeChild(k, refined, child);
      EXPECT_EQ(child.n[0], 7);
      EXPECT_EQ(child.gapIndex[0], -1);
      // Corners 1 and 3 mirror each other, and so do their gaps: among four boundary neighbours
      // the gap lies between entries 2 and 3 for corner 1, and between entries 0 and 1 for corner
      // 3.
      for (int c : {1, 3}) census.add(child.n[c], child.gapIndex[c], c == 1 ? 3 : 1);
      check(child, a - 1);
    }
  }
};

}  // namespace

TEST(SubdivQuadNode, RingsFollowTheConventionsAtEveryLevel) {
  SubdivMesh mesh;
  buildNet(mixedGrid(), mesh);
  QuadRingChecker checker;
  // Eight segments give depth 3, so each quad patch has 1 + 4 + 16 + 64 = 85 nodes checked.
  checkEveryRoot<SubdivQuadNode>(mesh, 8, [&](SubdivQuadNode& root, int depth) { checker.check(root, depth); });
  checker.census.expectOnlyEdgeVertexRings();
  // The census check above allows boundary rings without requiring one, so their presence is
  // tested separately.
  EXPECT_GT(checker.census.boundary, 0);
}
