// Patch set-up: edge levels from segment counts, the corner numbering of quads and the corner
// rings a descent starts from.
#include "displacement/subdivpatchsetup.h"

#include <gtest/gtest.h>

#include "subdivtestnets.h"

#include <algorithm>

using KUtils::Vector;
using namespace subdivtest;

namespace {

bool contains(const std::vector<RingEntry>& ring, int vertex) {
  return std::any_of(ring.begin(), ring.end(), [&](const RingEntry& e) { return e.vertex == vertex; });
}

}  // namespace

// The level is the smallest L for which 2^L reaches the segment count: 5 needs 3 halvings because
// 4 < 5 <= 8, and 257 needs 9. Counts of 0 and 1 both leave the edge unsplit.
TEST(SubdivPatchSetup, EdgeLevelIsTheHalvingsOfTheSegmentCount) {
  const int cases[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {256, 8}, {257, 9}, {512, 9}};
  for (const auto& c : cases) EXPECT_EQ(edgeLevelOf(c[0]), c[1]) << c[0] << " segments";
}

TEST(SubdivPatchSetup, LevelsAndDepthFollowThePatchEdges) {
  SubdivMesh mesh;
  buildNet(octahedron(), mesh);
  SubdivPatchSetup setup;
  // A triangle patch has three edges, so the fourth count must be ignored: 99 would give level 7
  // and raise the depth with it. The depth is the largest level in use, 3 from the 5 segments.
  const int segments[4] = {1, 5, 3, 99};
  setup.init(false, segments, mesh, 0);
  EXPECT_EQ(setup.edgeLevels[0], 0);
  EXPECT_EQ(setup.edgeLevels[1], 3);
  EXPECT_EQ(setup.edgeLevels[2], 2);
  EXPECT_EQ(setup.edgeLevels[3], 0);
  EXPECT_EQ(setup.depth, 3);
}

TEST(SubdivPatchSetup, QuadCornersRingsAndLevelsOfALoneQuad) {
  SubdivMesh mesh;
  buildNet(loneQuad(), mesh);
  const int corners[4] = {3, 2, 0, 1};

  std::vector<int> edgeSegments(static_cast<size_t>(mesh.edgeCount()));
  // Each mesh edge gets its own power of two, so a count fetched from a wrong edge, the diagonal
  // included, cannot pass for the right one.
  for (int e = 0; e < mesh.edgeCount(); e++) edgeSegments[static_cast<size_t>(e)] = 1 << e;
  SubdivPatchRef quad = mesh.listPatches().at(0);
  int segments[4];
  mesh.patchSegments(quad, edgeSegments.data(), segments);
  for (int s = 0; s < 4; s++)
    EXPECT_EQ(segments[s], 1 << findEdge(mesh, corners[s], corners[(s + 1) % 4])) << "edge " << s;

  SubdivPatchSetup setup;
  int64_t bytes = setup.init(true, segments, mesh, quad.index);
  EXPECT_TRUE(setup.isQuad);
  EXPECT_EQ(setup.faceIndex, quad.index);
  // Each lone corner sees its previous and next corner across the boundary gap, never the
  // opposite corner across the diagonal.
  EXPECT_EQ(ringVertices(setup.rings[0]), (std::vector<int>{3, 0, 2}));
  // rings[k] belongs to corner (k + 1) % 4 and ends with that corner itself: here vertex 0,
  // corners[2], follows its previous corner 2 and its next corner 1.
  EXPECT_EQ(ringVertices(setup.rings[1]), (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(ringVertices(setup.rings[2]), (std::vector<int>{0, 3, 1}));
  EXPECT_EQ(ringVertices(setup.rings[3]), (std::vector<int>{1, 2, 3}));
  for (int k = 0; k < 4; k++) EXPECT_EQ(setup.gapIndex[k], 1);
  EXPECT_FALSE(contains(setup.rings[0], 1));
  EXPECT_FALSE(contains(setup.rings[2], 2));
  EXPECT_EQ(bytes, 12 * static_cast<int64_t>(sizeof(RingEntry)));
}

TEST(SubdivPatchSetup, QuadRingsInAClosedNetFollowTheConventions) {
  SubdivMesh mesh;
  buildNet(cube(), mesh);
  std::vector<SubdivPatchRef> patches = mesh.listPatches();
  ASSERT_EQ(patches.size(), 6u);
  for (const SubdivPatchRef& p : patches) {
    ASSERT_TRUE(p.isQuad);
    SubdivPatchSetup setup = setupPatch(mesh, p, 4);
    const SubdivEdge& d = mesh.edges[static_cast<size_t>(p.index)];
    const int* f0 = mesh.faces[static_cast<size_t>(d.firstFace)].vertices;
    const int* f1 = mesh.faces[static_cast<size_t>(d.secondFace)].vertices;
    // c[1] and c[3] are the diagonal's ends, c[0] and c[2] the vertices off it. In loneQuad(), f0
    // = (0, 1, 2) with slot 1 and f1 = (2, 1, 3) with slot 0 give f1[2], f0[2], f0[0], f0[1] = 3,
    // 2, 0, 1.
    const int c[4] = {f1[(d.secondSlot + 2) % 3], f0[(d.firstSlot + 1) % 3], f0[(d.firstSlot + 2) % 3], f0[d.firstSlot]};
    for (int k = 0; k < 4; k++) {
      const std::vector<RingEntry>& ring = setup.rings[k];
      // A cube corner: three quads, the patch's own and two whose opposite corners count half.
      ASSERT_EQ(ring.size(), 6u);
      EXPECT_EQ(ring[0].vertex, c[k]);
      EXPECT_EQ(ring[4].vertex, c[(k + 2) % 4]);
      EXPECT_EQ(ring[5].vertex, c[(k + 1) % 4]);
      EXPECT_FALSE(contains(ring, c[(k + 3) % 4]));
      // Flag 1 marks a neighbour along a patch edge, 0 the opposite corner of an adjoining quad.
      const uint8_t flags[] = {1, 0, 1, 0, 1};
      for (int j = 0; j < 5; j++) EXPECT_EQ(ring[static_cast<size_t>(j)].flag, flags[j]);
      EXPECT_EQ(setup.gapIndex[k], -1);
    }
    EXPECT_EQ(setup.depth, 2);
  }
}

TEST(SubdivPatchSetup, QuadOnTheBoundaryKeepsItsGapsAfterTrimming) {
  // The quads of a 3 x 2 grid: every corner lies on the boundary.
  SubdivMesh mesh;
  buildNet(quadGrid(3, 2), mesh);
  for (const SubdivPatchRef& p : mesh.listPatches()) {
    ASSERT_TRUE(p.isQuad);
    SubdivPatchSetup setup = setupPatch(mesh, p, 2);
    for (int k = 0; k < 4; k++) {
      const std::vector<RingEntry>& ring = setup.rings[k];
      // The centre is stored last, so the neighbours are entries 0 to n - 1. Gap index c means the
      // gap between entries c - 1 and c, hence the range 1 to n - 1.
      int n = static_cast<int>(ring.size()) - 1;
      int c = setup.gapIndex[k];
      ASSERT_GE(c, 1);
      ASSERT_LE(c, n - 1);
      // The two entries beside the gap are the corner's neighbours along the grid's border.
      const Vector& centre = mesh.positions[0][static_cast<size_t>(ring[static_cast<size_t>(n)].vertex)];
      for (int e : {c - 1, c}) {
        const Vector& q = mesh.positions[0][static_cast<size_t>(ring[static_cast<size_t>(e)].vertex)];
        // Sharing a coordinate is not enough, it must be that of a border line: from (1, 0) the
        // neighbour (0, 0) passes on y = 0, while (1, 1) shares only x = 1, a line inside the
        // grid.
        bool alongBorder = (q.y == centre.y && (centre.y == 0.0f || centre.y == 1.0f)) ||
                           (q.x == centre.x && (centre.x == 0.0f || centre.x == 2.0f));
        EXPECT_TRUE(alongBorder) << "corner " << k << " entry " << e;
      }
    }
  }
}
