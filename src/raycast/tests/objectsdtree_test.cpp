// The per-object static trees: the per-mesh tree over face indices and the bake tree over
// texture-space triangles, built by the static trees' node build with the per-object rules.
#include "raycast/objectsdtree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/mesh.h"
#include "raycast/bakesdtree.h"
#include "raycast/meshsdtree.h"
#include "sobrane/raycastrecord.h"
#include "testthreadmanager.h"
#include "winhooks.h"

using KUtils::Box;
using KUtils::Vector;

namespace {

// A row of n triangles along x, each touching the next: triangle i over x in [i, i + 1],
// y in [0, 1], z = 0.
Mesh rowOfTriangles(int n) {
  // Neighbours share positions but not vertices: face i owns vertices 3i to 3i + 2, so face 17
  // uses 51, 52 and 53.
  Mesh mesh;
  mesh.setNumVerts(3 * n);
  mesh.setNumFaces(n);
  for (int i = 0; i < n; i++) {
    float x = static_cast<float>(i);
    mesh.setVert(3 * i, Point3(x, 0.0f, 0.0f));
    mesh.setVert(3 * i + 1, Point3(x + 1.0f, 0.0f, 0.0f));
    mesh.setVert(3 * i + 2, Point3(x, 1.0f, 0.0f));
    mesh.faces[i].setVerts(3 * i, 3 * i + 1, 3 * i + 2);
  }
  return mesh;
}

// Triangles with corners up to size from centres uniform in [-extent, extent]^3, reproducible.
Mesh triangleSoup(int n, unsigned seed, float extent, float size) {
  // Tests should rest on properties of the soup, not on exact coordinates: the generator's numbers
  // are fixed by the standard, but the distribution's algorithm and the order in which the
  // constructor arguments draw from it are left to the toolchain.
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> centre(-extent, extent), offset(-size, size);
  Mesh mesh;
  mesh.setNumVerts(3 * n);
  mesh.setNumFaces(n);
  for (int i = 0; i < n; i++) {
    Point3 c(centre(random), centre(random), centre(random));
    for (int k = 0; k < 3; k++) mesh.setVert(3 * i + k, c + Point3(offset(random), offset(random), offset(random)));
    mesh.faces[i].setVerts(3 * i, 3 * i + 1, 3 * i + 2);
  }
  return mesh;
}

// A leaf together with what the walk worked out on the way down to it. The node pointer is
// borrowed from the tree, so a Leaf must not outlive the tree or its release.
struct Leaf {
  const SDTreeNodeOf<int>* node;
  Box cell;
  int depth;
};

// Every leaf with its cell and depth (the root at depth 1); interior splits must lie in their cell.
std::vector<Leaf> leavesOf(const MeshSDTree& tree) {
  std::vector<Leaf> leaves;
  // Nodes store only an axis and a split, so cells are rebuilt on the way down from the scene box.
  // The lambda sits in a std::function because it has to call itself by name.
  std::function<void(const SDTreeNodeOf<int>*, const Box&, int)> walk = [&](const SDTreeNodeOf<int>* node,
                                                                             const Box& cell, int depth) {
    // A null child stands for an empty half and adds no leaf, which is why the length of the
    // result can be compared with the tree's own leaf count.
    if (!node) return;
    if (node->flags == SDTreeNodeOf<int>::kLeaf) {
      leaves.push_back(Leaf{node, cell, depth});
      return;
    }
    // In an interior node flags is the split axis, 0 to 2, and can index a corner directly. This
    // holds only after the kLeaf test above.
    int axis = node->flags;
    EXPECT_GE(node->split, cell.pmin[axis]);
    EXPECT_LE(node->split, cell.pmax[axis]);
    // Both halves keep the split plane: an x range of [0, 64] split at 32 gives [0, 32] and [32,
    // 64]. A face lying in the plane therefore touches either cell.
    Box below = cell, above = cell;
    below.pmax[axis] = node->split;
    above.pmin[axis] = node->split;
    walk(node->children[0], below, depth + 1);
    walk(node->children[1], above, depth + 1);
  };
  walk(tree.root, tree.sceneBox, 1);
  return leaves;
}

// The tree's shape: splits and each leaf's face indices in ascending order.
std::string shapeOf(const MeshSDTree& tree) {
  // An interior node is written as "(axis:split " with its two children and ")", a leaf as its
  // faces in brackets and a missing child as "-", for example "(0:32 [0 1 ][2 ])". Splits print
  // with the stream's default six significant digits, so two that differ only beyond those, such
  // as 32.00001 and 32.00002, compare as equal.
  std::ostringstream text;
  std::function<void(const SDTreeNodeOf<int>*)> walk = [&](const SDTreeNodeOf<int>* node) {
    if (!node) {
      text << "-";
      return;
    }
    if (node->flags == SDTreeNodeOf<int>::kLeaf) {
      std::vector<int> faces;
      for (int i = 0; i < node->leaf.count; i++) faces.push_back(*node->leaf.faces[i]);
      // The order of entries inside a leaf is not part of the shape, so it is removed before
      // comparing.
      std::sort(faces.begin(), faces.end());
      text << "[";
      for (int face : faces) text << face << " ";
      text << "]";
      return;
    }
    text << "(" << node->flags << ":" << node->split << " ";
    walk(node->children[0]);
    walk(node->children[1]);
    text << ")";
  };
  walk(tree.root);
  return text.str();
}

// The intervals are closed: [0, 1] and [1, 2] touch. Flat boxes, whose two corners agree on an
// axis, work for the same reason.
bool boxesTouch(const Box& a, const Box& b) {
  for (int axis = 0; axis < 3; axis++)
    if (a.pmin[axis] > b.pmax[axis] || b.pmin[axis] > a.pmax[axis]) return false;
  return true;
}

Box faceBox(const Mesh& mesh, int face) {
  Box box;
  for (DWORD v : mesh.faces[face].v) box += Vector(mesh.verts[v].x, mesh.verts[v].y, mesh.verts[v].z);
  return box;
}

// Builds mesh's tree single-threaded and threaded, and hands each build to check.
template <class Check>
void forBothBuilds(Mesh& mesh, Check check) {
  // Each pass makes its own tree, declared after the thread manager so that it is destroyed first.
  // A failed ASSERT inside check returns from that callable only, so the other build is still
  // examined.
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "single-threaded");
    TestThreadManager threads(4);
    MeshSDTree tree(&mesh, SDTreeSettings{4, 64, 1000});
    tree.collectFaces();
    tree.build(nullptr, threaded ? &threads : nullptr);
    check(tree);
  }
}

}  // namespace

// Hides faces 0, 7, 14 and so on up to 2996, 429 of the 3000, and expects exactly the others in
// the leaves. A face that crosses a split may be listed on both sides, so the counts in seen are
// only compared with zero.
TEST(MeshSDTree, LeavesHoldEveryFaceOnceWithoutEndMarkersInCellsTheyTouch) {
  Mesh mesh = triangleSoup(3000, 3, 10.0f, 1.0f);
  for (int f = 0; f < mesh.numFaces; f += 7) mesh.faces[f].SetHide(true);
  forBothBuilds(mesh, [&](MeshSDTree& tree) {
    ASSERT_NE(tree.root, nullptr);
    std::vector<int> seen(static_cast<size_t>(mesh.numFaces), 0);
    int entries = 0;
    for (const Leaf& leaf : leavesOf(tree)) {
      // The root has depth 1 and a node may split while its depth is at most maxLevels, so the
      // deepest leaves lie one level below that.
      EXPECT_LE(leaf.depth, tree.maxLevels + 1);
      entries += leaf.node->leaf.count;
      for (int i = 0; i < leaf.node->leaf.count; i++) {
        int face = *leaf.node->leaf.faces[i];
        seen[face]++;
        EXPECT_TRUE(boxesTouch(faceBox(mesh, face), leaf.cell)) << "face " << face;
      }
    }
    // No end markers: the leaf store holds exactly the leaves' entries.
    EXPECT_EQ(tree.leaves.count, entries);
    for (int f = 0; f < mesh.numFaces; f++) EXPECT_EQ(seen[f] > 0, f % 7 != 0) << "face " << f;
    EXPECT_EQ(tree.statistics().leafCount(), static_cast<int>(leavesOf(tree).size()));
  });
}

// A mesh whose last faces repeat one triangle beside a cloud of others: the node left with the
// copies alone is one leaf, where splitting would list every copy in each cell down to the
// deepest level.
TEST(MeshSDTree, CopiesOfOneFaceShareOneLeaf) {
  const int others = 400;
  const int copies = 200;
  Mesh soup = triangleSoup(others, 5, 10.0f, 1.0f);
  Mesh mesh;
  mesh.setNumVerts(3 * others + 3);
  mesh.setNumFaces(others + copies);
  // The soup's vertices keep their positions 0 to 1199, so its faces can be copied with their
  // indices unchanged.
  for (int v = 0; v < 3 * others; v++) mesh.setVert(v, soup.verts[v]);
  for (int f = 0; f < others; f++) mesh.faces[f] = soup.faces[f];
  // The soup reaches at most 10 + 1 = 11 on an axis, while this triangle starts at x = 28. The gap
  // lets a split separate the copies from everything else.
  mesh.setVert(3 * others, Point3(28.0f, -1.0f, 0.5f));
  mesh.setVert(3 * others + 1, Point3(33.0f, 0.0f, 1.0f));
  mesh.setVert(3 * others + 2, Point3(30.0f, 4.0f, 2.0f));
  for (int f = others; f < others + copies; f++) {
    // The copies name the same three corners but start at different ones: face 400 begins with
    // corner 1, face 401 with corner 2, face 402 with corner 0. They are equal as triangles and in
    // their bounds, not as index triples.
    const DWORD first = 3 * others + f % 3;
    mesh.faces[f].setVerts(first, 3 * others + (f + 1) % 3, 3 * others + (f + 2) % 3);
  }
  forBothBuilds(mesh, [&](MeshSDTree& tree) {
    int leavesWithCopies = 0;
    for (const Leaf& leaf : leavesOf(tree)) {
      int listed = 0;
      // Indices from others upward are the copies; each comparison adds 0 or 1.
      for (int i = 0; i < leaf.node->leaf.count; i++) listed += *leaf.node->leaf.faces[i] >= others;
      if (listed == 0) continue;
      leavesWithCopies++;
      // Together with the count of one leaf below, this says that all 200 copies sit in a single
      // leaf. Soup faces listed beside them would not fail the test.
      EXPECT_EQ(listed, copies);
    }
    EXPECT_EQ(leavesWithCopies, 1);
  });
}

TEST(MeshSDTree, ThreadedBuildsGiveTheSingleThreadedTree) {
  Mesh mesh = triangleSoup(4000, 11, 10.0f, 0.5f);
  // The reference uses the default settings and no threads, so the comparison also shows that the
  // settings varied below do not change the tree.
  MeshSDTree reference(&mesh);
  reference.collectFaces();
  reference.build(nullptr, nullptr);
  for (int slots : {1, 3, 8}) {
    // Nodes of 500 records and more share their passes among threads in the second build.
    for (int sharedNodeMinRecords : {1 << 17, 500}) {
      SCOPED_TRACE(std::to_string(slots) + " slots, shared from " + std::to_string(sharedNodeMinRecords));
      TestThreadManager threads(slots);
      // With a threshold of 1 << 17 = 131072 records no node of this 4000-face mesh is large
      // enough to be shared; with 500 the root already is.
      MeshSDTree tree(&mesh, SDTreeSettings{slots, 50, 1000, 100000, sharedNodeMinRecords});
      tree.collectFaces();
      tree.build(nullptr, &threads);
      EXPECT_EQ(shapeOf(tree), shapeOf(reference));
    }
  }
}

// For a value f x 2^e with f in [0.5, 1) the widening is 2^(e - 13): 3 = 0.75 x 2^2 gives 2^-11 =
// 0.00048828125. Zero counts as exponent 0. These sums are exact in float, so the test can compare
// with EXPECT_EQ.
TEST(MeshSDTree, TheSceneBoxIsWidenedByOneUnitOfItsThirteenthSignificantBit) {
  Mesh mesh;
  mesh.setNumVerts(3);
  mesh.setVert(0, Point3(0.0f, 0.0f, -2.5f));
  mesh.setVert(1, Point3(1.0f, 0.0f, 0.0f));
  mesh.setVert(2, Point3(0.0f, 3.0f, 0.0f));
  mesh.setNumFaces(1);
  mesh.faces[0].setVerts(0, 1, 2);
  MeshSDTree tree(&mesh);
  tree.collectFaces();
  tree.build(nullptr, nullptr);
  // 0 widens by 2^-13, 1 = 0.5 x 2^1 by 2^-12, 2.5 and 3 (exponent 2) by 2^-11.
  EXPECT_EQ(tree.sceneBox.pmin.x, -std::ldexp(1.0f, -13));
  EXPECT_EQ(tree.sceneBox.pmin.y, -std::ldexp(1.0f, -13));
  EXPECT_EQ(tree.sceneBox.pmin.z, -2.5f - std::ldexp(1.0f, -11));
  EXPECT_EQ(tree.sceneBox.pmax.x, 1.0f + std::ldexp(1.0f, -12));
  EXPECT_EQ(tree.sceneBox.pmax.y, 3.0f + std::ldexp(1.0f, -11));
  EXPECT_EQ(tree.sceneBox.pmax.z, std::ldexp(1.0f, -13));
  // The two factors are 1 - 2^-12 and 1 + 2^-12, again exact in float.
  EXPECT_EQ(tree.leafEntryFactor, 0.999755859375f);
  EXPECT_EQ(tree.leafExitFactor, 1.000244140625f);
}

TEST(MeshSDTree, ABuildWithoutFacesLeavesAnEmptyTree) {
  Mesh mesh = rowOfTriangles(4);
  for (int f = 0; f < 4; f++) mesh.faces[f].SetHide(true);
  MeshSDTree tree(&mesh);
  tree.collectFaces();
  tree.build(nullptr, nullptr);
  EXPECT_EQ(tree.faces.count, 0);
  EXPECT_EQ(tree.root, nullptr);
  EXPECT_EQ(tree.memoryUsage(), 0);
  // With nothing built the factor is 1, not the 1 - 2^-12 of a tree that has faces.
  EXPECT_EQ(tree.leafEntryFactor, 1.0f);
  // A tree without a mesh must go through the same two calls and end up empty as well.
  MeshSDTree none(nullptr);
  none.collectFaces();
  none.build(nullptr, nullptr);
  EXPECT_EQ(none.root, nullptr);
}

TEST(MeshSDTree, NodesSplitOnlyWhileTheirDepthIsWithinMaxLevels) {
  Mesh mesh = triangleSoup(500, 7, 10.0f, 0.2f);
  for (int maxLevels : {1, 2, 3}) {
    SCOPED_TRACE(maxLevels);
    MeshSDTree tree(&mesh);
    // The limit is set after construction and before build, which is when it has to be in place.
    tree.maxLevels = maxLevels;
    tree.collectFaces();
    tree.build(nullptr, nullptr);
    int deepest = 0;
    for (const Leaf& leaf : leavesOf(tree)) deepest = std::max(deepest, leaf.depth);
    // With maxLevels 1 the root at depth 1 still splits and its children at depth 2 are leaves.
    // The faces are small against the soup's extent, so there is enough to gain from splitting for
    // the limit to be reached.
    EXPECT_EQ(deepest, maxLevels + 1);
  }
}

TEST(MeshSDTree, NodesOfOneDepthCutAtTheSameFractionNearTheMiddle) {
  // The row's middle split is the cheapest at every node, and the faces across a split give both
  // children bounds that end at it: the two nodes at depth 2 cut their bounds at one fraction,
  // within 1/20000 of the middle.
  Mesh mesh = rowOfTriangles(64);
  MeshSDTree tree(&mesh);
  tree.collectFaces();
  tree.build(nullptr, nullptr);
  const SDTreeNodeOf<int>* root = tree.root;
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->flags, 0);
  double fractions[2];
  for (int side = 0; side < 2; side++) {
    const SDTreeNodeOf<int>* child = root->children[side];
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(child->flags, 0);
    // The fraction is measured in the faces' own bounds, 0 to 64, not in the widened scene box.
    // With the root split near 32, the children cut near 16 and 48, and both come out near 0.5.
    double low = side == 0 ? 0.0 : root->split;
    double high = side == 0 ? root->split : 64.0;
    fractions[side] = (child->split - low) / (high - low);
    // The 1e-6 leaves room for rounding: floats between 32 and 64 are about 3.8e-6 apart, which is
    // roughly 1.2e-7 of a child's width of 32.
    EXPECT_NEAR(fractions[side], 0.5, 0.00005 + 1e-6);
  }
  EXPECT_NEAR(fractions[0], fractions[1], 2e-6);
}

TEST(MeshSDTree, ARecordSequenceThatEndsEarlyIsReportedAndTheNodeBuiltOverWhatWasRead) {
  Mesh mesh = rowOfTriangles(2);
  MeshSDTree tree(&mesh);
  tree.collectFaces();
  Sequence<FaceBuildRecordOf<int>> records(1000);
  tree.faces.startIteration();
  // Every record gets the box of the whole row instead of its face's own bounds; the test needs
  // only records that can be read.
  while (int* face = tree.faces.nextPointer())
    *records.newElement() = FaceBuildRecordOf<int>{face, Box(Vector(0, 0, 0), Vector(2, 1, 0))};
  // The expected text is compared as a whole, so output left by earlier tests has to go first.
  kwin32::hooks::clearDebugOutput();
  SDTreeNodeOf<int>* node = nullptr;
  // The call announces 5 records while the sequence holds 2. The build must report the shortfall
  // once and make a leaf of the two it could read.
  tree.buildNode(&node, Box(Vector(0, 0, 0), Vector(2, 1, 0)), records, 5, 1, nullptr, records, 1);
  EXPECT_EQ(kwin32::hooks::debugOutput(), "[SDTree] Error!\n");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->flags, SDTreeNodeOf<int>::kLeaf);
  EXPECT_EQ(node->leaf.count, 2);
}

TEST(MeshSDTree, IntersectFindsTheNearestFaceAlongTheRow) {
  Mesh mesh = rowOfTriangles(64);
  MeshSDTree tree(&mesh);
  tree.collectFaces();
  tree.build(nullptr, nullptr);
  for (int face : {0, 17, 63}) {
    SCOPED_TRACE(face);
    KUtils::RaycastRecord rc{};
    // The point (0.2, 0.2) lies inside each triangle of the row, as 0.2 + 0.2 < 1. The direction
    // has length 2, so going from z = 5 to 0 gives 2.5: distances count in multiples of the
    // direction, not in units of length.
    rc.setRay(Vector(face + 0.2f, 0.2f, 5.0f), Vector(0.0f, 0.0f, -2.0f));
    rc.tMin = 0.0;
    rc.tMax = 1e30;
    rc.hit.distance = KUtils::kNoHitDistance;
    rc.skipId = -1;
    ASSERT_EQ(tree.intersect(rc, 3, nullptr), 1);
    EXPECT_EQ(rc.hit.faceIndex, face);
    EXPECT_DOUBLE_EQ(rc.hit.distance, 2.5);
    // The hit id combines the number passed to intersect with the face index: for face 17 it is
    // 196608 ^ 17 = 196625.
    EXPECT_EQ(rc.hit.id, (3 << 16) ^ face);
  }
}

namespace {

// The texture-space triangles of an n x n grid of squares over [0, 128]^2, two per square.
void addGrid(BakeSDTree& tree, int n) {
  // The bake tree's triangles are written straight into tree.faces, with no collecting step before
  // build. A grid of n gives 2 x n x n of them: 1152 for n = 24, 512 for n = 16.
  float step = 128.0f / n;
  int index = 0;
  for (int y = 0; y < n; y++) {
    for (int x = 0; x < n; x++) {
      Vector a(x * step, y * step, 0), b((x + 1) * step, y * step, 0), c((x + 1) * step, (y + 1) * step, 0),
          d(x * step, (y + 1) * step, 0);
      // Both halves share the diagonal from a to c and run the same way round, so the grid covers
      // the area without gaps.
      const Vector triangles[2][3] = {{a, b, c}, {a, c, d}};
      for (const auto& t : triangles) {
        BakeUVTriangle* record = tree.faces.newElementLocked();
        record->p0 = t[0];
        record->e1 = t[1] - t[0];
        record->e2 = t[2] - t[0];
        record->normal = record->e1 ^ record->e2;
        record->faceIndex = index++;
      }
    }
  }
}

// Whether the point lies in the texture-space triangle (edges count).
bool covers(const BakeUVTriangle& t, float x, float y) {
  // Each side value has the sign of the point's position relative to one edge, and equal signs
  // mean inside, whichever way the triangle winds. For (0,0), (1,0), (0,1) and the point (0.2,
  // 0.2) they are 0.2, 0.6 and 0.2.
  double ax = t.p0.x, ay = t.p0.y, bx = ax + t.e1.x, by = ay + t.e1.y, cx = ax + t.e2.x, cy = ay + t.e2.y;
  auto side = [&](double px, double py, double qx, double qy) { return (qx - px) * (y - py) - (qy - py) * (x - px); };
  double s0 = side(ax, ay, bx, by), s1 = side(bx, by, cx, cy), s2 = side(cx, cy, ax, ay);
  return (s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0);
}

}  // namespace

TEST(BakeSDTree, TheLeafUnderATexturePointListsTheTriangleThatCoversIt) {
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "single-threaded");
    TestThreadManager threads(3);
    BakeSDTree tree(SDTreeSettings{3, 40, 20000});
    EXPECT_EQ(tree.faceLevelCoeff, 2.0f);
    EXPECT_EQ(tree.minLeafSize, 0.0f);
    EXPECT_EQ(tree.maxLevels, 60);
    EXPECT_EQ(tree.multithreaded, 1);
    addGrid(tree, 24);
    tree.build(nullptr, threaded ? &threads : nullptr);
    ASSERT_NE(tree.root, nullptr);
    EXPECT_LE(tree.sceneBox.pmin.x, 0.0f);
    EXPECT_GE(tree.sceneBox.pmax.y, 128.0f);
    std::mt19937 random(2);
    std::uniform_real_distribution<float> where(0.0f, 128.0f);
    for (int i = 0; i < 500; i++) {
      float x = where(random), y = where(random);
      const SDTreeNodeOf<BakeUVTriangle>* node = tree.root;
      while (node && node->flags != SDTreeNodeOf<BakeUVTriangle>::kLeaf) {
        // The triangles lie in the plane z = 0, so a split on the third axis is decided with 0.
        float value = node->flags == 0 ? x : node->flags == 1 ? y : 0.0f;
        // A point exactly on the split goes to the upper child, so that child must list the
        // triangles touching the plane from above.
        node = node->children[value < node->split ? 0 : 1];
      }
      // The grid covers the whole square, so a missing child under any sampled point would be a
      // hole in the tree.
      ASSERT_NE(node, nullptr) << x << " " << y;
      bool found = false;
      for (int k = 0; k < node->leaf.count; k++) found = found || covers(*node->leaf.faces[k], x, y);
      EXPECT_TRUE(found) << x << " " << y;
    }
  }
}

TEST(BakeSDTree, ReleaseLeavesAnEmptyTreeForTheNextFrame) {
  TestThreadManager threads(2);
  BakeSDTree tree(SDTreeSettings{2, 40, 20000});
  addGrid(tree, 16);
  tree.build(nullptr, &threads);
  ASSERT_NE(tree.root, nullptr);
  // One block each: 20000 triangles of 52 bytes, nodes of 16 and leaf entries of 4, plus 20.
  const int bytes = 1040020 + 320020 + 80020;
  // The expected sum is 1440060 bytes although the grid has only 512 triangles, because whole
  // blocks are counted. The sizes assume four-byte pointers: a leaf entry is one pointer.
  EXPECT_EQ(tree.memoryUsage(), bytes);
  tree.release();
  EXPECT_EQ(tree.root, nullptr);
  EXPECT_EQ(tree.faces.first, nullptr);
  EXPECT_EQ(tree.nodes.first, nullptr);
  EXPECT_EQ(tree.leaves.first, nullptr);
  EXPECT_EQ(tree.memoryUsage(), 0);
  // Filling the released tree again must take the same number of bytes, which shows that nothing
  // of the first frame is still counted.
  addGrid(tree, 16);
  tree.build(nullptr, &threads);
  ASSERT_NE(tree.root, nullptr);
  EXPECT_EQ(tree.memoryUsage(), bytes);
}

// A ray parallel to a plane of an axis whose origin lies on a split plane of that axis meets the
// split at 0 x infinity: it must still find the closest hit ahead of its origin, as a search of
// every face finds it.
TEST(MeshSDTree, ARayInASplitPlaneFindsTheClosestHitAheadOfItsOrigin) {
  Mesh mesh = triangleSoup(2000, 5, 10.0f, 1.5f);
  MeshSDTree tree(&mesh);
  tree.collectFaces();
  tree.build(nullptr, nullptr);
  // Indexed by split axis: each direction has a zero in that component, so a ray starting in the
  // split plane stays in it. All have length 1, from 0.6 and 0.8.
  const Vector directions[3][2] = {{Vector(0, 0.6f, -0.8f), Vector(0, -0.8f, 0.6f)},
                                   {Vector(0.6f, 0, -0.8f), Vector(-0.8f, 0, 0.6f)},
                                   {Vector(0.6f, -0.8f, 0), Vector(-0.8f, 0.6f, 0)}};
  int mismatches = 0, rays = 0;
  std::function<void(const MeshSDTree::Node*)> walk = [&](const MeshSDTree::Node* node) {
    if (!node || node->flags == MeshSDTree::Node::kLeaf) return;
    for (const Vector& direction : directions[node->flags])
      for (float offset : {-6.0f, 0.0f, 6.0f}) {
        Vector origin(offset, -offset, 0.5f * offset);
        // Puts the origin into the split plane: for axis 0, split 1.5 and offset 6 it becomes
        // (1.5, -6, 3).
        origin[node->flags] = node->split;
        KUtils::RaycastRecord rc = {};
        rc.setRay(origin, direction);
        rc.tMin = 0.0;
        rc.tMax = 1e30;
        rc.hit.distance = 1e30;
        double closest = 1e30;
        for (int f = 0; f < mesh.numFaces; f++) {
          const DWORD* v = mesh.faces[f].v;
          double t, u, w;
          // The upper limit passed in is the closest hit so far, so each accepted face is nearer
          // than the last and the loop ends with the minimum.
          if (MeshSDTree::hitFace(rc, mesh.verts[v[0]], mesh.verts[v[1]], mesh.verts[v[2]], 0.0, closest, t, u, w))
            closest = t;
        }
        const int found = tree.intersect(rc, 1, nullptr);
        rays++;
        // A ray counts as a mismatch if the tree and the full search disagree on whether there is
        // a hit, or if their distances differ by more than a millionth of the distance.
        if (found != (closest < 1e30) || (found && std::abs(rc.hit.distance - closest) > 1e-6 * closest)) mismatches++;
      }
    walk(node->children[0]);
    walk(node->children[1]);
  };
  walk(tree.root);
  // A tree that is a single leaf has no split planes and would pass without casting a ray.
  ASSERT_GT(rays, 0);
  EXPECT_EQ(mismatches, 0);
}
