// The trees over loaded proxy voxels: hits against a brute-force pass over the same triangles,
// built on one thread and on workers, faces that a file may get wrong, the skip key, the tree's
// share of the voxel's memory through the store, and the random sequence the builds share.
#include "proxy/voxelsdtree.h"

#include "proxy/meshvoxel.h"
#include "proxy/meshvoxelstore.h"
#include "proxytestvoxels.h"
#include "raycast/tests/testthreadmanager.h"
#include "sobrane/raycastrecord.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using KUtils::RaycastRecord;
using KUtils::Vector;

namespace {

// A voxel of channels 0 and 1 only, with the data given (faceSize 0 leaves out channel 1).
void fillVoxel(MeshVoxel& voxel, const std::vector<float>& vertices, const std::vector<int32_t>& faces,
               uint32_t faceSize = 12) {
  // A faceSize of 0 leaves a voxel with one channel, and the faces argument is then ignored.
  VoxelChannel* channels = voxel.setNumChannels(faceSize ? 2 : 1);
  channels[0].init(12, static_cast<uint32_t>(vertices.size() / 3), voxelChannelVertexPositions,
                   voxelChannelFaceIndices, voxelChannelPerVertex, true);
  if (!vertices.empty()) std::memcpy(channels[0].data, vertices.data(), vertices.size() * sizeof(float));
  if (!faceSize) return;
  const size_t bytes = faces.size() * sizeof(int32_t);
  // The element count is derived from the byte count, so the copy below fills the buffer exactly
  // while faceSize divides it: six indices are 24 bytes, which make two elements of 12 or three of
  // 8.
  channels[1].init(faceSize, static_cast<uint32_t>(bytes / faceSize), voxelChannelFaceIndices,
                   voxelChannelVertexPositions, voxelChannelFaces, true);
  if (bytes) std::memcpy(channels[1].data, faces.data(), bytes);
}

// n separate triangles with corners within size of centres uniform in [-extent, extent]^3.
void triangleSoup(int n, unsigned seed, float extent, float size, std::vector<float>& vertices,
                  std::vector<int32_t>& faces) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> centre(-extent, extent), offset(-size, size);
  for (int i = 0; i < n; i++) {
    const float c[3] = {centre(random), centre(random), centre(random)};
    for (int k = 0; k < 3; k++) {
      for (int axis = 0; axis < 3; axis++) vertices.push_back(c[axis] + offset(random));
      // Names the vertex just pushed: after the first three floats, 3 / 3 - 1 gives 0. No vertex
      // is shared, so n faces have 3n vertices.
      faces.push_back(static_cast<int32_t>(vertices.size() / 3 - 1));
    }
  }
}

RaycastRecord makeRay(const Vector& origin, const Vector& direction, double tMax = 1e30) {
  RaycastRecord rc = {};
  rc.setRay(origin, direction);
  rc.tMin = 0.0;
  rc.tMax = tMax;
  return rc;
}

// What bruteForce reports. The distance is the ray parameter t, in lengths of the direction
// vector, and bary holds the weights of corners 0, 1 and 2. On a miss face stays -1.
struct Hit {
  bool found = false;
  double distance = 0.0;
  int face = -1;
  double bary[3] = {};
};

// Every listed face tested in turn with the plane and edge tests written out: the closest hit in
// [tMin, tMax].
Hit bruteForce(const RaycastRecord& rc, const std::vector<float>& v, const std::vector<int32_t>& f,
               const std::vector<int>& listed) {
  Hit best;
  // Shrinks to each accepted hit, so a later face must lie at or before it; at equal t the face
  // listed later wins.
  double end = rc.tMax;
  const double o[3] = {rc.origin.x, rc.origin.y, rc.origin.z};
  const double d[3] = {rc.direction.x, rc.direction.y, rc.direction.z};
  for (int face : listed) {
    double p[3][3];
    for (int k = 0; k < 3; k++)
      for (int axis = 0; axis < 3; axis++) p[k][axis] = v[3 * f[3 * face + k] + axis];
    double e1[3], e2[3], s[3];
    for (int axis = 0; axis < 3; axis++) {
      e1[axis] = p[1][axis] - p[0][axis];
      e2[axis] = p[2][axis] - p[0][axis];
      s[axis] = p[0][axis] - o[axis];
    }
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double den = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
    // Zero for a ray parallel to the plane and for a face without area, whose normal is zero.
    if (den == 0.0) continue;
    const double t = (n[0] * s[0] + n[1] * s[1] + n[2] * s[2]) / den;
    // The condition is negated as a whole so that a NaN t is rejected too; the edge test below
    // treats u and w the same way.
    if (!(t >= rc.tMin && t <= end)) continue;
    const double q[3] = {s[1] * d[2] - s[2] * d[1], s[2] * d[0] - s[0] * d[2], s[0] * d[1] - s[1] * d[0]};
    // For corners (0, 0, 0), (1, 0, 0), (0, 1, 0) and a ray from (0.25, 0.25, 1) along -z: den is
    // -1, t is 1, q is (0.25, -0.25, 0), and u and w are both 0.25, which leaves 0.5 for corner 0.
    const double u = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / den;
    const double w = -(e1[0] * q[0] + e1[1] * q[1] + e1[2] * q[2]) / den;
    if (!(u >= 0.0 && u <= 1.0 && w >= 0.0 && u + w <= 1.0)) continue;
    end = t;
    best = Hit{true, t, face, {1.0 - u - w, u, w}};
  }
  return best;
}

// The indices of the faces the tree lists, in order.
std::vector<int> listedFaces(const VoxelSDTree& tree) {
  std::vector<int> listed;
  for (auto* block = tree.faces.first; block; block = block->next)
    for (int i = 0; i < block->used; i++) listed.push_back(block->elements[i]);
  return listed;
}

// Random rays through and around the soup, some along the axes and in the split planes' reach.
std::vector<RaycastRecord> randomRays(int n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> position(-14.0f, 14.0f), direction(-1.0f, 1.0f);
  std::uniform_int_distribution<int> axis(0, 5);
  std::vector<RaycastRecord> rays;
  for (int i = 0; i < n; i++) {
    Vector o(position(random), position(random), position(random));
    Vector d(direction(random), direction(random), direction(random));
    // Every fourth ray runs along an axis: a % 3 picks the axis and a < 3 the sign, so a = 4 gives
    // (0, -0.5, 0).
    if (i % 4 == 0) {
      const int a = axis(random);
      d = Vector(0.0f, 0.0f, 0.0f);
      d[a % 3] = a < 3 ? 2.5f : -0.5f;
    }
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) d.z = 1.0f;
    rays.push_back(makeRay(o, d, i % 3 == 0 ? 9.0 : 1e30));
  }
  return rays;
}

// A soup of 3000 faces with faces a file may get wrong after every 500th: indices outside the
// vertices, a repeated corner; and last a face with a corner that is not finite. good lists the
// soup's faces by their places among the others.
void damagedSoup(std::vector<float>& vertices, std::vector<int32_t>& faces, std::vector<int>& good) {
  std::vector<int32_t> soup;
  triangleSoup(3000, 11, 10.0f, 0.6f, vertices, soup);
  // The 3000 soup faces use 9000 vertices, so the NaN vertex gets index 9000 and count is 9001,
  // the first index out of range.
  const int32_t notFinite = static_cast<int32_t>(vertices.size() / 3);
  vertices.insert(vertices.end(), {NAN, 0.0f, 0.0f});
  const int32_t count = notFinite + 1;
  const std::vector<std::vector<int32_t>> bad = {
      {-1, 0, 1}, {0, count, 1}, {0, 1, INT32_MAX}, {INT32_MIN, 2, 3}, {4, 4, 5}, {count + 7, 0, 1}};
  for (int f = 0; f < 3000; f++) {
    // Must be read before the face is appended. Soup face 0 is at place 0 and a bad face follows
    // at 1, so soup face 1 is at 2 and soup face 500 at 501.
    good.push_back(static_cast<int>(faces.size() / 3));
    faces.insert(faces.end(), soup.begin() + 3 * f, soup.begin() + 3 * f + 3);
    if (f % 500 == 0) faces.insert(faces.end(), bad[f / 500].begin(), bad[f / 500].end());
  }
  // The indices are all in range here, so only the corner positions can rule this face out.
  faces.insert(faces.end(), {0, 1, notFinite});
}

// Each pass builds the tree of a fresh voxel, checks its face list and memory, then compares 4000
// rays with bruteForce. Both passes share the expectations, so the number of threads must not
// change the result.
TEST(VoxelSDTree, HitsWhatABruteForcePassOverTheGoodFacesHitsOnOneThreadAndOnWorkers) {
  std::vector<float> vertices;
  std::vector<int32_t> faces;
  std::vector<int> good;
  damagedSoup(vertices, faces, good);

  TestThreadManager workers(4);
  for (KUtils::ThreadManager* threads : {static_cast<KUtils::ThreadManager*>(nullptr),
                                         static_cast<KUtils::ThreadManager*>(&workers)}) {
    SCOPED_TRACE(threads ? "on workers" : "on one thread");
    MeshVoxel voxel;
    fillVoxel(voxel, vertices, faces);
    const uint64_t channelsOnly = voxel.getMemUsage();
    const int built = voxel.buildTree(threads);
    const VoxelSDTree* tree = voxel.getTree();
    ASSERT_NE(nullptr, tree);
    // The order counts as well as the content: faces are listed in file order with the bad ones
    // left out, also when workers build the tree.
    EXPECT_EQ(good, listedFaces(*tree));
    EXPECT_GT(built, 0);
    EXPECT_EQ(built, tree->memoryUsage());
    EXPECT_EQ(channelsOnly + static_cast<uint64_t>(built), voxel.getMemUsage());
    EXPECT_EQ(voxel.getVertices(), tree->getVertices());
    EXPECT_EQ(voxel.getFaces(), tree->getFaces());

    int hits = 0;
    for (RaycastRecord rc : randomRays(4000, 5)) {
      // Has to run before intersect, which shortens rc.tMax to the hit it finds.
      const Hit expected = bruteForce(rc, vertices, faces, good);
      const int found = tree->intersect(rc, 9, nullptr);
      ASSERT_EQ(expected.found ? 1 : 0, found) << rc.origin.x << " " << rc.origin.y << " " << rc.origin.z;
      if (!found) continue;
      hits++;
      EXPECT_EQ(expected.face, rc.hit.faceIndex);
      EXPECT_NEAR(expected.distance, rc.hit.distance, 1e-9 * (1.0 + expected.distance));
      // Compared without a tolerance, unlike hit.distance above, so bruteForce and the tree must
      // round t alike; reordering the arithmetic in either can fail here.
      EXPECT_EQ(expected.distance, rc.tMax);
      for (int k = 0; k < 3; k++) EXPECT_NEAR(expected.bary[k], rc.hit.bary[k], 1e-6);
      // The id given to intersect fills the bits above the low 16 and the face is mixed into the
      // low ones: 9 << 16 is 589824, so face 5 gives 589829.
      EXPECT_EQ((9 << 16) ^ expected.face, rc.hit.id);
    }
    EXPECT_GT(hits, 500);

    // A second build counts a user and builds nothing.
    EXPECT_EQ(0, voxel.buildTree(threads));
    EXPECT_EQ(tree, voxel.getTree());
    EXPECT_EQ(2, voxel.getTreeUseCount());
    voxel.freeMem();
    EXPECT_EQ(nullptr, voxel.getTree());
    EXPECT_EQ(0, voxel.getTreeUseCount());
  }
}

// Two unit triangles over the origin, at z = 0 (face 0) and z = -1 (face 1).
void stackedPair(MeshVoxel& voxel) {
  fillVoxel(voxel, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, -1, 1, 0, -1, 0, 1, -1}, {0, 1, 2, 3, 4, 5});
}

// A hit's id doubles as a skip key: a ray that carries it in skipId, with the same owner in
// skipOwner, passes over that face. The key is taken from a first hit and tried on new rays from
// the same point.
TEST(VoxelSDTree, ARayLeavingAFaceDoesNotHitItAgainWhenItsOwnerAndKeyMatch) {
  MeshVoxel voxel;
  stackedPair(voxel);
  voxel.buildTree(nullptr);
  const VoxelSDTree& tree = *voxel.getTree();
  const auto* owner = reinterpret_cast<const KUtils::GeometryGenerator*>(&voxel);
  const int id = 77;

  RaycastRecord first = makeRay(Vector(0.25f, 0.25f, 0.0f), Vector(0.0f, 0.0f, -1.0f));
  ASSERT_EQ(1, tree.intersect(first, id, owner));
  EXPECT_EQ(0, first.hit.faceIndex);
  // The range is closed and tMin is 0, so the face under the origin counts as a hit at distance 0
  // unless it is skipped.
  EXPECT_EQ(0.0, first.hit.distance);
  EXPECT_FLOAT_EQ(0.5f, first.hit.bary[0]);
  EXPECT_FLOAT_EQ(0.25f, first.hit.bary[1]);
  EXPECT_FLOAT_EQ(0.25f, first.hit.bary[2]);

  struct Case {
    const char* name;
    const KUtils::GeometryGenerator* skipOwner;
    int skipId;
    int face;
  };
  // Face 0's key is 77 << 16 = 5046272. The last case has 5 in the low bits, a face the pair does
  // not have, so face 0 is still hit.
  const Case cases[] = {
      {"the face it starts on is skipped", owner, first.hit.id, 1},
      {"another owner's key skips nothing", nullptr, first.hit.id, 0},
      {"another key skips nothing", owner, (id << 16) ^ 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RaycastRecord rc = makeRay(Vector(0.25f, 0.25f, 0.0f), Vector(0.0f, 0.0f, -1.0f));
    rc.skipOwner = const_cast<KUtils::GeometryGenerator*>(c.skipOwner);
    rc.skipId = c.skipId;
    ASSERT_EQ(1, tree.intersect(rc, id, owner));
    EXPECT_EQ(c.face, rc.hit.faceIndex);
    EXPECT_EQ((id << 16) ^ c.face, rc.hit.id);
  }

  // Parallel to both planes, inside face 0's plane, and beyond the segment's end.
  RaycastRecord along = makeRay(Vector(-1.0f, 0.25f, 0.0f), Vector(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(0, tree.intersect(along, id, owner));
  // Face 0 is 2 away and face 1 is 3 away, both past the end at 1.5.
  RaycastRecord short_ = makeRay(Vector(0.25f, 0.25f, 2.0f), Vector(0.0f, 0.0f, -1.0f), 1.5);
  EXPECT_EQ(0, tree.intersect(short_, id, owner));
}

TEST(VoxelSDTree, VoxelsWithoutUsableFacesGetAnEmptyTreeThatNoRayHits) {
  const std::vector<float> square = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  struct Case {
    const char* name;
    std::vector<float> vertices;
    std::vector<int32_t> faces;
    uint32_t faceSize;
  };
  // Index 4 is the first one past the square's four corners, eight-byte elements turn six indices
  // into three elements, and (0, 0, 0), (1, 1, 1), (2, 2, 2) lie on one line.
  const Case cases[] = {
      {"no face channel", square, {}, 0},
      {"no faces", square, {}, 12},
      {"no vertices", {}, {0, 1, 2}, 12},
      {"face elements of the wrong size", square, {0, 1, 2, 1, 3, 2}, 8},
      {"indices outside the vertices", square, {0, 1, 4, -1, 1, 2, 0, 1, INT32_MIN}, 12},
      {"zero area", {0, 0, 0, 1, 1, 1, 2, 2, 2, 5, 5, 5}, {0, 1, 2, 3, 3, 3, 0, 0, 1}, 12},
      {"corners that are not finite", {0, 0, 0, 1, 0, 0, INFINITY, 1, 0, 0, NAN, 0}, {0, 1, 2, 0, 1, 3}, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeshVoxel voxel;
    fillVoxel(voxel, c.vertices, c.faces, c.faceSize);
    const uint64_t channelsOnly = voxel.getMemUsage();
    // The tree exists but adds 0 bytes. A repeated build returns 0 as well, so faces.count or root
    // has to be asked whether a tree is empty.
    EXPECT_EQ(0, voxel.buildTree(nullptr));
    ASSERT_NE(nullptr, voxel.getTree());
    EXPECT_EQ(0, voxel.getTree()->faces.count);
    EXPECT_EQ(nullptr, voxel.getTree()->root);
    EXPECT_EQ(channelsOnly, voxel.getMemUsage());
    for (RaycastRecord rc : randomRays(200, 3)) EXPECT_EQ(0, voxel.getTree()->intersect(rc, 1, nullptr));
  }
  MeshVoxel empty;
  EXPECT_EQ(0, empty.buildTree(nullptr));
  EXPECT_EQ(0, empty.getTree()->faces.count);
  EXPECT_EQ(32u, empty.getMemUsage());
}

TEST(VoxelSDTree, TheStoreFreesTheTreeWithTheVoxelAndCountsItsBytes) {
  TestVoxelSource source;
  source.add(40, 3, meshVoxelGeometry);
  const std::string path = proxyTempPath("VoxelSDTreeStore.klmesh");
  ASSERT_EQ(1, source.saveToFile(path.c_str()));
  MeshVoxelStore store;
  ASSERT_EQ(1, store.open(path.c_str()));
  TestThreadManager workers(2);
  // The second round fails if the tree outlives the first release, since buildTree would then
  // return 0.
  for (int round = 0; round < 2; round++) {
    int64_t loaded = 0, freed = 0;
    MeshVoxel* voxel = store.getVoxel(0, &loaded);
    const int built = voxel->buildTree(&workers);
    EXPECT_GT(built, 0);
    // The strip of the test voxel at z = 1.5: face f spans x in [3 + f, 5 + f].
    RaycastRecord rc = makeRay(Vector(20.5f, 0.25f, 4.0f), Vector(0.0f, 0.0f, -1.0f));
    // x = 20.5 lies within the spans of faces 16 (19 to 21) and 17 (20 to 22); both are at z =
    // 1.5, so the distance is 4 - 1.5 = 2.5.
    ASSERT_EQ(1, voxel->getTree()->intersect(rc, 1, nullptr));
    EXPECT_DOUBLE_EQ(2.5, rc.hit.distance);
    store.releaseVoxel(voxel, &freed);
    EXPECT_EQ(loaded + built, freed);
    // The voxel is read after its release, so this relies on the store keeping the object and
    // dropping only its data.
    EXPECT_EQ(nullptr, voxel->getTree());
  }
  store.close();
  std::remove(path.c_str());
}

TEST(VoxelSDTree, LeavesMayHoldMoreFacesTheDeeperTheyLie) {
  VoxelSDTree tree(nullptr, 0, nullptr, 0);
  // The values fit 2d + 1 up to depth 30 and 2d(d - 29) + 1 from there on: depth 31 gives 62 * 2 +
  // 1 = 125 and depth 40 gives 80 * 11 + 1 = 881.
  const int limits[][2] = {{0, 1}, {1, 3}, {29, 59}, {30, 61}, {31, 125}, {40, 881}};
  for (const auto& limit : limits) EXPECT_EQ(limit[1], tree.leafFaceLimit(limit[0])) << limit[0];
}

}  // namespace
