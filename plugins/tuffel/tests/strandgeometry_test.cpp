/*
 * Checks fur as it is compiled in levels and hit by rays: a geometry over a mesh makes face
 * primitives, a face grows strands, and a strand makes the segments that rays meet. Many tests
 * walk these levels by hand with a collector that hands out ids and lists what was added, and then
 * release them in reverse, from the strand up to the geometry. A hit on a segment climbs the same
 * levels back to the geometry to fill the intersection record. The moving geometry follows this
 * path between two placements of the mesh. The last two tests leave the compiling to the ray
 * server and its manager, first on one thread and then on several.
 */
#include "movingstrandgeometry.h"
#include "staticstrandgeometry.h"
#include "strandrecordstore.h"

#include "furmesh.h"
#include "strandtestsupport.h"

#include "geometry/surfaceproperties.h"
#include "raycast/rayserver.h"
#include "sobrane/defaultdynamicgeometrymanager.h"
#include "sobrane/hitreceiver.h"
#include "sobrane/intersectiondata.h"
#include "sobrane/raycastrecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace {

using KUtils::Box;
using KUtils::MovingBox;
using KUtils::RaycastRecord;
using KUtils::Vector;

// A tolerance of 0 asks for exactly equal components, for values that are copied or come from the
// same calculation.
void expectVector(const Vector &got, const Vector &want, float tolerance = 1e-5f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST(StrandRecordStore, ReusesFreedRecordsAndOpensABlockPerThousand) {
  StrandRecordStore store;
  EXPECT_EQ(store.alloc(), nullptr);  // no record size yet
  // Asks for records of 108 bytes; until a size is set, alloc returns null.
  store.reset(36 * 3);
  std::vector<char *> records;
  for (int i = 0; i < 1001; i++) records.push_back(static_cast<char *>(store.alloc()));
  // Records follow each other, each at least as long as asked and aligned for its link word.
  const auto stride = static_cast<ptrdiff_t>(store.recordBytes());
  EXPECT_GE(stride, 108);
  // With 8-byte pointers 108 is not a multiple of the pointer size, so the smallest stride that
  // passes is 112.
  EXPECT_EQ(stride % static_cast<ptrdiff_t>(sizeof(void *)), 0);
  for (int i = 1; i < 1000; i++) ASSERT_EQ(records[static_cast<size_t>(i)] - records[static_cast<size_t>(i) - 1], stride);
  EXPECT_NE(records[1000] - records[999], stride);  // the 1001st comes from a second block
  store.free(records[5]);
  store.free(nullptr);
  // The freed record is handed out again before an unused one, and freeing null in between has not
  // displaced it.
  EXPECT_EQ(store.alloc(), records[5]);
}

// Serves by its address: the tests check that a hit names this very shader, so shade has nothing
// to do.
class NoShading : public KUtils::SurfaceShader {
public:
  void shade(KUtils::KeloContext &) override {}
  const char *getName() override { return nullptr; }
};

// Strand geometries over the fur test mesh: two faces of area 2 in the XY plane with normals
// along +Z, strands of 3 knots, 1 long and 0.05 thick.
class Geometry : public ::testing::Test {
protected:
  FurMesh source;
  NoShading shader;
  KUtils::SurfaceProperties properties;
  StrandShadeData shadeData;
  // Its id counter runs on from one compile to the next, which shows whether a compile reserved
  // new ids.
  ListCollector collector;

  void fill(StrandParams &p) {
    p.numKnots = 3;
    p.length = 1.0f;
    p.thickness = 0.05f;
    // With distribution 1 the strand count follows the face's area, floor(area x perArea) + 1;
    // with 0 it is perFace.
    p.distribution = 1;
    p.perArea = 1.5f;
  }

  // The adjustment runs after fill and before init, so init already sees the final parameters. It
  // is a plain function pointer, so the lambdas passed here cannot capture anything.
  std::unique_ptr<StaticStrandGeometry> makeStatic(void (*adjust)(StrandParams &) = nullptr) {
    auto geometry = std::make_unique<StaticStrandGeometry>();
    fill(geometry->parameters);
    if (adjust) adjust(geometry->parameters);
    geometry->init(source.placement, &shader, &properties, &shadeData);
    return geometry;
  }

  // The cast is unchecked and valid only while the collector holds nothing but static face
  // primitives, so fetch the faces before compiling one of them into the same collector.
  std::vector<StaticStrandFace *> faces() const {
    std::vector<StaticStrandFace *> out;
    for (KUtils::GeometryGenerator *p : collector.added) out.push_back(static_cast<StaticStrandFace *>(p));
    return out;
  }
};

TEST_F(Geometry, CompileMakesOneFacePrimitivePerFaceWithItsFacesId) {
  auto geometry = makeStatic();
  // Read before compiling, because compile reserves its run of ids, one per mesh face, starting
  // from this value.
  const int first = collector.nextId;
  EXPECT_EQ(geometry->compile(&collector, 0), 2 * static_cast<int>(sizeof(StaticStrandFace)));
  EXPECT_EQ(geometry->firstFaceId(), first);
  EXPECT_EQ(collector.nextId, first + 2);
  ASSERT_EQ(faces().size(), 2u);
  for (int f = 0; f < 2; f++) {
    const StaticStrandFace &face = *faces()[static_cast<size_t>(f)];
    EXPECT_EQ(face.id, first + f);
    EXPECT_EQ(face.owner, geometry.get());
    EXPECT_EQ(face.strandCount, 4);  // area 2 x 1.5 is exactly 3: floor + 1
    Vector corners[3];
    source.corners(f, corners);
    for (int c = 0; c < 3; c++) {
      expectVector(face.corners[c], corners[c], 0.0f);
      expectVector(face.normals[c], Vector(0.0f, 0.0f, 1.0f));
    }
  }
  // The strands that the faces grow are those the generator grows for the face's index.
  StaticStrandFace &face1 = *faces()[1];
  // The face's strands exist only after the face itself is compiled; until then strandsHead has
  // nothing to offer.
  face1.compile(&collector, 0);
  Vector knots[3];
  // The generator wants the strand's index within its face, which is its id less the face's
  // firstId.
  ASSERT_TRUE(geometry->strandGenerator().generateStrand(first + 1, face1.strandsHead->id - face1.firstId,
                                                         face1.corners, face1.normals, knots, nullptr, nullptr));
  expectVector(face1.strandsHead->positions[2], knots[2], 0.0f);
  // The face gives up its strands before the geometry releases the array that holds the face.
  face1.releaseCompiled(&collector, 0);

  // Released and compiled again: the same ids, none reserved anew.
  const int next = collector.nextId;
  EXPECT_EQ(geometry->releaseCompiled(&collector, 0), 2 * static_cast<int>(sizeof(StaticStrandFace)));
  EXPECT_TRUE(collector.added.empty());
  geometry->compile(&collector, 0);
  EXPECT_EQ(collector.nextId, next);
  EXPECT_EQ(faces()[1]->id, first + 1);
  geometry->releaseCompiled(&collector, 0);
}

TEST_F(Geometry, PlacementAndDistributionChooseFacesAndSlots) {
  struct Case {
    const char *name;
    void (*adjust)(StrandParams &);
    void (*mesh)(Mesh &);
    std::vector<int> faces;  // face indexes that get a primitive
    // Strands per chosen face: area 2 x 1.5 gives floor(3) + 1 = 4, and area 2 x 0.2 gives
    // floor(0.4) + 1 = 1. It is 0 where no face is chosen.
    int slots;
    int bytesFaces;  // the face array's length
  } cases[] = {
      {"small area", [](StrandParams &p) { p.perArea = 0.2f; }, nullptr, {0, 1}, 1, 2},
      {"per face", [](StrandParams &p) { p.distribution = 0, p.perFace = 7; }, nullptr, {0, 1}, 7, 2},
      {"selected", [](StrandParams &p) { p.placement = 1; }, [](Mesh &m) { m.faceSel.Set(1); }, {1}, 4, 1},
      {"empty selection", [](StrandParams &p) { p.placement = 1; }, nullptr, {}, 0, 0},
      {"material", [](StrandParams &p) { p.placement = 2, p.materialIndex = 3; },
       [](Mesh &m) { m.faces[0].flags |= 3u << 16; }, {0}, 4, 1},
      {"no material", [](StrandParams &p) { p.placement = 2, p.materialIndex = 5; }, nullptr, {}, 0, 0},
      {"unknown placement", [](StrandParams &p) { p.placement = 3; }, nullptr, {}, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh mesh, so a selection or a material set by one case does not carry
    // over to the next.
    FurMesh mesh;
    if (c.mesh) c.mesh(mesh.mesh);
    StaticStrandGeometry geometry;
    fill(geometry.parameters);
    c.adjust(geometry.parameters);
    geometry.init(mesh.placement, &shader, &properties, &shadeData);
    ListCollector local;
    EXPECT_EQ(geometry.compile(&local, 0), c.bytesFaces * static_cast<int>(sizeof(StaticStrandFace)));
    ASSERT_EQ(local.added.size(), c.faces.size());
    for (size_t k = 0; k < c.faces.size(); k++) {
      // Ids follow the face's index in the mesh and are not packed: with face 1 alone selected,
      // its id is still the first id + 1.
      EXPECT_EQ(local.added[k]->id, geometry.firstFaceId() + c.faces[k]);
      EXPECT_EQ(static_cast<StaticStrandFace *>(local.added[k])->strandCount, c.slots);
    }
    // The bounds cover every eligible face whatever the placement.
    StaticStrandGeometry everywhere;
    // Takes the case's adjusted parameters and puts placement back to 0, which chooses all faces,
    // to get the bounds to compare with.
    everywhere.parameters = geometry.parameters;
    everywhere.parameters.placement = 0;
    everywhere.init(mesh.placement, &shader, &properties, &shadeData);
    Box bounds, all;
    geometry.getBBox(bounds);
    everywhere.getBBox(all);
    // This holds even for the cases that choose no face: their bounds stay as large as the whole
    // fur's.
    expectVector(bounds.pmin, all.pmin, 0.0f);
    expectVector(bounds.pmax, all.pmax, 0.0f);
    geometry.releaseCompiled(&local, 0);
  }
}

TEST_F(Geometry, FacesWithoutReferenceAreaGrowNothingAndKeepTheirIds) {
  // Static, so that the lambda can name it without a capture and the pointer stored in the
  // parameters stays valid.
  static const float areas[2] = {0.0f, 4.0f};
  auto geometry = makeStatic([](StrandParams &p) {
    p.referenceFaceCount = 2;
    p.referenceFaceAreas = areas;
  });
  Box bounds;
  geometry->getBBox(bounds);
  EXPECT_GE(bounds.pmin.y, 0.0f - 0.05f);  // face 1 only: the triangle (0,0), (2,2), (0,2)
  EXPECT_LE(bounds.pmax.x, 2.0f + 0.05f);
  const int first = collector.nextId;
  // The array still has room for both faces, although only the one with a reference area is added
  // to the collector.
  EXPECT_EQ(geometry->compile(&collector, 0), 2 * static_cast<int>(sizeof(StaticStrandFace)));
  ASSERT_EQ(faces().size(), 1u);
  EXPECT_EQ(faces()[0]->id, first + 1);
  // floor(4 x 1.5) + 1 = 7, where the placed area of 2 would give 4.
  EXPECT_EQ(faces()[0]->strandCount, 7);  // the reference area 4 x 1.5, not the placed area
  geometry->releaseCompiled(&collector, 0);
}

TEST_F(Geometry, AMeshWithoutFacesHasEmptyBoundsAndCompilesToNothing) {
  FurMesh empty;
  empty.mesh.setNumFaces(0);
  StaticStrandGeometry geometry;
  fill(geometry.parameters);
  geometry.init(empty.placement, &shader, &properties, &shadeData);
  Box bounds;
  geometry.getBBox(bounds);
  EXPECT_TRUE(bounds.isEmpty());
  const int first = collector.nextId;
  // Without faces no id is reserved, and the release that follows must cope with a compile that
  // produced nothing.
  EXPECT_EQ(geometry.compile(&collector, 0), 0);
  EXPECT_EQ(collector.nextId, first);
  EXPECT_EQ(geometry.releaseCompiled(&collector, 0), 0);
}

TEST_F(Geometry, SplitsCutTheBoundsAlone) {
  auto geometry = makeStatic();
  Box bounds, left, right;
  geometry->getBBox(bounds);
  // Axis 1 is y: the cut sets the upper y of left and the lower y of right to 0.5, and the other
  // sides keep the full bounds.
  geometry->splitBox(1, 0.5f, left, right);
  EXPECT_EQ(left.pmax.y, 0.5f);
  EXPECT_EQ(right.pmin.y, 0.5f);
  expectVector(left.pmin, bounds.pmin, 0.0f);
  EXPECT_EQ(right.pmax.x, bounds.pmax.x);
}

// Fired at a strand's middle from the side, the ray hits its first segment; the record names the
// instance's shading parts, the face, the strand's root and place.
TEST_F(Geometry, AHitFillsTheCoresRecord) {
  auto geometry = makeStatic();
  geometry->compile(&collector, 0);
  StaticStrandFace &face = *faces()[1];
  face.compile(&collector, 0);
  StaticStrand &strand = *face.strandsHead;
  strand.compile(&collector, 0);
  StaticStrandSegment *segment = strand.segmentsTail;  // knots 0 and 1
  const Vector middle = (strand.positions[0] + strand.positions[1]) * 0.5f;
  RaycastRecord rc = {};
  // The ray starts 3 below the middle in y and runs along +y, which is where the expected distance
  // of 3 comes from.
  rc.setRay(middle - Vector(0.0f, 3.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f));
  rc.tMin = rc.segmentStart = 0.0;
  rc.tMax = rc.segmentEnd = 100.0;
  // The zeroed record would otherwise start with a hit distance of 0; this value says that nothing
  // has been hit yet.
  rc.hit.distance = KUtils::kNoHitDistance;
  ASSERT_EQ(segment->intersect(&rc), 1);

  KUtils::IntersectionData hit;
  segment->getSurfaceInfo(&rc, &hit);  // climbs to the geometry
  EXPECT_EQ(hit.primitive, segment);
  EXPECT_EQ(hit.surfaceShader, &shader);
  EXPECT_EQ(hit.surfaceData, nullptr);
  EXPECT_EQ(hit.shadeData, &shadeData);
  EXPECT_EQ(hit.surfaceProperties, &properties);
  EXPECT_EQ(hit.extra, segment->id);
  // The face's id is the first id + 1, and the record gives its index in the mesh, 1.
  EXPECT_EQ(hit.faceIndex, 1);
  EXPECT_NEAR(hit.distance, 3.0, 1e-5);
  expectVector(hit.point, middle, 1e-5f);
  expectVector(hit.bary, geometry->strandGenerator().getStrandRoot(face.id, strand.id - face.firstId), 0.0f);
  // That is (0 + 0.5) / 3, about 0.167: the segment's number plus the way along it, divided by the
  // three knots and not by the two segments.
  EXPECT_NEAR(hit.w, 0.5f / 3.0f, 1e-5f);  // half way along the first of three knots' segments
  Vector normal;
  // The value is read through the returned pointer, not from the local buffer that is passed in.
  expectVector(hit.normal, *segment->getNormal(&normal, &rc), 0.0f);
  expectVector(hit.geomNormal, *segment->getGNormal(&normal, &rc), 0.0f);
  // The record describes the mesh face that the strand grows from, not the segment: corner 0 and
  // the two edges that leave it.
  expectVector(hit.p0, face.corners[0], 0.0f);
  expectVector(hit.e1, face.corners[1] - face.corners[0], 0.0f);
  expectVector(hit.e2, face.corners[2] - face.corners[0], 0.0f);
  // Undoes the three compiles in reverse order, since each level holds the objects of the level
  // below it.
  strand.collapse(nullptr, 0, &collector);
  face.releaseCompiled(&collector, 0);
  geometry->releaseCompiled(&collector, 0);
}

// The moving geometry between the mesh at 0 and the mesh moved by (1, 0, 0) at 1.
class MovingGeometry : public Geometry {
protected:
  // Declared before the geometry that is initialised with it, so it is destroyed after that
  // geometry.
  StaticTransformedMesh moved;
  MovingStrandGeometry geometry;

  void SetUp() override {
    // Both ends of the motion share one mesh and differ only in placement, so corners move by the
    // same offset and edges keep their shape.
    moved.meshInfo = &source.info;
    moved.placement.offs = Vector(1.0f, 0.0f, 0.0f);
    fill(geometry.parameters);
    // The object id and the render id differ, so that a mix-up of the two would show in the
    // checks.
    geometry.objectId = 9;
    geometry.renderId = 4;
    geometry.init(source.placement, moved, 0.0f, 1.0f, &shader, &properties);
  }
};

TEST_F(MovingGeometry, BoundsMoveWithTheMeshAndSplitsCutOneBox) {
  MovingBox bounds;
  geometry.getBBox(bounds);
  EXPECT_EQ(bounds.t0, 0.0f);
  EXPECT_EQ(bounds.t1, 1.0f);
  // The second box holds the movement of the corners and not a later position: the mesh moves by 1
  // in x over a time of 1, so both corners move by (1, 0, 0).
  expectVector(bounds.box[1].pmin, Vector(1.0f, 0.0f, 0.0f));
  expectVector(bounds.box[1].pmax, Vector(1.0f, 0.0f, 0.0f));
  EXPECT_LE(bounds.box[0].pmin.x, 0.0f);
  MovingBox left, right;
  // This split concerns the movement box, so the position box and the time span must come through
  // unchanged.
  geometry.splitBox(5, 0.0f, left, right);
  EXPECT_EQ(left.box[1].pmax.y, 0.0f);
  EXPECT_EQ(right.box[1].pmin.y, 0.0f);
  expectVector(left.box[0].pmin, bounds.box[0].pmin, 0.0f);
  expectVector(left.box[0].pmax, bounds.box[0].pmax, 0.0f);
  expectVector(right.box[1].pmax, bounds.box[1].pmax, 0.0f);
  EXPECT_EQ(left.t1, 1.0f);
}

TEST_F(MovingGeometry, AHitAtItsTimeFillsTheRecordWithTheFaceThere) {
  geometry.compile(&collector, 0);
  ASSERT_EQ(collector.added.size(), 2u);
  auto &face = *static_cast<MovingStrandFace *>(collector.added[0]);
  face.compile(&collector, 0);
  MovingStrand &strand = *face.strandsHead;
  strand.compile(&collector, 0);
  MovingStrandSegment *segment = strand.segmentsTail;
  const float time = 0.5f;
  // A knot at a given time is its base position plus its velocity times that time; the mean of the
  // first two knots is the middle of the first segment at 0.5.
  const Vector middle =
      (strand.basePositions[0] + strand.basePositions[1] + (strand.velocityPositions[0] + strand.velocityPositions[1]) * time) *
      0.5f;
  RaycastRecord rc = {};
  rc.setRay(middle - Vector(0.0f, 3.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f));
  rc.tMin = rc.segmentStart = 0.0;
  rc.tMax = rc.segmentEnd = 100.0;
  rc.hit.distance = KUtils::kNoHitDistance;
  // The segment is tested where it is at the ray's time, so this has to be the time used to
  // compute the middle.
  rc.time = time;
  ASSERT_EQ(segment->intersect(&rc), 1);
  KUtils::IntersectionData hit;
  segment->getSurfaceInfo(&rc, &hit);
  // On the front of the round strand: the ribbon's distance less the depth the segment found.
  EXPECT_GT(rc.hit.bary[2], 0.0f);
  EXPECT_NEAR(hit.distance, rc.hit.distance - rc.hit.bary[2], 1e-9);
  // The ray runs along +y, so moving the hit back by the depth lowers y by the same amount.
  EXPECT_NEAR(hit.point.y, middle.y - rc.hit.bary[2], 1e-5f);
  // The moving geometry is its own shade data, unlike the still one, which is given a separate
  // object at init.
  EXPECT_EQ(hit.shadeData, static_cast<KUtils::DefaultShadeData *>(&geometry));
  EXPECT_EQ(hit.faceIndex, 0);
  Vector corners[3];
  source.corners(0, corners);
  // At time 0.5 half of the offset (1, 0, 0) has been covered, so corner 0 has moved by 0.5 in x.
  // A translation leaves the edges as they were.
  expectVector(hit.p0, corners[0] + Vector(0.5f, 0.0f, 0.0f));
  expectVector(hit.e1, corners[1] - corners[0]);
  // The shade data answers the source surface's coordinates at the root, the fur node's object
  // id, and the fur instance's surface ids (render ID, 0, seen by the camera).
  KUtils::KeloContext context;
  // The shade data's answers about a face depend on the hit, so the record is placed in the
  // context before they are asked for.
  context.hit = hit;
  EXPECT_EQ(geometry.getObjectID(context), 9);
  auto *ids = static_cast<SurfaceIds *>(hit.shadeData->findInterface(builtInInterfaceId));
  ASSERT_NE(ids, nullptr);
  EXPECT_EQ(ids->getOwner(), static_cast<InterfaceHolder *>(&geometry));
  EXPECT_EQ(ids->getRenderID(), 4);
  EXPECT_EQ(ids->getReserved(), 0);
  EXPECT_EQ(ids->getPrimaryVisible(), 1);
  Vector uvws[3];
  ASSERT_EQ(geometry.getFaceUVWs(uvws, 1, context), 1);
  expectVector(uvws[1], Vector(1.0f, 0.0f, 0.25f));
  strand.collapse(nullptr, 0, &collector);
  face.releaseCompiled(&collector, 0);
  geometry.releaseCompiled(&collector, 0);
}

// Through the renderer's own ray server: the geometry compiles only when a ray comes near, and the
// hit's record is filled through the hit primitive.
TEST_F(Geometry, TheRayServerCompilesItWhenRaysComeNear) {
  // Area 2 x 20 gives 41 slots on each face, dense enough for some of the rays below to meet a
  // strand.
  auto geometry = makeStatic([](StrandParams &p) { p.perArea = 20.0f; });
  KUtils::DefaultDynamicGeometryManager manager(1);
  std::unique_ptr<KUtils::RayServerInterface> server(newRayServer());
  server->addStaticGenerator(geometry.get(), nullptr, server->newId());
  server->build(1, &manager, nullptr, nullptr);
  // Building needs no more than the geometry's bounds, so nothing may have been compiled yet.
  EXPECT_EQ(manager.compileCount(geometry.get()), 0);

  class Closest : public KUtils::HitReceiver {
  public:
    KUtils::IntersectionData hit;
    int hits = 0;
    int report(RaycastRecord &rc, int isHit, int) override {
      if (isHit) {
        hits++;
        // The record is filled here, during the report, while rc still describes this hit and its
        // primitive is compiled.
        rc.hit.primitive->getSurfaceInfo(&rc, &hit);
      }
      return 0;
    }
  };
  // Above the strands' tips: nothing compiles.
  RaycastRecord rc = {};
  // Strands are 1 long and start at z = 0, so a ray at z = 3 misses the bounds and must not cause
  // a compile.
  rc.setRay(Vector(1.0f, -5.0f, 3.0f), Vector(0.0f, 1.0f, 0.0f));
  rc.tMax = 1e9;
  Closest above;
  EXPECT_EQ(server->intersect(rc, 0, &above, 0.0), 0);
  EXPECT_EQ(manager.compileCount(geometry.get()), 0);
  // Through the fur over face 0 (x > y): a strand of face 0 is hit.
  int hits = 0;
  for (float x = 0.3f; x < 2.0f; x += 0.1f) {
    // Each ray starts from a zeroed record, so that nothing left by the ray before can influence
    // it.
    rc = {};
    rc.setRay(Vector(x, -5.0f, 0.3f), Vector(0.0f, 1.0f, 0.0f));
    rc.tMax = 1e9;
    Closest through;
    // A ray may pass between strands, so a miss is skipped, and the check after the loop asks for
    // at least one hit.
    if (!server->intersect(rc, 0, &through, 0.0)) continue;
    hits++;
    EXPECT_EQ(through.hit.surfaceShader, &shader);
    // Running along y, a ray crosses face 0 and then face 1, so either index is valid.
    EXPECT_GE(through.hit.faceIndex, 0);
    EXPECT_LE(through.hit.faceIndex, 1);
    EXPECT_NEAR(through.hit.point.z, 0.3f, 1e-4f);
  }
  EXPECT_GT(hits, 0);
  // Many rays have come near by now, yet the geometry was compiled once and then reused.
  EXPECT_EQ(manager.compileCount(geometry.get()), 1);
  server->freeAll();
}

// Render threads trace the same fur at once, compiling faces and strands as they come near them
// and in whatever order their rays reach them; every thread sees the hits that one thread alone
// sees, still fur and fur moving by (0.3, 0, 0) over the rays' times alike.
TEST_F(Geometry, ThreadsTracingAtOnceSeeTheSameHits) {
  constexpr int kThreads = 4;
  constexpr int kRays = 1600;
  // A ray depends on its number alone, so threads can rebuild it without sharing. Rays form 40
  // columns over x from 0.05 to 1.95 and 40 rows over z from 0.1 to 0.88, below the tips at 1. Ray
  // 41 is in column 1 and row 1, at z = 0.12, and has time (41 % 7) / 6 = 1.
  const auto rayAt = [](int i) {
    RaycastRecord rc = {};
    rc.setRay(Vector(0.05f + 1.9f * static_cast<float>(i % 40) / 39.0f, -5.0f, 0.1f + 0.02f * static_cast<float>(i / 40)),
              Vector(0.0f, 1.0f, 0.0f));
    rc.tMax = 1e9;
    rc.time = static_cast<float>(i % 7) / 6.0f;
    return rc;
  };
  class Nearest : public KUtils::HitReceiver {
  public:
    // Starts as no hit, so a ray that misses in both runs compares equal too.
    double distance = KUtils::kNoHitDistance;
    int report(RaycastRecord &rc, int isHit, int) override {
      if (isHit) distance = rc.hit.distance;
      return 0;
    }
  };
  StaticTransformedMesh moved;
  moved.meshInfo = &source.info;
  moved.placement.offs = Vector(0.3f, 0.0f, 0.0f);
  // A new geometry of dense fur added to server, still or moving.
  const auto addFur = [&](bool moving, KUtils::RayServerInterface &server) -> std::unique_ptr<StrandGeometry> {
    const auto dense = [](StrandParams &p) { p.perArea = 20.0f; };
    if (!moving) {
      auto still = makeStatic(dense);
      server.addStaticGenerator(still.get(), nullptr, server.newId());
      return still;
    }
    auto blurred = std::make_unique<MovingStrandGeometry>();
    fill(blurred->parameters);
    dense(blurred->parameters);
    blurred->init(source.placement, moved, 0.0f, 1.0f, &shader, &properties);
    server.addMovingGenerator(blurred.get(), nullptr, server.newId());
    return blurred;
  };
  for (bool moving : {false, true}) {
    SCOPED_TRACE(moving ? "moving" : "still");
    std::vector<double> alone(kRays);
    {
      // The run on one thread has its own manager, server and geometry, so the threads later start
      // with nothing compiled.
      KUtils::DefaultDynamicGeometryManager manager(1);
      std::unique_ptr<KUtils::RayServerInterface> server(newRayServer());
      auto geometry = addFur(moving, *server);
      server->build(1, &manager, nullptr, nullptr);
      for (int i = 0; i < kRays; i++) {
        RaycastRecord rc = rayAt(i);
        Nearest receiver;
        server->intersect(rc, 0, &receiver, 0.0);
        alone[static_cast<size_t>(i)] = receiver.distance;
      }
      // The geometry is declared last and so destroyed first; what the manager compiled from it
      // has to be released before this block ends.
      manager.releaseAll(0);
      server->freeAll();
    }
    // More than 400 of the 1600 rays must hit, or the comparison could pass on misses alone.
    EXPECT_GT(std::count_if(alone.begin(), alone.end(), [](double d) { return d < KUtils::kNoHitDistance; }),
              kRays / 4);
    KUtils::DefaultDynamicGeometryManager manager(kThreads);
    std::unique_ptr<KUtils::RayServerInterface> server(newRayServer());
    auto geometry = addFur(moving, *server);
    server->build(kThreads, &manager, nullptr, nullptr);
    std::vector<int> matches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
      threads.emplace_back([&, t] {
        for (int k = 0; k < kRays; k++) {
          // The threads start at rays 0, 400, 800 and 1200 and wrap round, so each traces them all
          // in another order: thread 3 at k = 500 traces (500 + 1200) % 1600 = 100.
          const int i = (k + t * kRays / kThreads) % kRays;  // each thread starts elsewhere
          RaycastRecord rc = rayAt(i);
          Nearest receiver;
          // The manager was made for four threads, and each caller passes its own index, not 0 as
          // in the run on one thread.
          server->intersect(rc, t, &receiver, 0.0);
          // The distances must be exactly equal: the order in which faces and strands were
          // compiled may not change even the last bit. Each thread counts in its own element,
          // which is read after the joins.
          matches[static_cast<size_t>(t)] += receiver.distance == alone[static_cast<size_t>(i)];
        }
      });
    for (std::thread &thread : threads) thread.join();
    for (int m : matches) EXPECT_EQ(m, kRays);
    manager.releaseAll(0);
    server->freeAll();
  }
}

}  // namespace
