// 3D-displaced render meshes of the Subdivision type in a running sequence: the net and patches
// they make, the ray server's hits on the limit surface against every micro-triangle, and the hit
// records.
#include "geometry/subdivpatchset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "displacement/kelodisplacementmod.h"
#include "driver/tests/drivertestdoubles.h"
#include "geometry/corerecords.h"
#include "geometry/displaced3dmesh.h"
#include "geometry/meshedgelist.h"
#include "geometry/staticmeshinfo.h"
#include "geometry/tests/geometrytestdoubles.h"
#include "host/classdesc.h"
#include "host/paramblock.h"
#include "raycast/microtriangle.h"
#include "raycast/tests/testrays.h"
#include "sobrane/defaultdynamicgeometrymanager.h"
#include "sobrane/intersectiondata.h"
#include "sobrane/raycaster.h"
#include "sobrane/testing/expectnear.h"

namespace {

using KUtils::GeometryGenerator;
using KUtils::Vector;

// Records what it is handed and hands out ids from 100.
class RecordingCollector final : public KUtils::GeometryCollector {
public:
  struct Added {
    GeometryGenerator* primitive;
    GeometryGenerator* owner;
    int id;
  };
  std::vector<Added> added;
  std::vector<int> reserved;
  int released = 0;
  int nextId = 100;

  void removeOwned(int, GeometryGenerator*) override {}
  void add(int, GeometryGenerator* primitive, GeometryGenerator* owner, int id) override {
    primitive->owner = owner;
    primitive->id = id;
    added.push_back({primitive, owner, id});
  }
  void releasePrimitive(int, GeometryGenerator*) override { released++; }
  int newId() override { return nextId++; }
  int reserveIds(int n) override {
    reserved.push_back(n);
    const int first = nextId;
    nextId += n;
    return first;
  }
};

// The box [-sx, sx] x [-sy, sy] x [-sz, sz] as six quads of two triangles wound outwards, each
// quad's diagonal hidden.
Mesh boxOfQuads(float sx, float sy, float sz) {
  std::vector<float> points;
  for (int i = 0; i < 8; i++) points.insert(points.end(), {i & 1 ? sx : -sx, i & 2 ? sy : -sy, i & 4 ? sz : -sz});
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  std::vector<int> faces;
  for (const auto& q : quads) faces.insert(faces.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
  Mesh mesh = geometrytest::makeMesh(points, faces);
  for (int f = 0; f < mesh.numFaces; f++)
    if (f % 2 == 0)
      mesh.faces[f].setEdgeVisFlags(1, 1, 0);
    else
      mesh.faces[f].setEdgeVisFlags(0, 1, 1);
  return mesh;
}

// The octahedron with vertices at +-s on each axis, all edges visible.
Mesh octahedron(const Vector& s) {
  return geometrytest::makeMesh({s.x, 0, 0, -s.x, 0, 0, 0, s.y, 0, 0, -s.y, 0, 0, 0, s.z, 0, 0, -s.z},
                                {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5});
}

// The nearest hit of a ray among primitives, each tested alone; unique when every other hit lies
// farther by more than a millionth.
struct BruteHit {
  double distance = KUtils::kNoHitDistance;
  GeometryGenerator* primitive = nullptr;
  bool unique = true;
};
BruteHit nearestAmong(const std::vector<GeometryGenerator*>& primitives, const Vector& origin, const Vector& direction,
                      float time) {
  BruteHit best;
  for (GeometryGenerator* p : primitives) {
    KUtils::RaycastRecord rc = makeQuery(origin, direction);
    rc.segmentStart = 0.0;
    rc.segmentEnd = 1e30;
    rc.hit.distance = KUtils::kNoHitDistance;
    rc.skipId = -1;
    rc.time = time;
    if (!p->intersect(&rc)) continue;
    if (rc.hit.distance < best.distance) {
      best.unique = !(best.distance - rc.hit.distance <= 1e-6 * rc.hit.distance);
      best.distance = rc.hit.distance;
      best.primitive = p;
    } else if (rc.hit.distance - best.distance <= 1e-6 * best.distance) {
      best.unique = false;
    }
  }
  return best;
}

// The patch and the leaf path of a hit micro-triangle.
struct LeafOf {
  int index;
  bool isQuad;
  int path;
};
LeafOf leafOf(const GeometryGenerator* micro) {
  const auto* patch = static_cast<const SubdivPatchBase*>(micro->owner);
  return {patch->setup.faceIndex, patch->setup.isQuad, micro->id - patch->firstId};
}

// The net of a mesh at the identity (moving to end when given, over the times 0 to 1), made as the
// render meshes make theirs with world edge lengths of edgeLength, every patch compiled.
class CompiledNet {
public:
  CompiledNet(StaticMeshInfo& meshInfo, float edgeLength, const KUtils::Transform* endPlacement = nullptr) {
    const KUtils::Transform identity(1);
    start.init(identity, meshInfo, identity, nullptr, identity);
    SubdivPatchSet::Source source;
    source.start = &start;
    if (endPlacement) {
      end.init(*endPlacement, meshInfo, *endPlacement, nullptr, *endPlacement);
      source.end = &end;
      source.t1 = 1.0f;
    }
    EdgeLevelSettings edges;
    edges.viewDependent = 0;
    edges.edgeLength = edgeLength;
    int firstId = -1;
    set.compile(&patches, 0, source, edges, firstId);
    for (const RecordingCollector::Added& p : patches.added) p.primitive->compile(&micros, 0);
    for (const RecordingCollector::Added& m : micros.added) all.push_back(m.primitive);
  }
  ~CompiledNet() {
    for (const RecordingCollector::Added& p : patches.added) p.primitive->releaseCompiled(&micros, 0);
    set.release(&patches, 0);
  }
  CompiledNet(const CompiledNet&) = delete;
  CompiledNet& operator=(const CompiledNet&) = delete;

  StaticTransformedMesh start, end;
  SubdivPatchSet set;
  RecordingCollector patches, micros;
  std::vector<GeometryGenerator*> all;  // every micro-triangle
};

// Points on every edge of the mesh's faces, its vertices included.
std::vector<Vector> edgePoints(const Mesh& mesh) {
  std::vector<Vector> points;
  for (int f = 0; f < mesh.numFaces; f++)
    for (int k = 0; k < 3; k++) {
      const Point3 a = mesh.verts[mesh.faces[f].v[k]], b = mesh.verts[mesh.faces[f].v[(k + 1) % 3]];
      for (int s = 0; s <= 8; s++) {
        const float t = static_cast<float>(s) / 8.0f;
        points.emplace_back(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
      }
    }
  return points;
}

// A driver in an eight-thread sequence with one mesh under a Subdivision modifier.
class SubdivMeshFixture : public drivertest::DriverFixture {
protected:
  void SetUp() override {
    DriverFixture::SetUp();
    data.numThreads = 8;
    data.params.options_displacement = 1;
    restart();
    std::snprintf(instance.name, sizeof instance.name, "subdiv");
    modifier = static_cast<KeloDisplacementMod*>(static_cast<Modifier*>(GetKeloDisplacementModDesc()->Create()));
    block().SetValue(dm_type, 0, static_cast<int>(displacementSubdiv));
    block().SetValue(dm_viewDependent, 0, 0);
  }
  ~SubdivMeshFixture() override { modifier->DeleteThis(); }

  KUtils::KeloCore* core() { return driver.get(); }
  IParamBlock2& block() { return *modifier->GetParamBlock(0); }
  void useMesh(const Mesh& mesh) {
    hostMesh = mesh;
    meshInfo.update(hostMesh);
  }
  // The fixed mesh, compiled into the ray server and built with threads.
  void buildFixed(int threads, const KUtils::Transform& placement = KUtils::Transform(1)) {
    renderMesh = std::make_unique<Fixed3dDisplacedMesh>(modifier);
    const KUtils::Transform identity(1);
    renderMesh->init(placement, meshInfo, nullptr, &instance, core(), identity, identity);
    renderMesh->compileGeometry(core());
    coreSequence(core())->rayServer->build(threads, &manager, nullptr, nullptr);
  }
  // A map of 0.5 under amount 2 and shift 0.25: heights 1.25, cut by world edge lengths of
  // edgeLength.
  void displaceByConstant(float edgeLength) {
    block().SetValue(dm_texmap, 0, new drivertest::ConstantMap(AColor(0.5f, 0.5f, 0.5f, 1.0f)));
    block().SetValue(dm_amount, 0, 2.0f);
    block().SetValue(dm_shift, 0, 0.25f);
    block().SetValue(dm_edgeLength, 0, edgeLength);
  }
  // The step from first, at the identity, to last, placed by end, compiled into the ray server
  // and built with threads.
  void buildMoving(Moving3dDisplacedMesh& first, Moving3dDisplacedMesh& last, const KUtils::Transform& end,
                   int threads) {
    const KUtils::Transform identity(1);
    first.init(&instance, nullptr, 0, 0.0f, 0, identity, &meshInfo, &last, &first, core(), identity);
    last.init(&instance, nullptr, 1, 1.0f, 160, end, &meshInfo, nullptr, &first, core(), identity);
    first.compileGeometry(core());
    last.compileGeometry(core());
    coreSequence(core())->rayServer->build(threads, &manager, nullptr, nullptr);
  }
  // Frees the ray server's trees before the meshes of a test body go.
  void releaseServer() {
    manager.releaseAll(0);
    coreSequence(core())->rayServer->freeAll();
  }
  ClosestHit trace(const Vector& origin, const Vector& direction, float time, KUtils::RaycastRecord& rc) {
    rc = makeQuery(origin, direction);
    rc.time = time;
    ClosestHit receiver;
    coreSequence(core())->rayServer->intersect(rc, 0, &receiver, 0.0);
    rc.hit = receiver.hit;
    return receiver;
  }
  void TearDown() override {
    releaseServer();
    DriverFixture::TearDown();
  }

  Mesh hostMesh;
  StaticMeshInfo meshInfo;
  drivertest::TestInstance instance;
  KeloDisplacementMod* modifier = nullptr;
  std::unique_ptr<Fixed3dDisplacedMesh> renderMesh;
  KUtils::DefaultDynamicGeometryManager manager{8};
};

TEST_F(SubdivMeshFixture, TheNetPairsFacesAndThePatchesTakeTheirIds) {
  // f0 and f1 share the hidden diagonal 1-2 of the unit square, f2 hangs below its edge 0-1 with
  // every edge shown: one quad patch, then one triangle patch.
  Mesh mesh = geometrytest::makeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0.5f, -1, 0}, {0, 1, 2, 2, 1, 3, 1, 0, 4});
  mesh.faces[0].setEdgeVisFlags(1, 0, 1);
  mesh.faces[1].setEdgeVisFlags(0, 1, 1);
  useMesh(mesh);
  StaticTransformedMesh placement;
  KUtils::Transform moved(1);
  moved.offs = Vector(0.0f, 0.0f, 2.0f);
  placement.init(moved, meshInfo, moved, nullptr, moved);
  EdgeLevelSettings edges;
  edges.viewDependent = 0;
  edges.edgeLength = 0.3f;
  SubdivPatchSet set;
  SubdivPatchSet::Source source;
  source.start = &placement;
  int firstId = -1;
  RecordingCollector collector;
  const int bytes = set.compile(&collector, 0, source, edges, firstId);

  const SubdivMesh& net = set.net();
  ASSERT_EQ(net.faceCount(), 3);
  EXPECT_EQ(net.edgeCount(), 7);
  expectNearVector(net.positions[0][3], Vector(1.0f, 1.0f, 2.0f), 0.0f);
  EXPECT_EQ(net.faces[0].visibility[1], -1.0f);
  EXPECT_EQ(net.faces[0].visibility[0], 1.0f);
  EXPECT_EQ(collector.reserved, std::vector<int>{3 + 7});
  EXPECT_EQ(firstId, 100);
  ASSERT_EQ(set.patchCount(), 2);
  ASSERT_EQ(collector.added.size(), 2u);
  const auto* quad = static_cast<const SubdivPatch*>(collector.added[0].primitive);
  const auto* triangle = static_cast<const SubdivPatch*>(collector.added[1].primitive);
  EXPECT_TRUE(quad->setup.isQuad);
  EXPECT_EQ(collector.added[0].id, 100 + 3 + quad->setup.faceIndex);
  EXPECT_EQ(net.edges[static_cast<size_t>(quad->setup.faceIndex)].flag, 0);
  EXPECT_FALSE(triangle->setup.isQuad);
  EXPECT_EQ(collector.added[1].id, 100 + 2);
  EXPECT_EQ(quad->firstId, -1);
  // In units of 0.3, f2's edges have 4 segments (level 2) but the one it shares with f0, which
  // takes the 5 of f0's diagonal (level 3).
  EXPECT_EQ(triangle->setup.edgeLevels[0], 3);
  EXPECT_EQ(triangle->setup.edgeLevels[1], 2);
  EXPECT_EQ(triangle->setup.edgeLevels[2], 2);
  int64_t rings = 0;
  for (const auto& added : collector.added)
    for (const auto& ring : static_cast<const SubdivPatch*>(added.primitive)->setup.rings)
      rings += static_cast<int64_t>(ring.size() * sizeof(RingEntry));
  EXPECT_EQ(bytes, net.getMemUsage() + rings + 2 * static_cast<int64_t>(sizeof(SubdivPatch)));

  EXPECT_EQ(set.release(&collector, 0), bytes);
  EXPECT_EQ(collector.released, 2);
  EXPECT_EQ(set.net().faceCount(), 0);
  EXPECT_TRUE(set.net().positions[0].empty());
  // A compile after a release keeps the ids.
  collector.added.clear();
  EXPECT_EQ(set.compile(&collector, 0, source, edges, firstId), bytes);
  EXPECT_EQ(collector.reserved.size(), 1u);
  EXPECT_EQ(collector.added[1].id, 100 + 2);
  set.release(&collector, 0);
}

TEST_F(SubdivMeshFixture, APlaneUnderAConstantMapIsRaisedEverywhere) {
  // A map of 0.5 under amount 2 and shift 0.25: every point of the surface at 1.25, boundaries
  // included, as far as the limit surface of the plane reaches.
  useMesh(geometrytest::makeGrid(4, 1.0f, 1.0f));
  displaceByConstant(0.3f);
  buildFixed(1);
  for (float x = 0.05f; x < 4.0f; x += 0.3f)
    for (float y = 0.05f; y < 4.0f; y += 0.3f) {
      KUtils::RaycastRecord rc;
      if (trace(Vector(x, y, 10.0f), Vector(0.0f, 0.0f, -1.0f), 0.0f, rc).hits == 0) continue;
      EXPECT_NEAR(rc.hit.distance, 10.0 - 1.25, 1e-4) << x << " " << y;
      KUtils::IntersectionData out{};
      rc.hit.primitive->getSurfaceInfo(&rc, &out);
      EXPECT_NEAR(out.point.z, 1.25f, 1e-4f);
      EXPECT_NEAR(out.normal.z, 1.0f, 1e-4f);
      EXPECT_NEAR(out.geomNormal.z, 1.0f, 1e-4f);
      EXPECT_GE(out.faceIndex, 0);
      EXPECT_LT(out.faceIndex, 32);
      EXPECT_NEAR(out.bary.x + out.bary.y + out.bary.z, 1.0f, 1e-5f);
      EXPECT_EQ(out.p0.z, 0.0f);
    }
  // The interior is covered whole.
  KUtils::RaycastRecord rc;
  EXPECT_EQ(trace(Vector(2.0f, 2.0f, 10.0f), Vector(0.0f, 0.0f, -1.0f), 0.0f, rc).hits, 1);
}

// Closed nets whose edges differ in length, so their patches meet with different edge levels:
// rays from inside aimed at points on every base edge (vertices included) all hit, with one build
// thread and with eight, and every nearest hit is the one found among all micro-triangles of the
// fully compiled net.
TEST_F(SubdivMeshFixture, ClosedSurfacesAreWatertightAndHitsAreTheNearest) {
  block().SetValue(dm_amount, 0, 0.0f);
  block().SetValue(dm_edgeLength, 0, 0.35f);
  for (const Mesh& mesh : {boxOfQuads(1.0f, 0.6f, 0.3f), octahedron(Vector(1.2f, 0.7f, 0.5f))}) {
    useMesh(mesh);
    const CompiledNet net(meshInfo, 0.35f);
    std::vector<int> levels;
    for (const RecordingCollector::Added& p : net.patches.added)
      for (int l : static_cast<SubdivPatch*>(p.primitive)->setup.edgeLevels) levels.push_back(l);
    EXPECT_GT(*std::max_element(levels.begin(), levels.end()), 1);
    for (int threads : {1, 8}) {
      releaseServer();
      buildFixed(threads);
      int misses = 0;
      const Vector inside(0.01f, 0.02f, 0.015f);
      const std::vector<Vector> targets = edgePoints(mesh);
      for (const Vector& target : targets) {
        KUtils::RaycastRecord rc;
        if (trace(inside, target - inside, 0.0f, rc).hits == 0) {
          misses++;
          continue;
        }
        const BruteHit brute = nearestAmong(net.all, inside, target - inside, 0.0f);
        ASSERT_NE(brute.primitive, nullptr);
        EXPECT_NEAR(rc.hit.distance, brute.distance, 1e-6 * brute.distance);
        if (!brute.unique) continue;
        const LeafOf got = leafOf(rc.hit.primitive), want = leafOf(brute.primitive);
        EXPECT_EQ(got.index, want.index);
        EXPECT_EQ(got.isQuad, want.isQuad);
        EXPECT_EQ(got.path, want.path);
      }
      EXPECT_EQ(misses, 0) << "of " << targets.size() << " with " << threads << " threads";
    }
  }
}

// Records in order what a compile tells it; the add numbered failAt throws, as the tree's does
// when memory runs out.
class FailingCollector final : public KUtils::GeometryCollector {
public:
  struct Event {
    char kind;  // 'a' added, 'r' owner's primitives removed, 'f' primitive about to be freed
    GeometryGenerator* primitive;
  };
  size_t failAt = 0;
  std::vector<Event> events;

  void removeOwned(int, GeometryGenerator* owner) override { events.push_back({'r', owner}); }
  void add(int, GeometryGenerator* primitive, GeometryGenerator* owner, int id) override {
    if (events.size() + 1 == failAt) throw std::bad_alloc();
    primitive->owner = owner;
    primitive->id = id;
    events.push_back({'a', primitive});
  }
  void releasePrimitive(int, GeometryGenerator* primitive) override { events.push_back({'f', primitive}); }
  int newId() override { return 1; }
  int reserveIds(int) override { return 1; }
};

// A patch whose compile fails has the tree take its micro-triangles out before it frees them: an
// entry left naming a freed one crashed the next removal.
TEST_F(SubdivMeshFixture, ACompileThatThrowsHasItsMicroTrianglesTakenOutBeforeTheyAreFreed) {
  useMesh(boxOfQuads(1.0f, 0.6f, 0.3f));
  KUtils::Transform raised(1);
  raised.offs = Vector(0.0f, 0.0f, 0.5f);
  const KUtils::Transform* ends[] = {nullptr, &raised};
  for (const KUtils::Transform* end : ends) {
    SCOPED_TRACE(end ? "moving" : "static");
    CompiledNet net(meshInfo, 0.35f, end);
    GeometryGenerator* patch = net.patches.added[0].primitive;
    patch->releaseCompiled(&net.micros, 0);
    FailingCollector collector;
    collector.failAt = 3;
    EXPECT_THROW(patch->compile(&collector, 0), std::bad_alloc);
    const std::vector<FailingCollector::Event>& events = collector.events;
    ASSERT_EQ(events.size(), 6u);
    for (size_t i = 0; i < 2; i++) EXPECT_EQ(events[i].kind, 'a');
    EXPECT_EQ(events[2].kind, 'r');
    EXPECT_EQ(events[2].primitive, patch);
    for (size_t i = 3; i < events.size(); i++) EXPECT_EQ(events[i].kind, 'f');
  }
}

// A closed moving net: at the start, halfway and at the end of the step, rays from inside aimed at
// points on its edges where they are at that time all hit, nearest as among all its moving
// micro-triangles.
TEST_F(SubdivMeshFixture, TheMovingClosedSurfaceIsWatertightAtEveryTime) {
  block().SetValue(dm_amount, 0, 0.0f);
  block().SetValue(dm_edgeLength, 0, 0.35f);
  const Mesh mesh = boxOfQuads(1.0f, 0.6f, 0.3f);
  useMesh(mesh);
  const Vector offset(0.2f, 0.1f, 0.3f);
  Moving3dDisplacedMesh first(modifier), last(modifier);
  KUtils::Transform moved(1);
  moved.offs = offset;
  buildMoving(first, last, moved, 8);
  const CompiledNet net(meshInfo, 0.35f, &moved);

  for (float time : {0.0f, 0.5f, 1.0f}) {
    const Vector inside = Vector(0.01f, 0.02f, 0.015f) + offset * time;
    int misses = 0;
    for (const Vector& point : edgePoints(mesh)) {
      const Vector target = point + offset * time;
      KUtils::RaycastRecord rc;
      if (trace(inside, target - inside, time, rc).hits == 0) {
        misses++;
        continue;
      }
      const BruteHit brute = nearestAmong(net.all, inside, target - inside, time);
      ASSERT_NE(brute.primitive, nullptr);
      EXPECT_NEAR(rc.hit.distance, brute.distance, 1e-5 * brute.distance);
    }
    EXPECT_EQ(misses, 0) << "at " << time;
  }
  releaseServer();
}

// The same plane displaced by 1.25 and raised by 1 over the step, traced at three times: the
// surface rides along, and the hit record's face corners are where the face is at the ray's time.
TEST_F(SubdivMeshFixture, TheMovingSurfaceFollowsItsNetAtTheRaysTime) {
  useMesh(geometrytest::makeGrid(2, 1.0f, 1.0f));
  displaceByConstant(0.5f);
  Moving3dDisplacedMesh first(modifier), last(modifier);
  KUtils::Transform raised(1);
  raised.offs = Vector(0.0f, 0.0f, 1.0f);
  buildMoving(first, last, raised, 1);
  for (float time : {0.0f, 0.5f, 1.0f}) {
    KUtils::RaycastRecord rc;
    ASSERT_EQ(trace(Vector(1.0f, 1.0f, 10.0f), Vector(0.0f, 0.0f, -1.0f), time, rc).hits, 1) << time;
    EXPECT_NEAR(rc.hit.distance, 10.0 - 1.25 - time, 1e-4) << time;
    KUtils::IntersectionData out{};
    rc.hit.primitive->getSurfaceInfo(&rc, &out);
    EXPECT_NEAR(out.p0.z, time, 1e-5f);
    EXPECT_NEAR(out.point.z, 1.25f + time, 1e-4f);
    EXPECT_NEAR(out.normal.z, 1.0f, 1e-4f);
    // The centre vertex of the grid is a corner of the hit face.
    const Vector corners[3] = {out.p0, out.p0 + out.e1, out.p0 + out.e2};
    bool centre = false;
    for (const Vector& c : corners) centre |= std::fabs(c.x - 1.0f) < 1e-6f && std::fabs(c.y - 1.0f) < 1e-6f;
    EXPECT_TRUE(centre);
  }
  releaseServer();
}

// Mirrored along x, the micro-triangles wind the other way: the mesh turns both normals back
// towards the side the surface was displaced to.
TEST_F(SubdivMeshFixture, AMirroredPlacementTurnsBothNormalsBack) {
  useMesh(geometrytest::makeGrid(2, 1.0f, 1.0f));
  displaceByConstant(0.5f);
  KUtils::Transform mirror(1);
  mirror.m.m[0] = Vector(-1.0f, 0.0f, 0.0f);
  buildFixed(1, mirror);
  KUtils::RaycastRecord rc;
  ASSERT_EQ(trace(Vector(-1.0f, 1.0f, 10.0f), Vector(0.0f, 0.0f, -1.0f), 0.0f, rc).hits, 1);
  EXPECT_NEAR(rc.hit.distance, 10.0 - 1.25, 1e-4);
  KUtils::IntersectionData out{};
  rc.hit.primitive->getSurfaceInfo(&rc, &out);
  EXPECT_NEAR(out.normal.z, 1.0f, 1e-4f);
  EXPECT_NEAR(out.geomNormal.z, 1.0f, 1e-4f);
}

}  // namespace
