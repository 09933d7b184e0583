// Subdivision patches as the ray server meets them: set-up, ids of the compile, bounds against
// the corners they make, the quad's base faces, shading normals and base coordinates of hits, and
// the refined surface against the mathematics of the limit surface.
#include "displacement/subdivpatch.h"

#include <gtest/gtest.h>

#include "displacedtestdoubles.h"
#include "displacement/displacementevaluator.h"
#include "displacement/subdivquadnode.h"
#include "displacement/subdivtrianglenode.h"
#include "sobrane/raycastrecord.h"
#include "sobrane/testing/expectnear.h"
#include "subdivtestnets.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <vector>

using KUtils::Box;
using KUtils::MovingBox;
using KUtils::RaycastRecord;
using KUtils::Vector;
using namespace subdivtest;

namespace {

// Heights from a function of the base face, its barycentric point and the world point; records
// every call.
class SubdivEvaluator final : public SubdivDisplacementEvaluator {
public:
  std::function<float(int, const Vector&, const Vector&)> height = [](int, const Vector&, const Vector&) {
    return 0.0f;
  };
  int calls = 0;

  Vector* evalDisplacement(Vector* out, int, int face, const Vector& bary, const Vector& p) override {
    calls++;
    *out = Vector(0.0f, 0.0f, height(face, bary, p));
    return out;
  }
  int getThreadIndex(RaycastRecord* hit) override { return hit->threadIndex; }
};

constexpr float kT0 = 0.25f, kT1 = 0.75f;

// A patch of every edge at segments; a moving one between the mesh's positions and second.
template <class Patch>
void initPatch(Patch& patch, const SubdivMesh& mesh, const SubdivPatchRef& ref, int segments,
               SubdivDisplacementEvaluator* evaluator, const Vector* second = nullptr) {
  const int counts[4] = {segments, segments, segments, segments};
  patch.init(ref.isQuad, counts, mesh, ref.index, evaluator, 0, nullptr, 7, second, kT0, kT1);
}

std::vector<MicroTriangle*> microList(SubdivPatch& patch) {
  std::vector<MicroTriangle*> out;
  for (MicroTriangle* m = patch.microTriangles.head; m; m = m->next) out.push_back(m);
  return out;
}

std::vector<MovingMicroTriangle*> microList(MovingSubdivPatch& patch) {
  std::vector<MovingMicroTriangle*> out;
  for (MovingMicroTriangle* m = patch.microTriangles.head; m; m = m->next) out.push_back(m);
  return out;
}

std::set<int> idsOf(const TestCollector& collector) {
  std::set<int> ids;
  for (const TestCollector::Added& a : collector.added) ids.insert(a.id);
  return ids;
}

// The nearest hit of the ray among micro-triangles, written into rc.
template <class Micro>
bool nearestHit(const std::vector<Micro*>& micros, const Vector& origin, const Vector& direction, RaycastRecord& rc) {
  rc = RaycastRecord{};
  rc.setRay(origin, direction);
  rc.segmentStart = 0.0;
  rc.segmentEnd = 1e30;
  rc.tMax = 1e30;
  rc.hit.distance = KUtils::kNoHitDistance;
  rc.skipId = -1;
  rc.time = kT0;
  bool hit = false;
  for (Micro* m : micros) hit |= m->intersect(&rc) != 0;
  return hit;
}

// A record that hits micro at weights w.
RaycastRecord hitOn(KUtils::GeometryGenerator* micro, const float w[3]) {
  RaycastRecord rc{};
  rc.hit.primitive = micro;
  rc.hit.id = micro->id;
  rc.time = kT0;
  for (int k = 0; k < 3; k++) rc.hit.bary[k] = w[k];
  return rc;
}

}  // namespace

TEST(SubdivPatch, InitFillsThePatchAndComputesItsBounds) {
  SubdivMesh mesh;
  buildNet(octahedron(), mesh);
  SubdivEvaluator evaluator;
  FaceOwner owner;
  SubdivPatch patch;
  const int segments[4] = {2, 5, 1, 99};
  const int64_t bytes = patch.init(false, segments, mesh, 3, &evaluator, 0, &owner, 42, nullptr, 0.0f, 0.0f);
  EXPECT_EQ(patch.owner, &owner);
  EXPECT_EQ(patch.id, 42);
  EXPECT_EQ(patch.firstId, -1);
  EXPECT_EQ(patch.setup.mesh, &mesh);
  EXPECT_EQ(patch.setup.faceIndex, 3);
  EXPECT_EQ(patch.setup.edgeLevels[0], 1);
  EXPECT_EQ(patch.setup.edgeLevels[1], 3);
  EXPECT_EQ(patch.setup.edgeLevels[2], 0);
  EXPECT_EQ(patch.depth(), 3);
  EXPECT_FALSE(patch.setup.isQuad);
  EXPECT_EQ(patch.secondPositions, nullptr);
  EXPECT_EQ(patch.evaluator, &evaluator);
  size_t entries = 0;
  for (const auto& ring : patch.setup.rings) entries += ring.size();
  EXPECT_EQ(bytes, static_cast<int64_t>(entries * sizeof(RingEntry)));
  // The bounds came from a displaced full descent at set-up.
  EXPECT_GT(evaluator.calls, 0);
  EXPECT_FALSE(patch.bounds.isEmpty());
}

TEST(SubdivPatch, CompileMakesOneIdPerLeafPathAndKeepsThemAcrossReleases) {
  SubdivMesh tri, quad;
  buildNet(octahedron(), tri);
  buildNet(cube(), quad);
  struct Case {
    const SubdivMesh* mesh;
    int segments;
    int depth;
  };
  for (const Case& c : {Case{&tri, 1, 0}, Case{&tri, 4, 2}, Case{&quad, 1, 0}, Case{&quad, 8, 3}}) {
    const SubdivPatchRef ref = c.mesh->listPatches().front();
    const int leaves = 1 << (2 * c.depth);
    SubdivPatch patch;
    initPatch(patch, *c.mesh, ref, c.segments, nullptr);
    TestCollector collector;
    const int bytes = patch.compile(&collector, 0);
    const int made = ref.isQuad ? 2 * leaves : leaves;
    ASSERT_EQ(static_cast<int>(collector.added.size()), made) << "depth " << c.depth;
    EXPECT_EQ(bytes, made * static_cast<int>(sizeof(MicroTriangle)));
    EXPECT_EQ(patch.firstId, 100);
    EXPECT_EQ(collector.reserveCalls, 2);
    EXPECT_EQ(collector.nextId, 100 + made);
    std::set<int> expected;
    for (int path = 0; path < leaves; path++) {
      expected.insert(100 + path);
      if (ref.isQuad) expected.insert(100 + (path | kSecondTriangle));
    }
    const std::set<int> ids = idsOf(collector);
    EXPECT_EQ(ids, expected);
    for (const TestCollector::Added& a : collector.added) EXPECT_EQ(a.owner, &patch);

    EXPECT_EQ(patch.releaseCompiled(&collector, 0), bytes);
    EXPECT_EQ(static_cast<int>(collector.released.size()), made);
    EXPECT_EQ(patch.microTriangles.head, nullptr);
    EXPECT_EQ(patch.firstId, 100);
    collector.added.clear();
    EXPECT_EQ(patch.compile(&collector, 0), bytes);
    EXPECT_EQ(idsOf(collector), ids);
    EXPECT_EQ(collector.reserveCalls, 2);
    patch.releaseCompiled(&collector, 0);
  }

  MovingSubdivPatch moving;
  initPatch(moving, quad, quad.listPatches().front(), 2, nullptr, quad.positions[0].data());
  TestCollector collector;
  EXPECT_EQ(moving.compile(&collector, 0), 8 * static_cast<int>(sizeof(MovingMicroTriangle)));
  EXPECT_EQ(moving.releaseCompiled(&collector, 0), 8 * static_cast<int>(sizeof(MovingMicroTriangle)));
}

TEST(SubdivPatch, BoundsAreTheBoxOfEveryCornerAndSplitByPlanes) {
  SubdivMesh mesh;
  buildNet(mixedGrid(), mesh);
  SubdivEvaluator evaluator;
  evaluator.height = [](int, const Vector&, const Vector& p) { return 0.3f * std::sin(2.0f * p.x + p.y); };
  for (const SubdivPatchRef& ref : mesh.listPatches()) {
    SubdivPatch patch;
    initPatch(patch, mesh, ref, 5, &evaluator);
    TestCollector collector;
    patch.compile(&collector, 0);
    Box corners;
    for (MicroTriangle* m : microList(patch))
      for (const Vector& p : m->p) corners += p;
    for (int axis = 0; axis < 3; axis++) {
      EXPECT_EQ(patch.bounds.pmin[axis], corners.pmin[axis]);
      EXPECT_EQ(patch.bounds.pmax[axis], corners.pmax[axis]);
    }
    patch.releaseCompiled(&collector, 0);
  }

  SubdivPatch patch;
  initPatch(patch, mesh, mesh.listPatches().front(), 2, nullptr);
  Box below, above;
  patch.splitBox(1, 0.5f, below, above);
  EXPECT_EQ(below.pmax[1], 0.5f);
  EXPECT_EQ(above.pmin[1], 0.5f);
  EXPECT_EQ(below.pmin[1], patch.bounds.pmin[1]);
  EXPECT_EQ(above.pmax[1], patch.bounds.pmax[1]);
  EXPECT_EQ(below.pmax[0], patch.bounds.pmax[0]);
}

TEST(MovingSubdivPatch, MicroTrianglesAndBoundsFollowTheMotionLines) {
  SubdivMesh mesh;
  buildNet(cube(), mesh);
  const Vector shift(1.0f, 2.0f, 3.0f);
  std::vector<Vector> second;
  for (const Vector& p : mesh.positions[0]) second.push_back(p + shift);
  const Vector velocity = shift * (1.0f / (kT1 - kT0));
  SubdivEvaluator evaluator;
  evaluator.height = [](int, const Vector&, const Vector& p) { return 0.1f * p.x; };

  MovingSubdivPatch patch;
  initPatch(patch, mesh, mesh.listPatches().front(), 4, &evaluator, second.data());
  EXPECT_EQ(patch.secondPositions, second.data());
  EXPECT_EQ(patch.bounds.t0, kT0);
  EXPECT_EQ(patch.bounds.t1, kT1);
  TestCollector collector;
  patch.compile(&collector, 0);
  MovingBox lines;
  for (MovingMicroTriangle* m : microList(patch)) {
    EXPECT_EQ(m->t0, kT0);
    EXPECT_EQ(m->t1, kT1);
    for (int k = 0; k < 3; k++) {
      lines.box[0] += m->b[k];
      lines.box[1] += m->vel[k];
    }
  }
  for (int b = 0; b < 2; b++)
    for (int axis = 0; axis < 3; axis++) {
      EXPECT_EQ(patch.bounds.box[b].pmin[axis], lines.box[b].pmin[axis]);
      EXPECT_EQ(patch.bounds.box[b].pmax[axis], lines.box[b].pmax[axis]);
    }
  // The displacement is measured at the start; the surface moves as its net does.
  expectNearVector(patch.bounds.box[1].pmin, velocity, 1e-3f);
  expectNearVector(patch.bounds.box[1].pmax, velocity, 1e-3f);
  patch.releaseCompiled(&collector, 0);

  MovingBox below, above;
  patch.splitBox(5, 4.5f, below, above);
  EXPECT_EQ(below.box[1].pmax[1], 4.5f);
  EXPECT_EQ(above.box[1].pmin[1], 4.5f);
  EXPECT_EQ(below.box[0].pmax[1], patch.bounds.box[0].pmax[1]);
  EXPECT_EQ(below.t0, kT0);

  // A net that does not move, and an interval without length: standing corners at their start.
  for (float end : {kT1, kT0}) {
    MovingSubdivPatch still;
    const int counts[4] = {2, 2, 2, 2};
    const SubdivPatchRef ref = mesh.listPatches().front();
    still.init(true, counts, mesh, ref.index, nullptr, 0, nullptr, 1, mesh.positions[0].data(), kT0, end);
    for (int axis = 0; axis < 3; axis++) {
      EXPECT_EQ(still.bounds.box[1].pmin[axis], 0.0f);
      EXPECT_EQ(still.bounds.box[1].pmax[axis], 0.0f);
    }
    still.compile(&collector, 0);
    for (MovingMicroTriangle* m : microList(still))
      for (int k = 0; k < 3; k++) {
        expectNearVector(m->vel[k], Vector(0.0f, 0.0f, 0.0f), 0.0f);
        EXPECT_TRUE(std::isfinite(m->b[k].x));
      }
    still.releaseCompiled(&collector, 0);
  }
}

TEST(SubdivPatch, QuadCoordinatesMapToTheDiagonalsTwoFaces) {
  // Corners c0..c3 = 3, 2, 0, 1, so (u, v) of the square is the point c0 + u (c1 - c0) + v (c3 - c0).
  SubdivMesh mesh;
  buildNet(loneQuad(), mesh);
  SubdivPatch patch;
  initPatch(patch, mesh, mesh.listPatches().front(), 2, nullptr);
  const Vector c0(1, 1, 0), c1(0, 1, 0), c3(1, 0, 0);
  struct Case {
    float u, v;
    int face;
  };
  for (const Case& c : {Case{0.25f, 0.25f, 1}, Case{0.5f, 0.5f, 1}, Case{1.0f, 0.0f, 1}, Case{0.75f, 0.5f, 0},
                        Case{1.0f, 1.0f, 0}}) {
    Vector bary;
    const int face = patch.baseFaceAt(Vector(0.0f, c.u, c.v), bary);
    EXPECT_EQ(face, c.face) << c.u << ", " << c.v;
    EXPECT_NEAR(bary.x + bary.y + bary.z, 1.0f, 1e-6f);
    const int* v = mesh.faces[static_cast<size_t>(face)].vertices;
    const Vector onFace = mesh.positions[0][v[0]] * bary.x + mesh.positions[0][v[1]] * bary.y +
                          mesh.positions[0][v[2]] * bary.z;
    expectNearVector(onFace, c0 + (c1 - c0) * c.u + (c3 - c0) * c.v, 1e-6f);
  }
  // The second face holds b[r2] = u and b[r2 + 1] = v.
  const SubdivEdge& d = mesh.edges[static_cast<size_t>(patch.setup.faceIndex)];
  Vector bary;
  patch.baseFaceAt(Vector(0.0f, 0.2f, 0.3f), bary);
  EXPECT_FLOAT_EQ(bary[d.secondSlot], 0.2f);
  EXPECT_FLOAT_EQ(bary[(d.secondSlot + 1) % 3], 0.3f);
}

TEST(SubdivPatch, BaseCoordinatesOfAHitLandOnItsPoint) {
  // Interior patches of regular planar nets reproduce their parametrisation, so the base point of
  // a hit is the hit point itself.
  SubdivMesh lattice, grid;
  buildNet(triangleLattice(6, 6, 1.0f, {}), lattice);
  buildNet(quadGrid(5, 5), grid);
  const SubdivPatchRef refs[2] = {SubdivPatchRef{false, 2 * (2 * 5 + 2)}, SubdivPatchRef{true, -1}};
  for (int kind = 0; kind < 2; kind++) {
    const SubdivMesh& mesh = kind == 0 ? lattice : grid;
    SubdivPatchRef ref = refs[kind];
    if (ref.isQuad)
      for (const SubdivPatchRef& p : mesh.listPatches()) {
        const SubdivEdge& d = mesh.edges[static_cast<size_t>(p.index)];
        const Vector ends = mesh.positions[0][d.a] + mesh.positions[0][d.b];
        if (p.isQuad && ends.x == 5.0f && ends.y == 5.0f) ref = p;
      }
    SubdivPatch patch;
    initPatch(patch, mesh, ref, 4, nullptr);
    TestCollector collector;
    patch.compile(&collector, 0);
    const float w[3] = {0.2f, 0.3f, 0.5f};
    for (MicroTriangle* m : microList(patch)) {
      RaycastRecord rc = hitOn(m, w);
      float b[3];
      const int face = patch.getBaseBary(&rc, b);
      const int* v = mesh.faces[static_cast<size_t>(face)].vertices;
      Vector base(0.0f, 0.0f, 0.0f);
      for (int k = 0; k < 3; k++) base += mesh.positions[0][v[k]] * b[k];
      ASSERT_LT((base - (m->p[0] * w[0] + m->p[1] * w[1] + m->p[2] * w[2])).length(), 1e-4f) << "kind " << kind;
      if (!ref.isQuad) {
        EXPECT_EQ(face, ref.index);
      }
    }
    patch.releaseCompiled(&collector, 0);
  }
}

TEST(SubdivPatch, ShadingNormalsFromOnePathDescent) {
  SubdivMesh mesh;
  buildNet(quadGrid(5, 5), mesh);
  const float w[3] = {0.3f, 0.3f, 0.4f};
  for (const SubdivPatchRef& ref : mesh.listPatches()) {
    // Without displacement: 0.02 t1 x 0.02 t2 with the leaf's edges scaled to the patch, which lie
    // in the plane already.
    SubdivPatch flat;
    initPatch(flat, mesh, ref, 4, nullptr);
    TestCollector collector;
    flat.compile(&collector, 0);
    const float scale = 4.0f * 0.02f;
    for (MicroTriangle* m : microList(flat)) {
      RaycastRecord rc = hitOn(m, w);
      Vector n;
      flat.getNormal(&n, &rc);
      expectNearVector(n, ((m->p[1] - m->p[0]) * scale) ^ ((m->p[2] - m->p[0]) * scale), 1e-6f);
    }
    flat.releaseCompiled(&collector, 0);

    // The plane displaced by 0.5 x is the plane z = 0.5 x.
    SubdivEvaluator evaluator;
    evaluator.height = [](int, const Vector&, const Vector& p) { return 0.5f * p.x; };
    SubdivPatch tilted;
    initPatch(tilted, mesh, ref, 4, &evaluator);
    tilted.compile(&collector, 0);
    for (MicroTriangle* m : microList(tilted)) {
      RaycastRecord rc = hitOn(m, w);
      Vector n;
      tilted.getNormal(&n, &rc);
      expectNearVector(KUtils::normalize(n), KUtils::normalize(Vector(-0.5f, 0.0f, 1.0f)), 1e-4f);
      Vector g;
      m->getGNormal(&g, &rc);
      expectNearVector(KUtils::normalize(g), KUtils::normalize(Vector(-0.5f, 0.0f, 1.0f)), 1e-4f);
    }
    tilted.releaseCompiled(&collector, 0);
  }
}

TEST(MovingSubdivPatch, ALeafEdgeAlongTheEndNormalFallsBackToTheMicroTriangle) {
  // The net turns from the plane z = 0 into the plane y = 0: the end normal lies along y, so a
  // leaf edge along y at the start has no part across it.
  SubdivMesh mesh;
  buildNet(quadGrid(3, 3), mesh);
  std::vector<Vector> second;
  for (const Vector& p : mesh.positions[0]) second.emplace_back(p.x, 0.0f, p.y);
  MovingSubdivPatch patch;
  initPatch(patch, mesh, mesh.listPatches().front(), 2, nullptr, second.data());
  TestCollector collector;
  patch.compile(&collector, 0);
  const float w[3] = {0.2f, 0.3f, 0.5f};
  int fallbacks = 0;
  for (MovingMicroTriangle* m : microList(patch)) {
    RaycastRecord rc = hitOn(m, w);
    Vector n, g;
    patch.getNormal(&n, &rc);
    m->getGNormal(&g, &rc);
    Vector start[3];
    m->cornersAt(kT0, start);
    const Vector e1 = start[1] - start[0], e2 = start[2] - start[0];
    if (std::fabs(e1.x) < 1e-6f || std::fabs(e2.x) < 1e-6f) {
      expectNearVector(n, g, 0.0f);
      fallbacks++;
    }
    EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));
  }
  EXPECT_GT(fallbacks, 0);
  patch.releaseCompiled(&collector, 0);
}

TEST(SubdivPatch, RefinedSurfaceMatchesTheMathematics) {
  // Loop's limit of samples of z = x^2 + y^2 on a regular lattice of spacing h is
  // z = x^2 + y^2 + h^2 / 2; a moving patch refines its end positions alike.
  const float h = 0.5f;
  auto paraboloid = [&](float x, float y) {
    const float sx = x - 3.5f * h, sy = y - 1.5f * h;
    return sx * sx + sy * sy;
  };
  SubdivMesh lattice;
  buildNet(triangleLattice(8, 8, h, paraboloid), lattice);
  const Vector lift(0.0f, 0.0f, 2.0f);
  std::vector<Vector> second;
  for (const Vector& p : lattice.positions[0]) second.push_back(p + lift);
  for (int face : {2 * (3 * 7 + 2), 2 * (3 * 7 + 2) + 1}) {
    SubdivPatch fixed;
    MovingSubdivPatch moving;
    initPatch(fixed, lattice, SubdivPatchRef{false, face}, 8, nullptr);
    initPatch(moving, lattice, SubdivPatchRef{false, face}, 8, nullptr, second.data());
    TestCollector collector;
    fixed.compile(&collector, 0);
    moving.compile(&collector, 0);
    for (MicroTriangle* m : microList(fixed))
      for (const Vector& p : m->p) ASSERT_NEAR(p.z, paraboloid(p.x, p.y) + h * h / 2.0f, 2e-5f);
    for (MovingMicroTriangle* m : microList(moving)) {
      Vector start[3], end[3];
      m->cornersAt(kT0, start);
      m->cornersAt(kT1, end);
      for (int k = 0; k < 3; k++) {
        ASSERT_NEAR(start[k].z, paraboloid(start[k].x, start[k].y) + h * h / 2.0f, 2e-5f);
        expectNearVector(end[k], start[k] + lift, 1e-5f);
      }
    }
    fixed.releaseCompiled(&collector, 0);
    moving.releaseCompiled(&collector, 0);
  }

  // A plane grid under a constant height: every corner at that height, boundaries included.
  NetSpec flat = mixedGrid();
  for (Vector& p : flat.positions) p.z = 0.0f;
  SubdivMesh grid;
  buildNet(flat, grid);
  SubdivEvaluator evaluator;
  evaluator.height = [](int, const Vector&, const Vector&) { return 0.75f; };
  for (const SubdivPatchRef& ref : grid.listPatches()) {
    SubdivPatch patch;
    initPatch(patch, grid, ref, 4, &evaluator);
    TestCollector collector;
    patch.compile(&collector, 0);
    for (MicroTriangle* m : microList(patch))
      for (const Vector& p : m->p) ASSERT_NEAR(p.z, 0.75f, 1e-6f);
    patch.releaseCompiled(&collector, 0);
  }
}

TEST(SubdivPatch, ClosedSurfacesWithUnequalEdgeLevelsHaveNoCracks) {
  // Every edge of the net gets its own segment count, as view-dependent counts do; rays from the
  // centre aimed at points on every base edge and vertex must all hit.
  for (const NetSpec& spec : {cube(), octahedron()}) {
    SubdivMesh mesh;
    buildNet(spec, mesh);
    std::vector<int> edgeSegments(static_cast<size_t>(mesh.edgeCount()));
    for (int e = 0; e < mesh.edgeCount(); e++) edgeSegments[static_cast<size_t>(e)] = 1 + (e * 5) % 9;
    SubdivEvaluator evaluator;
    evaluator.height = [](int, const Vector&, const Vector& p) { return 0.05f * std::sin(4.0f * p.x + 3.0f * p.y); };
    std::vector<SubdivPatch> patches(mesh.listPatches().size());
    std::vector<MicroTriangle*> micros;
    TestCollector collector;
    size_t i = 0;
    for (const SubdivPatchRef& ref : mesh.listPatches()) {
      int segments[4];
      mesh.patchSegments(ref, edgeSegments.data(), segments);
      SubdivPatch& patch = patches[i++];
      patch.init(ref.isQuad, segments, mesh, ref.index, &evaluator, 0, nullptr, 1, nullptr, 0.0f, 0.0f);
      patch.compile(&collector, 0);
      for (MicroTriangle* m : microList(patch)) micros.push_back(m);
    }
    int rays = 0, misses = 0;
    for (int e = 0; e < mesh.edgeCount(); e++) {
      const SubdivEdge& edge = mesh.edges[static_cast<size_t>(e)];
      for (int s = 0; s <= 16; s++) {
        const float t = static_cast<float>(s) / 16.0f;
        const Vector target = mesh.positions[0][edge.a] * (1.0f - t) + mesh.positions[0][edge.b] * t;
        RaycastRecord rc;
        rays++;
        const Vector origin(0.001f, 0.002f, 0.003f);
        if (!nearestHit(micros, origin, target - origin, rc)) misses++;
      }
    }
    EXPECT_EQ(misses, 0) << "of " << rays;
    for (SubdivPatch& patch : patches) patch.releaseCompiled(&collector, 0);
  }
}

namespace {

// A point on the base net: a mesh edge's ends, lower index first, and the fraction along it from
// the lower; a mesh vertex is (vertex, -1, 0).
using NetPoint = std::tuple<int, int, float>;

// The point of the net at patch coordinates c on the boundary of a patch whose corners are the
// mesh vertices corner; false inside the patch.
bool onPatchBoundary(bool quad, const int corner[4], const Vector& c, NetPoint& point) {
  int s = -1;
  float t = 0.0f;
  if (!quad) {
    for (int k = 0; k < 3 && s < 0; k++)
      if (c[(k + 2) % 3] == 0.0f) s = k, t = c[(k + 1) % 3];
  } else {
    const float u = c.y, v = c.z;
    if (v == 0.0f) s = 0, t = u;
    else if (u == 1.0f) s = 1, t = v;
    else if (v == 1.0f) s = 2, t = 1.0f - u;
    else if (u == 0.0f) s = 3, t = 1.0f - v;
  }
  if (s < 0) return false;
  const int a = corner[s], b = corner[(s + 1) % (quad ? 4 : 3)];
  if (t == 0.0f || t == 1.0f)
    point = {t == 0.0f ? a : b, -1, 0.0f};
  else
    point = a < b ? NetPoint{a, b, t} : NetPoint{b, a, 1.0f - t};
  return true;
}

// The leaf corner coordinates of a micro-triangle of patch.
void leafCoords(const SubdivPatchBase& patch, int microId, Vector out[3]) {
  if (patch.setup.isQuad)
    subQuadTriangleCorners(patch.depth(), microId - patch.firstId, out);
  else
    subTriangleCorners(patch.depth(), microId - patch.firstId, out);
}

// The corners of a fixed micro-triangle, or the motion lines of a moving one, as bytes.
std::vector<Vector> cornerData(const MicroTriangle& m, int k) { return {m.p[k]}; }
std::vector<Vector> cornerData(const MovingMicroTriangle& m, int k) { return {m.b[k], m.vel[k]}; }

// Compiles every patch of mesh with edge e at edgeSegments[e] segments and counts the points on
// the base net's edges and vertices that two patches both emit, and those whose bits differ.
template <class Patch>
void compareSharedPoints(const SubdivMesh& mesh, const std::vector<int>& edgeSegments, SubdivEvaluator* evaluator,
                         const Vector* second, int& shared, int& differing) {
  std::map<NetPoint, std::pair<size_t, std::vector<Vector>>> seen;
  std::vector<SubdivPatchRef> refs = mesh.listPatches();
  std::vector<Patch> patches(refs.size());
  TestCollector collector;
  for (size_t i = 0; i < refs.size(); i++) {
    int segments[4];
    mesh.patchSegments(refs[i], edgeSegments.data(), segments);
    Patch& patch = patches[i];
    patch.init(refs[i].isQuad, segments, mesh, refs[i].index, evaluator, 0, nullptr, 1, second, kT0, kT1);
    patch.compile(&collector, 0);
    const int corners = refs[i].isQuad ? 4 : 3;
    int corner[4];
    for (int k = 0; k < corners; k++) corner[(k + 1) % corners] = patch.setup.rings[k].back().vertex;
    for (auto* m = patch.microTriangles.head; m; m = m->next) {
      Vector coords[3];
      leafCoords(patch, m->id, coords);
      for (int k = 0; k < 3; k++) {
        NetPoint point;
        if (!onPatchBoundary(refs[i].isQuad, corner, coords[k], point)) continue;
        std::vector<Vector> data = cornerData(*m, k);
        auto [it, added] = seen.try_emplace(point, i, data);
        if (added || it->second.first == i) continue;
        shared++;
        if (std::memcmp(data.data(), it->second.second.data(), data.size() * sizeof(Vector)) != 0) differing++;
      }
    }
  }
  for (Patch& patch : patches) patch.releaseCompiled(&collector, 0);
}

}  // namespace

TEST(SubdivPatch, PatchesOnASharedEdgeEmitItsPointsToTheLastBit) {
  // Two patches compute the points of the edge they share each from its own rings; any rounding
  // apart leaves a hairline crack that rays slip through. Triangle and quad patches, closed and
  // open nets, equal and per-edge levels, fixed and moving, with and without a map that reads the
  // world point and the base face's texture coordinates.
  struct Net {
    const char* name;
    NetSpec spec;
  };
  const Net nets[] = {{"double cone of 9", cone(9, true)},
                      {"triangle lattice", triangleLattice(7, 7, 1.0f, [](float x, float y) { return 0.2f * x * x - 0.1f * x * y; })},
                      {"cube", cube()},
                      {"mixed grid", mixedGrid()}};
  for (const Net& net : nets) {
    SubdivMesh mesh;
    buildNet(net.spec, mesh);
    std::vector<Vector> second;
    for (const Vector& p : mesh.positions[0]) second.push_back(p * 1.25f + Vector(0.1f, -0.2f, 0.1f * p.x * p.x));
    // Texture coordinates per mesh vertex, interpolated over the face the map is asked about.
    SubdivEvaluator textured;
    textured.height = [&mesh](int face, const Vector& bary, const Vector& p) {
      const int* v = mesh.faces[static_cast<size_t>(face)].vertices;
      float u = 0.0f, w = 0.0f;
      for (int k = 0; k < 3; k++) {
        const Vector& q = mesh.positions[0][static_cast<size_t>(v[k])];
        u += bary[k] * (q.x + 0.3f * q.z);
        w += bary[k] * (q.y - 0.2f * q.z);
      }
      return 0.05f * std::sin(4.0f * u + 3.0f * w) + 0.03f * std::cos(5.0f * p.x);
    };
    std::vector<int> perEdge(static_cast<size_t>(mesh.edgeCount())), equal(perEdge.size(), 8);
    for (int e = 0; e < mesh.edgeCount(); e++) perEdge[static_cast<size_t>(e)] = 1 + (e * 5) % 9;
    for (const std::vector<int>* segments : {&equal, &perEdge})
      for (SubdivEvaluator* evaluator : {static_cast<SubdivEvaluator*>(nullptr), &textured})
        for (bool moving : {false, true}) {
          int shared = 0, differing = 0;
          if (moving)
            compareSharedPoints<MovingSubdivPatch>(mesh, *segments, evaluator, second.data(), shared, differing);
          else
            compareSharedPoints<SubdivPatch>(mesh, *segments, evaluator, nullptr, shared, differing);
          EXPECT_GT(shared, 0);
          EXPECT_EQ(differing, 0) << net.name << " of " << shared << (segments == &equal ? ", 8 segments" : ", per edge")
                                  << (evaluator ? ", textured" : ", no map") << (moving ? ", moving" : ", fixed");
        }
  }
}
