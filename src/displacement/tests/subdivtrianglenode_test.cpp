// Loop refinement of triangle patches against the mathematics of the limit surface: quadratic
// reproduction, planes, closed surfaces, edge levels and crack-free neighbours, and the node rings
// at every level.
#include "displacement/subdivtrianglenode.h"

#include <gtest/gtest.h>

#include "displacement/subdivquadnode.h"
#include "sobrane/testing/expectnear.h"
#include "subdivringchecks.h"
#include "subdivtestnets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <utility>

using KUtils::Vector;
using namespace subdivtest;

namespace {

// The index of the first face of lattice cell (i, j).
int cellFace(int cols, int i, int j) { return 2 * (j * (cols - 1) + i); }

int segmentsOfLevel(int level) { return 1 << level; }

SubdivPatchSetup trianglePatch(const SubdivMesh& mesh, int face, int l0, int l1, int l2) {
  SubdivPatchSetup setup;
  const int segments[4] = {segmentsOfLevel(l0), segmentsOfLevel(l1), segmentsOfLevel(l2), 1};
  setup.init(false, segments, mesh, face);
  return setup;
}

float wave(const Vector& p) { return 0.05f * std::sin(3.0f * p.x) * std::cos(2.0f * p.y); }

// The leaf corners on the patch edge where coordinate zeroAxis is 0, by the coordinate of the
// edge's end vertex tAxis.
std::map<float, Vector> edgePoints(const std::vector<Leaf>& leaves, int zeroAxis, int tAxis) {
  std::map<float, Vector> points;
  for (const Leaf& leaf : leaves)
    for (int k = 0; k < 3; k++)
      if (leaf.coords[k][zeroAxis] == 0.0f) points[leaf.coords[k][tAxis]] = leaf.pos[k].v[0];
  return points;
}

// The point of the polyline through points at t.
Vector onPolyline(const std::map<float, Vector>& points, float t) {
  auto hi = points.lower_bound(t);
  if (hi->first == t) return hi->second;
  auto lo = std::prev(hi);
  float w = (t - lo->first) / (hi->first - lo->first);
  return lo->second * (1.0f - w) + hi->second * w;
}

}  // namespace

TEST(SubdivTriangleNode, PathsAndCornerSplits) {
  EXPECT_EQ(getChildIndex(0b1101, 1), 3);
  EXPECT_EQ(getChildIndex(0b1101, 0), 1);
  EXPECT_EQ(setChildIndex(0, 2, 1), 16);
  EXPECT_EQ(setChildIndex(0b1111, 1, 0), 0b0011);
  // Middle child first, then its corner child 0.
  Vector c[3];
  subTriangleCorners(2, (3 << 2) | 0, c);
  expectNearVector(c[0], Vector(0.5f, 0.25f, 0.25f), 0.0f);
  expectNearVector(c[1], Vector(0.25f, 0.25f, 0.5f), 0.0f);
  expectNearVector(c[2], Vector(0.5f, 0.0f, 0.5f), 0.0f);
  subTriangleCorners(0, 0, c);
  expectNearVector(c[1], Vector(0.0f, 1.0f, 0.0f), 0.0f);
}

TEST(SubdivTriangleNode, FullDescentVisitsEveryPathOnceWithItsCorners) {
  SubdivMesh mesh;
  buildNet(octahedron(), mesh);
  for (int depth = 0; depth <= 3; depth++) {
    std::vector<Leaf> leaves = allLeaves(trianglePatch(mesh, 5, depth, depth, depth));
    ASSERT_EQ(leaves.size(), static_cast<size_t>(1) << (2 * depth));
    std::set<int> paths;
    for (const Leaf& leaf : leaves) {
      paths.insert(leaf.path);
      Vector c[3];
      subTriangleCorners(depth, leaf.path, c);
      for (int k = 0; k < 3; k++) expectNearVector(leaf.coords[k], c[k], 0.0f);
    }
    EXPECT_EQ(paths.size(), leaves.size());
    EXPECT_EQ(*paths.rbegin(), static_cast<int>(leaves.size()) - 1);
  }
}

TEST(SubdivTriangleNode, LimitOfAQuadraticLatticeIsTheQuadraticRaised) {
  // Loop's limit of samples of z = x^2 + y^2 on a regular lattice of spacing h is
  // z = x^2 + y^2 + h^2 / 2, with normals along (-2x, -2y, 1).
  const float h = 0.5f;
  auto shifted = [&](float x, float y) { return Vector(x - 3.5f * h, y - 1.5f * h, 0.0f); };
  NetSpec spec = triangleLattice(8, 8, h, [&](float x, float y) {
    Vector s = shifted(x, y);
    return s.x * s.x + s.y * s.y;
  });
  SubdivMesh mesh;
  buildNet(spec, mesh);
  for (int depth = 1; depth <= 6; depth++) {
    for (int face : {cellFace(8, 2, 3), cellFace(8, 2, 3) + 1}) {
      std::vector<Leaf> leaves = allLeaves(trianglePatch(mesh, face, depth, depth, depth));
      for (const Leaf& leaf : leaves)
        for (int k = 0; k < 3; k++) {
          Vector p = leaf.pos[k].v[0];
          Vector s = shifted(p.x, p.y);
          ASSERT_NEAR(p.z, s.x * s.x + s.y * s.y + h * h / 2.0f, 2e-5f) << "depth " << depth;
          expectNearVector(leaf.normal[k].v[0], KUtils::normalize(Vector(-2.0f * s.x, -2.0f * s.y, 1.0f)), 1e-4f);
          expectNearVector(leaf.pos[k].v[1], p, 0.0f);
        }
    }
  }
}

TEST(SubdivTriangleNode, PlanarNetStaysInItsPlaneBoundariesIncluded) {
  // A lattice on the tilted plane z = 0.3 x - 0.2 y, every patch down to depth 3.
  NetSpec spec = triangleLattice(5, 4, 1.0f, [](float x, float y) { return 0.3f * x - 0.2f * y; });
  SubdivMesh mesh;
  buildNet(spec, mesh);
  const Vector normal = KUtils::normalize(Vector(-0.3f, 0.2f, 1.0f));
  for (const SubdivPatchRef& p : mesh.listPatches()) {
    for (const Leaf& leaf : allLeaves(setupPatch(mesh, p, 8)))
      for (int k = 0; k < 3; k++) {
        ASSERT_NEAR(leaf.pos[k].v[0] * normal, 0.0f, 1e-5f) << "face " << p.index;
        expectNearVector(leaf.normal[k].v[0], normal, 1e-5f);
      }
  }
}

TEST(SubdivTriangleNode, ClosedMeshKeepsItsEulerCharacteristic) {
  SubdivMesh mesh;
  buildNet(octahedron(), mesh);
  for (int depth = 1; depth <= 3; depth++) {
    std::vector<Vector> corners;
    size_t faces = 0;
    for (const SubdivPatchRef& p : mesh.listPatches())
      for (const Leaf& leaf : allLeaves(setupPatch(mesh, p, 1 << depth), wave)) {
        faces++;
        for (const VectorPair& c : leaf.pos) corners.push_back(c.v[0]);
      }
    int v = distinctPoints(corners, 1e-5f);
    int f = static_cast<int>(faces);
    EXPECT_EQ(v - 3 * f / 2 + f, 2) << "depth " << depth;
  }
}

TEST(SubdivTriangleNode, CoarseEdgeVerticesAreMidpointsOfTheirNeighbours) {
  // Levels (1, 3, 3): on edge 0 only the first halving is a limit point; the rest are midpoints
  // of the displaced points beside them.
  NetSpec spec = triangleLattice(6, 6, 1.0f, [](float x, float y) { return 0.1f * x * y; });
  SubdivMesh mesh;
  buildNet(spec, mesh);
  SubdivPatchSetup setup = trianglePatch(mesh, cellFace(6, 2, 2), 1, 3, 3);
  ASSERT_EQ(setup.depth, 3);
  std::vector<Leaf> leaves = allLeaves(setup, wave);
  std::map<float, Vector> edge = edgePoints(leaves, 2, 1);
  ASSERT_EQ(edge.size(), 9u);
  for (auto [t, p] : edge) {
    int eighths = static_cast<int>(t * 8.0f);
    if (eighths % 4 == 0) continue;
    int step = eighths % 2 ? 1 : 2;
    Vector mid = (edge.at(static_cast<float>(eighths - step) / 8.0f) + edge.at(static_cast<float>(eighths + step) / 8.0f)) * 0.5f;
    expectNearVector(p, mid, 1e-6f);
  }
  // The first halving is displaced off the straight line between the edge's ends.
  Vector straight = (edge.at(0.0f) + edge.at(1.0f)) * 0.5f;
  EXPECT_GT((edge.at(0.5f) - straight).length(), 1e-3f);
}

TEST(SubdivTriangleNode, NeighboursProduceTheSamePointsOnTheirSharedEdge) {
  NetSpec spec = triangleLattice(7, 7, 1.0f, [](float x, float y) { return 0.2f * x * x - 0.1f * x * y; });
  SubdivMesh mesh;
  buildNet(spec, mesh);
  const int cols = 7, cell = cellFace(cols, 2, 3);
  // Face a = (v, v+1, v+cols) has the shared edge v+1 -> v+cols at slot 1, face b =
  // (v+1, v+cols+1, v+cols) at slot 2; on both, t from v+1 to v+cols is the third coordinate.
  struct Case {
    int shared, a0, a2, b0, b1;
  };
  const Case cases[] = {{1, 3, 3, 1, 1}, {2, 3, 0, 2, 2}, {2, 1, 3, 3, 1}, {3, 3, 3, 0, 0}};
  for (const Case& c : cases) {
    std::vector<Leaf> a = allLeaves(trianglePatch(mesh, cell, c.a0, c.shared, c.a2), wave);
    std::vector<Leaf> b = allLeaves(trianglePatch(mesh, cell + 1, c.b0, c.b1, c.shared), wave);
    std::map<float, Vector> pa = edgePoints(a, 0, 2), pb = edgePoints(b, 1, 2);
    float step = 1.0f / static_cast<float>(1 << c.shared);
    for (float t = 0.0f; t <= 1.0f; t += step) expectNearVector(pa.at(t), pb.at(t), 0.0f);
    for (auto [t, p] : pa) expectNearVector(p, onPolyline(pb, t), 2e-5f);
    for (auto [t, p] : pb) expectNearVector(p, onPolyline(pa, t), 2e-5f);
  }
}

TEST(SubdivTriangleNode, ChildrenOfOneNodeTakeTheSameNewVertices) {
  // Siblings take each new vertex they share from one placement, so the leaves under one node
  // meet without even a rounding gap; the mixed grid has patches of both kinds.
  SubdivMesh mesh;
  buildNet(mixedGrid(), mesh);
  for (const SubdivPatchRef& p : mesh.listPatches()) {
    std::map<std::tuple<int, float, float, float>, std::pair<VectorPair, VectorPair>> seen;
    int shared = 0;
    for (const Leaf& leaf : allLeaves(setupPatch(mesh, p, 8), wave)) {
      const int parent = (leaf.path & ~kSecondTriangle) >> 2;
      for (int k = 0; k < 3; k++) {
        const Vector& c = leaf.coords[k];
        auto [it, added] = seen.try_emplace({parent, c.x, c.y, c.z}, leaf.pos[k], leaf.normal[k]);
        if (added) continue;
        shared++;
        for (int s = 0; s < 2; s++) {
          expectNearVector(leaf.pos[k].v[s], it->second.first.v[s], 0.0f);
          expectNearVector(leaf.normal[k].v[s], it->second.second.v[s], 0.0f);
        }
      }
    }
    EXPECT_GT(shared, 0);
  }
}

TEST(SubdivTriangleNode, LeavesOfOnePatchShareEveryCornerBitForBit) {
  // Leaves under different parents meet at vertices that the nodes on either side of an edge
  // both reach: unless those agree to the last bit, rays slip through the gaps between them.
  struct Net {
    const char* name;
    NetSpec spec;
  };
  const Net nets[] = {{"double cone of 3", cone(3, true)}, {"double cone of 9", cone(9, true)},
                      {"open cone of 7", cone(7, false)}, {"mixed grid", mixedGrid()}, {"cube", cube()}};
  const int segmentSets[][4] = {{8, 8, 8, 8}, {2, 16, 4, 8}};
  for (const Net& net : nets) {
    SubdivMesh mesh;
    buildNet(net.spec, mesh);
    // The end positions: not an affine image of the start, so both sets have rounding of their own.
    std::vector<Vector> second;
    for (const Vector& p : mesh.positions[0]) second.push_back(p * 1.25f + Vector(0.1f, -0.2f, 0.1f * p.x * p.x));
    for (const SubdivPatchRef& p : mesh.listPatches())
      for (const auto& segments : segmentSets)
        for (bool moving : {false, true}) {
          SubdivPatchSetup setup;
          setup.init(p.isQuad, segments, mesh, p.index);
          RecordingVisitor visitor;
          visitor.height = wave;
          setup.descend(visitor, moving ? second.data() : nullptr, -1);
          std::map<std::tuple<float, float, float>, std::pair<VectorPair, VectorPair>> seen;
          int shared = 0, differing = 0;
          for (const Leaf& leaf : visitor.leaves)
            for (int k = 0; k < 3; k++) {
              const Vector& c = leaf.coords[k];
              auto [it, added] = seen.try_emplace({c.x, c.y, c.z}, leaf.pos[k], leaf.normal[k]);
              if (added) continue;
              shared++;
              if (std::memcmp(&it->second.first, &leaf.pos[k], sizeof(VectorPair)) != 0 ||
                  std::memcmp(&it->second.second, &leaf.normal[k], sizeof(VectorPair)) != 0)
                differing++;
            }
          EXPECT_GT(shared, 0);
          // A full descent places each vertex once, asking the map for its height once; with
          // unequal levels, vertices between coarser ones are their midpoints instead.
          if (segments[1] == segments[0]) {
            EXPECT_EQ(visitor.displaceCalls, static_cast<int>(seen.size()));
          }
          // A path descent, as for a shading normal, places the vertices on its path itself.
          int pathDiffering = 0;
          for (size_t i = 0; i < visitor.leaves.size(); i += 5) {
            const Leaf& leaf = visitor.leaves[i];
            RecordingVisitor one;
            one.height = wave;
            setup.descend(one, moving ? second.data() : nullptr, leaf.path);
            if (std::memcmp(one.leaves.at(0).pos, leaf.pos, sizeof(leaf.pos)) != 0 ||
                std::memcmp(one.leaves.at(0).normal, leaf.normal, sizeof(leaf.normal)) != 0)
              pathDiffering++;
          }
          EXPECT_EQ(differing + pathDiffering, 0)
              << net.name << ", patch " << p.index << (p.isQuad ? " (quad)" : "") << ", segments " << segments[0]
              << " " << segments[1] << " " << segments[2] << (moving ? ", moving" : ", fixed");
        }
  }
}

TEST(SubdivTriangleNode, PathDescentReachesTheLeafOfTheFullDescent) {
  NetSpec spec = triangleLattice(6, 5, 1.0f, [](float x, float y) { return 0.2f * x * x - 0.3f * y; });
  SubdivMesh mesh;
  buildNet(spec, mesh);
  for (int face : {0, cellFace(6, 2, 2) + 1}) {
    SubdivPatchSetup setup = trianglePatch(mesh, face, 3, 2, 1);
    std::vector<Leaf> leaves = allLeaves(setup, wave);
    for (const Leaf& leaf : leaves) {
      RecordingVisitor visitor;
      visitor.height = wave;
      poisonStack();
      setup.descend(visitor, nullptr, leaf.path);
      ASSERT_EQ(visitor.leaves.size(), 1u);
      const Leaf& got = visitor.leaves[0];
      EXPECT_EQ(got.path, leaf.path);
      for (int k = 0; k < 3; k++)
        for (int s = 0; s < 2; s++) {
          expectNearVector(got.pos[k].v[s], leaf.pos[k].v[s], 0.0f);
          expectNearVector(got.normal[k].v[s], leaf.normal[k].v[s], 0.0f);
        }
    }
  }
}

TEST(SubdivTriangleNode, SecondPositionsRefineAlongside) {
  NetSpec spec = triangleLattice(5, 5, 1.0f, {});
  SubdivMesh mesh;
  buildNet(spec, mesh);
  // The second set is the first moved by an offset and scaled: an affine image, so its limit is
  // the image of the first limit.
  std::vector<Vector> second;
  for (const Vector& p : mesh.positions[0]) second.push_back(p * 2.0f + Vector(1, 2, 3));
  SubdivPatchSetup setup = trianglePatch(mesh, cellFace(5, 1, 1), 2, 2, 2);
  RecordingVisitor visitor;
  setup.descend(visitor, second.data(), -1);
  for (const Leaf& leaf : visitor.leaves)
    for (int k = 0; k < 3; k++) expectNearVector(leaf.pos[k].v[1], leaf.pos[k].v[0] * 2.0f + Vector(1, 2, 3), 1e-5f);
}

namespace {

// Walks every node of a descent with the node's own operations, checking each node's rings.
class RingChecker {
public:
  RingCensus census;

  void check(SubdivTriangleNode& node, int a) {
    expectCornerOrder(node);
    if (a == 0) return;
    node.evalCorners();
    SubdivTriangleNode refined;
    node.refine(refined);
    for (int k = 0; k < 4; k++) {
      SubdivTriangleNode child;
      node.makeChild(k, refined, child);
      // The new vertices: all three of the middle child, corners 0 and 1 of a corner child.
      for (int c = 0; c < (k == 3 ? 3 : 2); c++) census.add(child.n[c], child.gapIndex[c], k == 3 ? 2 : c == 0 ? 1 : 3);
      check(child, a - 1);
    }
  }
};

}  // namespace

TEST(SubdivTriangleNode, RingsFollowTheConventionsAtEveryLevel) {
  // The centre triangles of the mixed grid border quads; the grid's edge gives boundary rings.
  SubdivMesh mesh;
  buildNet(mixedGrid(), mesh);
  RingChecker checker;
  checkEveryRoot<SubdivTriangleNode>(mesh, 8, [&](SubdivTriangleNode& root, int depth) { checker.check(root, depth); });
  checker.census.expectOnlyEdgeVertexRings();

  // The open lattice has triangles on the boundary.
  SubdivMesh lattice;
  buildNet(triangleLattice(4, 3, 1.0f, {}), lattice);
  RingChecker open;
  checkEveryRoot<SubdivTriangleNode>(lattice, 4, [&](SubdivTriangleNode& root, int depth) { open.check(root, depth); });
  EXPECT_GT(open.census.boundary, 0);
}
