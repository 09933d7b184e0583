// The moving render meshes of a multi-sample node: the steps they hand to the ray server, the
// hits at a time between two samples against a brute-force test of the interpolated mesh, a
// changing topology, particle velocities, the dynamic kind's step window and shared tree, their
// hit records and shading answers, and the factory's choice.
#include "geometry/movingrendermesh.h"

#include "geometry/displaced3dmesh.h"
#include "geometry/krenderinstance.h"
#include "geometry/rendermeshfactory.h"
#include "geometry/tests/bareinstance.h"
#include "geometry/staticmeshinfo.h"
#include "geometrytestdoubles.h"
#include "host/mtl.h"
#include "raycast/meshmbtree.h"
#include "sobrane/defaultdynamicgeometrymanager.h"
#include "sobrane/kelocontext.h"
#include "sobrane/testing/expectnear.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace geometrytest {
namespace {

using KUtils::IntersectionData;
using KUtils::Transform;
using KUtils::Vector;

constexpr char kTopologyWarning[] = "Object 'Blob' has changing topology, can't motion blur mesh deformations\n";

Vector unit(const Vector& v) { return v / v.length(); }

Vector lerp(const Vector& a, const Vector& b, float f) { return a + (b - a) * f; }

Vector toVector(const Point3& p) { return Vector(p.x, p.y, p.z); }

// A ray server that also records the moving triangles and generators handed to it.
class RecordingRayServer : public RayServer {
public:
  struct Triangle {
    KUtils::GeometryGenerator* owner;
    int id;
    Vector start[3], end[3];
    float t0, t1;
  };
  std::vector<Triangle> triangles;
  std::vector<KUtils::GeometryGenerator*> generators;

  int addMovingTriangle(KUtils::GeometryGenerator* owner, int id, const float start[9], const float end[9], float t0,
                        float t1) override {
    Triangle added{owner, id, {}, {}, t0, t1};
    for (int k = 0; k < 3; k++) {
      added.start[k] = Vector(start[3 * k], start[3 * k + 1], start[3 * k + 2]);
      added.end[k] = Vector(end[3 * k], end[3 * k + 1], end[3 * k + 2]);
    }
    triangles.push_back(added);
    return RayServer::addMovingTriangle(owner, id, start, end, t0, t1);
  }
  int addMovingGenerator(KUtils::GeometryGenerator* generator, KUtils::GeometryGenerator* owner, int id) override {
    generators.push_back(generator);
    return RayServer::addMovingGenerator(generator, owner, id);
  }
};

// Sample f of a deforming 2 x 2 grid: tilted to z = f x / 2, channel 1 mapping u = x (1 + f) and
// v = y, placed by a move of (f / 4, 0, 1 + f). Its world geometry is planar with the unit normal
// (-f / 2, 0, 1) / |..|.
Mesh deformedGrid(int f) {
  Mesh mesh = makeGrid(2, 1.0f + static_cast<float>(f), 1.0f);
  for (int i = 0; i < mesh.numVerts; i++) mesh.verts[i].z = 0.5f * static_cast<float>(f) * mesh.verts[i].x;
  return mesh;
}

Transform placementOf(int f) {
  Transform tm(1);
  tm.offs = Vector(0.25f * static_cast<float>(f), 0.0f, 1.0f + static_cast<float>(f));
  return tm;
}

Vector planeNormal(int f) { return unit(Vector(-0.5f * static_cast<float>(f), 0.0f, 1.0f)); }

// The nearest hit of a ray on a triangle, Moller-Trumbore; false for none.
bool rayTriangle(const Vector& origin, const Vector& dir, const Vector c[3], float& t, float& u, float& v) {
  const Vector e1 = c[1] - c[0], e2 = c[2] - c[0];
  const Vector p = dir ^ e2;
  const float det = e1 * p;
  if (std::fabs(det) < 1e-12f) return false;
  const Vector s = origin - c[0];
  u = (s * p) / det;
  const Vector q = s ^ e1;
  v = (dir * q) / det;
  t = (e2 * q) / det;
  return u >= 0.0f && v >= 0.0f && u + v <= 1.0f && t > 0.0f;
}

// Three (or fewer) geometry samples of one instance named Blob, chained as the multi-sample
// instance chains them, with a recording ray server.
class MovingMeshTest : public ::testing::Test {
protected:
  MovingMeshTest() {
    core.sequence.rayServer = &server;
    std::strcpy(instance.name, "Blob");
    for (int f = 0; f < 3; f++) meshes[f] = deformedGrid(f);
  }
  // The generators give their trees back while the meshes still exist.
  ~MovingMeshTest() override {
    manager.releaseAll(0);
    server.freeAll();
  }

  // n samples at times f / (n - 1) over meshes[0..n), of the kind the factory picks.
  void makeChain(int n) {
    for (int f = 0; f < n; f++) {
      infos[f].update(meshes[f]);
      infos[f].nextSample = f + 1 < n ? &infos[f + 1] : nullptr;
      infos[f].sampleTime = static_cast<float>(f) / static_cast<float>(n - 1);
      samples.emplace_back(MovingMeshFactory(&instance, &core));
    }
    for (int f = 0; f < n; f++)
      samples[f]->init(&instance, nullptr, f, infos[f].sampleTime, 80 * f, placementOf(f), &infos[f],
                       f + 1 < n ? samples[f + 1].get() : nullptr, samples[0].get(), &core, Transform(1));
  }
  void compile() {
    for (auto& sample : samples) sample->compileGeometry(&core);
  }
  void build() { core.sequence.rayServer->build(1, &manager, nullptr, nullptr); }
  // Traces straight down through (x, y) at time; the context keeps the hit.
  bool trace(float x, float y, float time, KUtils::KeloContext& context) {
    context.core = &core;
    context.ray = KUtils::Ray(Vector(x, y, 10.0f), Vector(0.0f, 0.0f, -1.0f));
    context.rayMax = 1e18;
    context.time = time;
    return core.findIntersection(context, &context.hit) == 1;
  }
  // World corners of face of sample f as the samples' meshes and placements give them.
  Vector corner(int f, int face, int k) const {
    const Mesh& mesh = meshes[f];
    return placementOf(f).transformPoint(toVector(mesh.verts[mesh.faces[face].v[k]]));
  }
  int linesAt(int level, const std::string& text) const {
    return static_cast<int>(std::count_if(core.log.lines.begin(), core.log.lines.end(),
                                          [&](const RecordingLog::Line& l) { return l.level == level && l.text == text; }));
  }

  Mesh meshes[3];
  StaticMeshInfo infos[3];
  KUtils::DefaultDynamicGeometryManager manager{1};
  RecordingRayServer server;
  TestCore core;
  BareInstance instance;
  std::vector<std::unique_ptr<MovingRenderMesh>> samples;
};

TEST_F(MovingMeshTest, ThreeSamplesAddTwoStepsOfTriangles) {
  makeChain(3);
  compile();
  ASSERT_EQ(server.triangles.size(), 16u) << "8 faces per step, none for the last sample";
  for (int step = 0; step < 2; step++) {
    const RecordingRayServer::Triangle& first = server.triangles[8 * step];
    for (int face = 0; face < 8; face++) {
      const RecordingRayServer::Triangle& added = server.triangles[8 * step + face];
      EXPECT_EQ(added.t0, 0.5f * static_cast<float>(step));
      EXPECT_EQ(added.t1, 0.5f * static_cast<float>(step + 1));
      EXPECT_EQ(added.owner, first.owner);
      EXPECT_EQ(added.id, first.id + face);
      for (int k = 0; k < 3; k++) {
        expectNearVector(added.start[k], corner(step, face, k));
        expectNearVector(added.end[k], corner(step + 1, face, k));
      }
    }
  }
  EXPECT_NE(server.triangles[0].owner, server.triangles[8].owner);
  EXPECT_EQ(linesAt(10000, kTopologyWarning), 0);
}

// Hidden faces add no triangle but keep their ids: one id for the owner and one per face.
TEST_F(MovingMeshTest, HiddenFacesUseIdsButAddNothing) {
  meshes[0].faces[1].SetHide(true);
  meshes[0].faces[6].SetHide(true);
  makeChain(2);
  const int before = server.newId();
  compile();
  EXPECT_EQ(server.newId(), before + 1 + 8 + 1);
  ASSERT_EQ(server.triangles.size(), 6u);
  const int firstId = server.triangles[0].id;
  std::vector<int> ids;
  for (const auto& added : server.triangles) ids.push_back(added.id - firstId);
  EXPECT_EQ(ids, (std::vector<int>{0, 2, 3, 4, 5, 7}));
}

// Both kinds, traced at times inside each step, against the nearest face of the mesh whose
// world corners move linearly from one sample to the next.
class MovingKindsTest : public MovingMeshTest, public ::testing::WithParamInterface<int> {};

TEST_P(MovingKindsTest, HitsAgreeWithTheInterpolatedMesh) {
  const bool dynamic = GetParam() != 0;
  core.sequence.instancedObjects = GetParam();
  makeChain(3);
  compile();
  build();
  const struct {
    float time, x, y;
  } rays[] = {{0.25f, 0.9f, 0.6f}, {0.75f, 1.3f, 1.45f}, {0.1f, 1.7f, 0.2f}, {0.6f, 0.35f, 1.8f}};
  for (const auto& ray : rays) {
    SCOPED_TRACE(ray.time);
    const int step = ray.time < 0.5f ? 0 : 1;
    const float g = (ray.time - 0.5f * static_cast<float>(step)) * 2.0f;
    const Vector origin(ray.x, ray.y, 10.0f), dir(0.0f, 0.0f, -1.0f);
    float nearest = 1e30f, bu = 0.0f, bv = 0.0f;
    int hitFace = -1;
    Vector moved[3];
    for (int face = 0; face < 8; face++) {
      Vector c[3];
      for (int k = 0; k < 3; k++) c[k] = lerp(corner(step, face, k), corner(step + 1, face, k), g);
      float t, u, v;
      if (rayTriangle(origin, dir, c, t, u, v) && t < nearest) {
        nearest = t;
        hitFace = face;
        bu = u;
        bv = v;
        std::copy(c, c + 3, moved);
      }
    }
    ASSERT_GE(hitFace, 0);
    KUtils::KeloContext context;
    ASSERT_TRUE(trace(ray.x, ray.y, ray.time, context));
    const IntersectionData& hit = context.hit;
    EXPECT_EQ(hit.faceIndex, hitFace);
    EXPECT_EQ(hit.surfaceData, samples[step].get());
    EXPECT_EQ(hit.shadeData, &samples[step]->shadeData);
    EXPECT_EQ(hit.surfaceProperties, &instance.surfaceProperties);
    EXPECT_NEAR(hit.distance, nearest, 1e-4);
    expectNearVector(hit.point, origin + dir * nearest);
    expectNearVector(hit.bary, Vector(1.0f - bu - bv, bu, bv));
    expectNearVector(hit.p0, moved[0]);
    expectNearVector(hit.e1, moved[1] - moved[0]);
    expectNearVector(hit.e2, moved[2] - moved[0]);
    expectNearVector(hit.normal, unit(lerp(planeNormal(step), planeNormal(step + 1), g)));
    // The plain kind's triangle is the one moved; the dynamic kind blends the samples' normals.
    const auto sampleGNormal = [&](int f) {
      return (corner(f, hitFace, 1) - corner(f, hitFace, 0)) ^ (corner(f, hitFace, 2) - corner(f, hitFace, 0));
    };
    const Vector gnormal =
        dynamic ? lerp(sampleGNormal(step), sampleGNormal(step + 1), g) : (moved[1] - moved[0]) ^ (moved[2] - moved[0]);
    expectNearVector(hit.geomNormal, unit(gnormal));
  }
}

// A changing vertex or face count logs once per compile of the step and blurs only the
// placement: this sample's mesh ends the step under the next placement, and the shading reads
// this sample alone (the next mesh has fewer faces than the face hit).
TEST_P(MovingKindsTest, ChangingTopologyBlursOnlyThePlacement) {
  core.sequence.instancedObjects = GetParam();
  meshes[1] = makeGrid(1, 5.0f, 5.0f);
  makeChain(2);
  compile();
  EXPECT_EQ(linesAt(10000, kTopologyWarning), 1);
  EXPECT_EQ(samples[0]->topologyChanged, 1);
  if (!GetParam()) {
    ASSERT_EQ(server.triangles.size(), 8u);
    for (int face = 0; face < 8; face++)
      for (int k = 0; k < 3; k++)
        expectNearVector(server.triangles[face].end[k],
                     placementOf(1).transformPoint(toVector(meshes[0].verts[meshes[0].faces[face].v[k]])));
  }
  build();
  KUtils::KeloContext context;
  ASSERT_TRUE(trace(1.75f, 1.5f, 0.5f, context));
  const IntersectionData& hit = context.hit;
  EXPECT_GE(hit.faceIndex, 2);
  // Flat grid 0 half-way from its placement to the next: z = 1.5, x moved by 0.125.
  expectNearVector(hit.point, Vector(1.75f, 1.5f, 1.5f));
  expectNearVector(hit.normal, Vector(0.0f, 0.0f, 1.0f));
  expectNearVector(hit.geomNormal, Vector(0.0f, 0.0f, 1.0f));
  expectNearVector(hit.p0 + hit.e1 * hit.bary.y + hit.e2 * hit.bary.z, hit.point);
  expectNearVector(hit.shadeData->getUVWcoords(context, 1), Vector(1.625f, 1.5f, 0.0f));
  compile();
  EXPECT_EQ(linesAt(10000, kTopologyWarning), 2);
}

// An invisible instance adds nothing and takes no id.
TEST_P(MovingKindsTest, InvisibleInstanceAddsNothing) {
  core.sequence.instancedObjects = GetParam();
  instance.visibility = 0.0f;
  makeChain(3);
  const int before = server.newId();
  compile();
  EXPECT_EQ(server.newId(), before + 1);
  EXPECT_TRUE(server.triangles.empty());
  EXPECT_TRUE(server.generators.empty());
}

// The surface answers of a hit half-way through step 0 (g = 0.5): object space blends the two
// placements; point and normals come from this sample's placement, turned with the context's
// flip; face UVWs blend the samples' mappings.
TEST_P(MovingKindsTest, ShadingAnswersBlendTheStep) {
  const bool dynamic = GetParam() != 0;
  core.sequence.instancedObjects = GetParam();
  for (int f = 0; f < 3; f++)
    for (int face = 0; face < meshes[f].numFaces; face++) {
      meshes[f].faces[face].setSmGroup(4);
      meshes[f].faces[face].setEdgeVisFlags(1, 0, 1);
    }
  makeChain(3);
  compile();
  build();
  KUtils::KeloContext context;
  ASSERT_TRUE(trace(0.9f, 0.6f, 0.25f, context));
  const IntersectionData& hit = context.hit;
  auto* normals = static_cast<KUtils::SurfaceNormalsInterface*>(hit.surfaceData->findInterface(0xFFFF0001));
  auto* data = static_cast<KUtils::SurfaceDataInterface*>(hit.surfaceData->findInterface(2006012001));
  ASSERT_NE(normals, nullptr);
  ASSERT_NE(data, nullptr);

  const Vector halfway(0.125f, 0.0f, 1.5f);
  expectNearVector(data->objectToWorldPoint(context, Vector(1.0f, 2.0f, 3.0f)), Vector(1.0f, 2.0f, 3.0f) + halfway);
  expectNearVector(data->objectToWorldVector(context, Vector(1.0f, 2.0f, 3.0f)), Vector(1.0f, 2.0f, 3.0f));
  expectNearVector(data->worldToObjectPoint(context, Vector(1.0f, 2.0f, 3.0f)), Vector(1.0f, 2.0f, 3.0f) - halfway);
  expectNearVector(data->worldToObjectVector(context, Vector(0.0f, 0.0f, 1.0f)), Vector(0.0f, 0.0f, 1.0f));
  expectNearVector(data->getObjectPoint(context), hit.point - halfway);
  expectNearVector(data->getVelocity(context), Vector(0.0f, 0.0f, 0.0f));
  expectNearVector(data->getWorldPoint(context), hit.point);

  // Sample 0 is the flat grid at z = 1, below the moving one; the auxiliary space is its object
  // space.
  const Vector local = hit.point - halfway;
  expectNearVector(normals->getPoint(context, 1), Vector(local.x, local.y, 1.0f));
  expectNearVector(normals->getPoint(context, 0), Vector(local.x, local.y, 0.0f));
  expectNearVector(normals->getSmoothNormal(context, 1), Vector(0.0f, 0.0f, 1.0f));
  expectNearVector(normals->getGNormal(context, 1), Vector(0.0f, 0.0f, 1.0f));
  context.hit.normal = Vector(0.0f, 0.0f, 2.0f);
  expectNearVector(normals->getNormal(context, 1), Vector(0.0f, 0.0f, dynamic ? 2.0f : 1.0f));
  expectNearVector(normals->getNormal(context, 0), Vector(0.0f, 0.0f, 1.0f));
  context.flippedNormal = 1;
  expectNearVector(normals->getSmoothNormal(context, 1), Vector(0.0f, 0.0f, -1.0f));
  expectNearVector(normals->getGNormal(context, 1), Vector(0.0f, 0.0f, -1.0f));

  KUtils::DefaultShadeData& shade = *hit.shadeData;
  EXPECT_EQ(shade.getSmoothingGroup(context), dynamic ? 0 : 4);
  EXPECT_EQ(shade.getEdgeVisibility(context), dynamic ? 7 : 5);
  Vector uvws[3];
  ASSERT_EQ(shade.getFaceUVWs(uvws, 1, context), 1);
  for (int k = 0; k < 3; k++) {
    const Point3& v = meshes[0].verts[meshes[0].faces[hit.faceIndex].v[k]];
    expectNearVector(uvws[k], Vector(1.5f * v.x, v.y, 0.0f));
  }
  expectNearVector(shade.getUVWcoords(context, 1), Vector(1.5f * local.x, local.y, 0.0f));
  EXPECT_EQ(shade.getFaceUVWs(uvws, 2, context), 0) << "no channel 2";
}

INSTANTIATE_TEST_SUITE_P(PlainAndDynamic, MovingKindsTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) { return info.param ? "Dynamic" : "Plain"; });

// Particles come and go between samples: their velocities (displacement over the whole
// interval) carry the motion, whatever the next sample's counts, without a warning.
TEST_F(MovingMeshTest, ParticleVelocitiesMoveVerticesOverTheStep) {
  meshes[1] = makeGrid(1, 1.0f, 1.0f);
  makeChain(3);
  infos[0].particleVelocity.assign(meshes[0].numVerts, Vector(0.0f, 2.0f, 4.0f));
  infos[0].particleVelocity[0] = Vector(1.0f, 0.0f, 0.0f);
  compile();
  EXPECT_EQ(linesAt(10000, kTopologyWarning), 1) << "only step 1, which has no velocities";
  EXPECT_EQ(samples[0]->topologyChanged, 1);
  ASSERT_GE(server.triangles.size(), 8u);
  for (int face = 0; face < 8; face++) {
    const RecordingRayServer::Triangle& added = server.triangles[face];
    EXPECT_EQ(added.t1, 0.5f);
    for (int k = 0; k < 3; k++) {
      const int v = static_cast<int>(meshes[0].faces[face].v[k]);
      const Vector step = v == 0 ? Vector(0.5f, 0.0f, 0.0f) : Vector(0.0f, 1.0f, 2.0f);
      expectNearVector(added.end[k], placementOf(0).transformPoint(toVector(meshes[0].verts[v]) + step));
    }
  }
}

// The dynamic kind adds one moving generator per step. Its primitive answers rays from its
// sample's time up to, not including, the next sample's, which the next step answers; the end of
// the interval belongs to the last step. Two instances of the mesh share one motion-blur tree.
TEST_F(MovingMeshTest, DynamicStepsShareTheTreeAndSplitTheInterval) {
  core.sequence.instancedObjects = 1;
  makeChain(3);
  EXPECT_EQ(linesAt(30000, "Creating render mesh for \"Blob\": moving dynamic mesh\n"), 3);
  std::vector<std::unique_ptr<MovingRenderMesh>> twin;
  for (int f = 0; f < 3; f++) twin.emplace_back(MovingMeshFactory(&instance, &core));
  for (int f = 0; f < 3; f++)
    twin[f]->init(&instance, nullptr, f, infos[f].sampleTime, 80 * f, placementOf(f), &infos[f],
                  f < 2 ? twin[f + 1].get() : nullptr, twin[0].get(), &core, Transform(1));
  core.sequence.numThreads = 3;
  compile();
  for (auto& sample : twin) sample->compileGeometry(&core);
  ASSERT_EQ(server.generators.size(), 4u);
  // Each step's placement has a scratch record per render thread; the last sample adds no step.
  for (int f = 0; f < 3; f++) {
    const std::vector<MeshThreadRecord>& records = samples[f]->placement.threadRecords;
    ASSERT_EQ(records.size(), f < 2 ? 3u : 0u);
    for (const MeshThreadRecord& record : records) {
      EXPECT_EQ(record.first, 0);
      EXPECT_EQ(record.second, -1);
    }
  }
  EXPECT_TRUE(server.triangles.empty());
  build();
  EXPECT_EQ(infos[0].mbTree, nullptr) << "built when a ray first reaches it";

  const struct {
    float time;
    int step;
  } cases[] = {{0.0f, 0}, {0.4999f, 0}, {0.5f, 1}, {0.9f, 1}, {1.0f, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    KUtils::KeloContext context;
    ASSERT_TRUE(trace(1.1f, 0.7f, c.time, context));
    EXPECT_TRUE(context.hit.surfaceData == samples[c.step].get() || context.hit.surfaceData == twin[c.step].get());
  }
  ASSERT_NE(infos[0].mbTree, nullptr);
  EXPECT_EQ(infos[0].mbTreeRefs, 2);
  manager.releaseAll(0);
  EXPECT_EQ(infos[0].mbTree, nullptr);
  EXPECT_EQ(infos[0].mbTreeRefs, 0);
}

// The factory's kind and log line: a material that asks for displacement gets a 3D-displaced mesh.
TEST_F(MovingMeshTest, FactoryPicksTheMovingKind) {
  enum Kind { plain, dynamic, displaced };
  const struct {
    int instanced;
    ULONG requirements;
    Kind kind;
    const char* line;
  } cases[] = {
      {0, 0, plain, "Creating render mesh for \"Blob\": moving mesh\n"},
      {1, 0, dynamic, "Creating render mesh for \"Blob\": moving dynamic mesh\n"},
      {1, MTLREQ_DISPLACEMAP, displaced, "Creating render mesh for \"Blob\": moving 3d-displaced mesh\n"},
  };
  core.sequence.params.options_displacement = 1;
  core.sequence.params.displacement_overrideMax = 1;
  for (const auto& c : cases) {
    core.log.lines.clear();
    core.sequence.instancedObjects = c.instanced;
    instance.mtlRequirements = c.requirements;
    std::unique_ptr<MovingRenderMesh> mesh(MovingMeshFactory(&instance, &core));
    EXPECT_EQ(dynamic_cast<MovingDynamicMesh*>(mesh.get()) != nullptr, c.kind == dynamic);
    EXPECT_EQ(dynamic_cast<MovingMesh*>(mesh.get()) != nullptr, c.kind == plain);
    EXPECT_EQ(dynamic_cast<Moving3dDisplacedMesh*>(mesh.get()) != nullptr, c.kind == displaced);
    ASSERT_EQ(core.log.lines.size(), 1u);
    EXPECT_EQ(core.log.lines.back().level, 30000);
    EXPECT_EQ(core.log.lines.back().text, c.line);
  }
}

}  // namespace
}  // namespace geometrytest
