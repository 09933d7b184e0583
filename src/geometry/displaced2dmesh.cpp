/*
 * Moves each face of a render mesh by heights read from a map, handing the ray server one triangle
 * per face. In a frame, init reads the modifier's values, sampleMap fills the shared grid,
 * compileMap builds its tree and narrows the height range, and compileGeometry turns that range
 * into a box and adds the generator. The generator then makes the triangles in compile, answers
 * for their hits, and gives them back in releaseCompiled. frameEnd comes last, because only there
 * is the grid marked as valid for the times it was sampled for. The fixed and the moving mesh
 * share the face loop and differ in how they set up a triangle's corners and normals.
 */
#include "geometry/displaced2dmesh.h"

#include <algorithm>
#include <cmath>

#include "displacement/displacementsettings.h"
#include "displacement/kelodisplacementmod.h"
#include "displacement/landscapegrid.h"
#include "displacement/landscapetriangle.h"
#include "geometry/corerecords.h"
#include "geometry/displacedgenerators.h"
#include "geometry/krenderinstance.h"
#include "geometry/staticmeshinfo.h"
#include "host/mesh.h"
#include "host/paramblock.h"
#include "sobrane/intersectiondata.h"
#include "sobrane/kelocontext.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/progresscallback.h"
#include "sobrane/raycaster.h"
#include "sobrane/raycastrecord.h"

using KUtils::Box;
using KUtils::GeometryCollector;
using KUtils::GeometryGenerator;
using KUtils::MovingBox;
using KUtils::RaycastRecord;
using KUtils::Vector;
using displacedgenerators::edgeForm;
using displacedgenerators::faceOf;
using displacedgenerators::releaseTriangles;

namespace {

// The widening of the displaced triangles' own ranges, with room to spare: the mesh's box must
// hold every triangle's prism.
float widened(float h, float sign) { return h + sign * (std::fabs(h) + 1.0f) * 1e-5f; }

// The triangles keep the undisplaced corners, so the displaced hit point is taken from the ray and
// not from corner weights.
Vector rayPoint(const RaycastRecord& rc) { return rc.origin + rc.direction * static_cast<float>(rc.hit.distance); }

// The hit triangle's normals, turned around when the placement mirrors.
Vector* turned(Vector* out, int mirrored) {
  if (mirrored) *out = -*out;
  return out;
}

// Reserves the ids on the first compile and makes one triangle per face that passes, set up by
// setUp(triangle, face) (false: skipped); the bytes of the triangles made.
template <class Triangle, class Passes, class SetUp>
int compileFaces(const LandscapeDisplacement& displacement, const StaticTransformedMesh& placement,
                 std::unique_ptr<Triangle[]>& triangles, int& made, int& firstId, GeometryGenerator* owner,
                 GeometryCollector* collector, int threadIndex, Passes passes, SetUp setUp) {
  // A missing mesh info, mesh, face array or vertex array counts as zero faces, so the one test
  // below covers them together.
  const Mesh* host = placement.meshInfo ? placement.meshInfo->mesh : nullptr;
  const int faces = host && host->faces && host->verts ? host->numFaces : 0;
  LandscapeGrid* grid = displacement.grid();
  if (faces == 0 || !grid || !placement.meshInfo->buildBumpVectors(displacement.channel)) return 0;
  // Ids are reserved for all faces, skipped ones included, so that id minus firstId is the face
  // index. With firstId 100 and face 1 skipped, slot 0 holds id 100 and slot 1 holds id 102. A
  // later compile finds firstId set and uses the same ids again.
  if (firstId == -1) firstId = collector->reserveIds(faces);
  // The array has room for every face from the start and never grows, because the collector is
  // given pointers into it.
  triangles.reset(new Triangle[faces]);
  made = 0;
  for (int face = 0; face < faces; face++) {
    if (!passes(placement.meshInfo->getGNormal(face))) continue;
    // The slot is taken here but counted only at made++ below. A face that fails a later step
    // leaves a half-filled slot, which the next face overwrites.
    Triangle& triangle = triangles[made];
    LandscapeFootprint& footprint = triangle.footprint;
    if (!displacement.faceTexture(placement, face, footprint.texU, footprint.texV, footprint.tangentU,
                                  footprint.tangentV))
      continue;
    Vector corners[3];
    // setUp also fills corners, which computeUVBasis needs together with the texture coordinates
    // from faceTexture, so both steps come before it.
    if (!setUp(triangle, face, corners)) continue;
    triangle.owner = owner;
    triangle.id = firstId + face;
    footprint.mirrored = computeUVBasis(corners, footprint.texU, footprint.texV);
    // The bounds are looked up in the grid for this footprint, so its texture coordinates must be
    // in place. The triangle is complete before the collector gets it.
    footprint.computeHeightBounds(*grid);
    made++;
    collector->add(threadIndex, &triangle, owner, triangle.id);
  }
  // Counts the triangles made, not the slots allocated: 10 faces with 3 skipped give 7 times the
  // triangle size.
  return made * static_cast<int>(sizeof(Triangle));
}

}  // namespace

LandscapeDisplacement::~LandscapeDisplacement() {
  // Clearing the pointer after the delete keeps the other meshes of this modifier from deleting
  // the grid again; their grid() then answers null.
  if (modifier && modifier->landscapeGrid) {
    delete modifier->landscapeGrid;
    modifier->landscapeGrid = nullptr;
  }
}

LandscapeGrid* LandscapeDisplacement::grid() const { return modifier ? modifier->landscapeGrid : nullptr; }

void LandscapeDisplacement::init(const StaticTransformedMesh& placement, int t) {
  IParamBlock2* block = modifier ? modifier->GetParamBlock(0) : nullptr;
  // Without a parameter block or a mesh the values stay as they were and no grid is created.
  if (!block || !placement.meshInfo) return;
  // The scale must be known first, since amount, shift and water level are multiplied by it. With
  // a relative scale of 5, an amount of 2 becomes 10.
  scale = displacementBoxScale(*placement.meshInfo, placement.placement, block->GetInt(dm_relativeToBBox, 0) != 0);
  amount = block->GetFloat(dm_amount, t) * scale;
  shift = block->GetFloat(dm_shift, t) * scale;
  waterLevelOn = block->GetInt(dm_waterLevelOn, t);
  waterLevel = block->GetFloat(dm_waterLevelValue, t) * scale;
  channel = block->GetInt(dm_texmapChannel, t);
  sampler.texmap = modifier->getTexmap();
  sampler.filterMap = block->GetInt(dm_filterMap, t);
  sampler.filterBlur = block->GetFloat(dm_filterBlur, t);
  // The range for map values from 0 to 1, which compileMap replaces with the sampled one. Amount
  // may be negative, hence min and max: shift 1 and amount -3 give -2 to 1.
  low = std::min(shift, shift + amount);
  high = std::max(shift, shift + amount);
  modifier->updateForRender(t, t);
  placement.meshInfo->buildBumpVectors(channel);
  // An existing grid keeps its data and intervals, so a frame inside its validity need not sample
  // again. A new one gets intervals that hold no time, which makes the next sampleMap and
  // compileMap do their work.
  if (!modifier->landscapeGrid) {
    modifier->landscapeGrid = new LandscapeGrid;
    modifier->gridInterval = NEVER;
    modifier->textureInterval = NEVER;
  }
}

void LandscapeDisplacement::sampleMap(int t, KUtils::KeloCore* core, const char* name) {
  LandscapeGrid* heights = grid();
  IParamBlock2* block = modifier ? modifier->GetParamBlock(0) : nullptr;
  // gridInterval is only read here, not set: compileMap makes the same test later in the frame and
  // must still find the grid out of date.
  if (!heights || !block || modifier->gridInterval.InInterval(t)) return;
  // The kept validity narrows the map's by the parameters the heights depend on, so an animated
  // amount or shift samples again too.
  modifier->textureInterval = modifier->getKeptValidity();
  LandscapeSettings settings;
  settings.sampler = &sampler;
  settings.amount = amount;
  settings.shift = shift;
  settings.waterLevelOn = waterLevelOn;
  settings.waterLevel = waterLevel;
  settings.precision = block->GetInt(dm_precision, t);
  settings.resolution = block->GetInt(dm_resolution, t);
  settings.useAverage = block->GetInt(dm_useAverage, t);
  settings.tightBounds = block->GetInt(dm_tightBounds, t);
  KUtils::ProgressCallback* progress = coreProgress(core);
  if (settings.resolution < 2) {
    // The warning prints the resolution as it was asked for, so it comes before the value is
    // raised to 2.
    if (progress)
      progress->warning("Displacement resolution %d of \"%s\" is below 2; it is sampled at 2.\n", settings.resolution,
                        name);
    settings.resolution = 2;
  }
  KUtils::KeloSequenceData* sequence = coreSequence(core);
  // The old samples go, but the grid object stays, because the other meshes reach the same object
  // through the modifier.
  heights->freeData();
  heights->init(settings, progress, sequence ? sequence->threadManager : nullptr);
}

void LandscapeDisplacement::compileMap(int t, KUtils::KeloCore* core) {
  LandscapeGrid* heights = grid();
  if (!heights) return;
  // The same test as in sampleMap, so a tree is built exactly for the times at which the heights
  // were to be sampled anew. The old root and counters are cleared first, so nothing of the last
  // tree shows in them.
  if (!modifier->gridInterval.InInterval(t)) {
    heights->root = nullptr;
    heights->maxDepth = 0;
    heights->leafCount = 0;
    KUtils::ProgressCallback* progress = coreProgress(core);
    // One progress unit per grid sample, 262144 for a size of 512. The casts stand before the
    // product so that it is computed unsigned.
    if (progress) progress->setTotal(static_cast<unsigned>(heights->size) * static_cast<unsigned>(heights->size));
    heights->root = heights->buildTree(0, 0, heights->size, heights->size, 1, progress);
  }
  // This runs for a kept tree too, since init has set low and high back to the range for map
  // values 0 to 1. Shift 1, amount 4 and samples from 0.25 to 0.5 give 2 to 3; amount -4 gives 0
  // and -1, which min and max put in order. A raw minimum above the maximum means no samples, and
  // the range from init stays.
  if (heights->root && heights->rawMin <= heights->rawMax) {
    const float a = shift + amount * heights->rawMin, b = shift + amount * heights->rawMax;
    low = std::min(a, b);
    high = std::max(a, b);
  }
}

void LandscapeDisplacement::frameEnd() {
  // Set at the end of the frame and not in sampleMap, which would make compileMap skip the tree
  // for the new samples. In a frame that did not sample, this assigns the same interval again.
  if (grid()) modifier->gridInterval = modifier->textureInterval;
}

bool LandscapeDisplacement::faceTexture(const StaticTransformedMesh& placement, int face, float u[3], float v[3],
                                        Vector tangentU[3], Vector tangentV[3]) const {
  Vector uvw[3];
  // On false the output arrays are left unwritten, and compileFaces skips the face.
  if (!placement.getTexCoords(uvw, channel, face)) return false;
  for (int k = 0; k < 3; k++) {
    u[k] = uvw[k].x;
    v[k] = uvw[k].y;
    // Taken for each corner, so the tangents can differ across the face. The third direction, that
    // of W, is dropped, because the heights lie over U and V only.
    Vector bases[3];
    placement.getSmoothUVWBases(channel, face, k, bases);
    tangentU[k] = bases[0];
    tangentV[k] = bases[1];
  }
  return true;
}

void Fixed2dDisplacedMesh::init(const KUtils::Transform& where, StaticMeshInfo& mesh, KUtils::SurfaceShader* shader,
                                KRenderInstance* owner, KUtils::KeloCore* keloCore, const KUtils::Transform& second,
                                const KUtils::Transform& third) {
  // The base comes first, because displacement.init reads the mesh and the placement from the
  // placement member. Without an owner the modifier is read at time 0.
  FixedRenderMesh::init(where, mesh, shader, owner, keloCore, second, third);
  displacement.init(placement, owner ? owner->frameTime : 0);
}

void Fixed2dDisplacedMesh::sampleDisplacementMap(int time, KUtils::KeloCore* keloCore) {
  displacement.sampleMap(time, keloCore, instance ? instance->name : "");
}

void Fixed2dDisplacedMesh::compileDisplacementMap(int time, KUtils::KeloCore* keloCore) {
  displacement.compileMap(time, keloCore);
}

void Fixed2dDisplacedMesh::frameEnd() { displacement.frameEnd(); }

void Fixed2dDisplacedMesh::compileGeometry(KUtils::KeloCore* keloCore) {
  core = keloCore;
  // Forgets the ids of the last frame, so that the next compile reserves new ones.
  generator.firstId = -1;
  if (instance == nullptr || instance->visibility == 0.0f) return;
  // Needs the range from compileMap, so that must have run. The ends move outward even at height
  // 0, where the step is 0.00001; a high of 3 becomes 3.00004.
  heightBox = placement.getNormalBBox(widened(displacement.low, -1.0f), widened(displacement.high, 1.0f));
  KUtils::KeloSequenceData* sequence = coreSequence(core);
  if (!sequence || !sequence->rayServer || heightBox.isEmpty()) return;
  sequence->rayServer->addStaticGenerator(&generator, nullptr, sequence->rayServer->newId());
}

Fixed2dDisplacedMesh::Generator::Generator(Fixed2dDisplacedMesh& mesh) : mesh(mesh) {}

// Defined here because the header only declares LandscapeTriangle, and deleting the array needs
// the complete type.
Fixed2dDisplacedMesh::Generator::~Generator() = default;

void Fixed2dDisplacedMesh::Generator::splitBox(int code, float value, Box& below, Box& above) {
  cutBox(mesh.heightBox, code, value, below, above);
}

int Fixed2dDisplacedMesh::Generator::compile(GeometryCollector* collector, int threadIndex) {
  const StaticTransformedMesh& placement = mesh.placement;
  const Mesh* host = placement.meshInfo ? placement.meshInfo->mesh : nullptr;
  return compileFaces(
      mesh.displacement, placement, triangles, made, firstId, this, collector, threadIndex,
      [](const Vector& g) { return g.lengthSqr() > 1e-12f; },
      [&](LandscapeTriangle& triangle, int face, Vector corners[3]) {
        for (int k = 0; k < 3; k++) {
          // The corners go both into the triangle and into the array from which compileFaces
          // computes the UV basis. host needs no test here, since compileFaces calls this only
          // when there are faces.
          triangle.corners[k] = corners[k] = placement.getVertex(static_cast<int>(host->faces[face].v[k]));
          triangle.normals[k] = placement.getDisplacementNormal(face, k, 0);
        }
        return true;
      });
}

int Fixed2dDisplacedMesh::Generator::releaseCompiled(GeometryCollector* collector, int threadIndex) {
  return releaseTriangles(triangles, made, collector, threadIndex);
}

Vector* Fixed2dDisplacedMesh::Generator::getGNormal(Vector* out, RaycastRecord* rc) {
  return turned(rc->hit.primitive->getGNormal(out, rc), mesh.placement.mirrored);
}

Vector* Fixed2dDisplacedMesh::Generator::getNormal(Vector* out, RaycastRecord* rc) {
  return turned(rc->hit.primitive->getNormal(out, rc), mesh.placement.mirrored);
}

void Fixed2dDisplacedMesh::Generator::getSurfaceInfo(RaycastRecord* rc, KUtils::IntersectionData* out) {
  // The cast holds because compileFaces adds only its landscape triangles under this generator, so
  // the primitive hit is one of them.
  const auto* triangle = static_cast<const LandscapeTriangle*>(rc->hit.primitive);
  Vector normal, gnormal, corners[3];
  // Both normals come through this generator's own methods, so they are already turned for a
  // mirrored placement.
  getNormal(&normal, rc);
  getGNormal(&gnormal, rc);
  edgeForm(triangle->corners, corners);
  mesh.fillHitRecord(*rc, rc->hit.primitive, triangle->id - firstId, rayPoint(*rc), normal, gnormal, corners, *out);
}

int Fixed2dDisplacedMesh::Generator::getFaceIndex(GeometryGenerator* primitive) {
  return faceOf(primitive, this, firstId);
}

void Moving2dDisplacedMesh::init(KRenderInstance* owner, KUtils::SurfaceShader* shader, int sampleIndex, float time,
                                 int tick, const KUtils::Transform& where, StaticMeshInfo* mesh,
                                 MovingRenderMesh* next, MovingRenderMesh* first, KUtils::KeloCore* core,
                                 const KUtils::Transform& third) {
  MovingRenderMesh::init(owner, shader, sampleIndex, time, tick, where, mesh, next, first, core, third);
  // Reads the modifier at the instance's frame time and not at this sample's tick, so the samples
  // of one instance use the same amount and shift.
  displacement.init(placement, owner ? owner->frameTime : 0);
}

void Moving2dDisplacedMesh::sampleDisplacementMap(int time, KUtils::KeloCore* core) {
  displacement.sampleMap(time, core, instance ? instance->name : "");
}

void Moving2dDisplacedMesh::compileDisplacementMap(int time, KUtils::KeloCore* core) {
  displacement.compileMap(time, core);
}

void Moving2dDisplacedMesh::frameEnd() { displacement.frameEnd(); }

void Moving2dDisplacedMesh::compileGeometry(KUtils::KeloCore* core) {
  generator.firstId = -1;
  // This test must stay ahead of the box, which reads nextSample.
  if (!addsStep()) return;
  heightBox = placement.getDiffNormalBBox(endPlace(), sampleTime, nextSample->sampleTime,
                                          widened(displacement.low, -1.0f), widened(displacement.high, 1.0f));
  KUtils::KeloSequenceData* sequence = coreSequence(core);
  if (sequence && sequence->rayServer)
    sequence->rayServer->addMovingGenerator(&generator, nullptr, sequence->rayServer->newId());
  // Also runs without a ray server. The generator's compile goes by topologyChanged when it picks
  // the end placement.
  checkTopology(core);
}

Vector Moving2dDisplacedMesh::surfacePoint(const KUtils::KeloContext& context) {
  const int face = context.hit.faceIndex;
  const Vector& bary = context.hit.bary;
  const Vector base = placement.getPoint(face, bary);
  Vector uvw[3];
  if (face < 0 || !placement.getTexCoords(uvw, displacement.channel, face)) return base;
  const Vector at = uvw[0] * bary.x + uvw[1] * bary.y + uvw[2] * bary.z;
  // Asks the map itself at the exact position instead of the grid's samples. Shift 1, amount 4 and
  // a map value of 0.5 give a height of 3. A face without texture coordinates has already returned
  // its undisplaced point.
  const float height = displacement.shift + displacement.amount * displacement.sampler.evaluate(at.x, at.y);
  return base + placement.getDisplacementNormal(face, bary, 0) * height;
}

Moving2dDisplacedMesh::Generator::Generator(Moving2dDisplacedMesh& mesh) : mesh(mesh) {}

Moving2dDisplacedMesh::Generator::~Generator() = default;

void Moving2dDisplacedMesh::Generator::splitBox(int code, float value, MovingBox& below, MovingBox& above) {
  cutMovingBox(mesh.heightBox, code, value, below, above);
}

int Moving2dDisplacedMesh::Generator::compile(GeometryCollector* collector, int threadIndex) {
  const StaticTransformedMesh& start = mesh.placement;
  // After a topology change the same face index may name another face in the next sample, or none,
  // so the step then ends where it starts and the triangles stand still.
  const StaticTransformedMesh& end = mesh.topologyChanged ? mesh.placement : mesh.nextSample->placement;
  const Mesh* host = start.meshInfo ? start.meshInfo->mesh : nullptr;
  const Mesh* endHost = end.meshInfo ? end.meshInfo->mesh : nullptr;
  return compileFaces(
      mesh.displacement, start, triangles, made, firstId, this, collector, threadIndex,
      [](const Vector& g) { return g.length() > 1e-12f; },
      [&](MovingLandscapeTriangle& triangle, int face, Vector corners[3]) {
        Vector startNormals[3], endCorners[3], endNormals[3];
        for (int k = 0; k < 3; k++) {
          // corners holds the start of the step, so the UV basis that compileFaces computes from
          // it belongs to the start pose, as do the texture coordinates.
          corners[k] = start.getVertex(static_cast<int>(host->faces[face].v[k]));
          startNormals[k] = start.getDisplacementNormal(face, k, 0);
          endCorners[k] = end.getVertex(static_cast<int>(endHost->faces[face].v[k]));
          endNormals[k] = end.getDisplacementNormal(face, k, 0);
        }
        triangle.init(corners, startNormals, endCorners, endNormals, mesh.sampleTime, mesh.nextSample->sampleTime,
                      this, firstId + face);
        return true;
      });
}

int Moving2dDisplacedMesh::Generator::releaseCompiled(GeometryCollector* collector, int threadIndex) {
  return releaseTriangles(triangles, made, collector, threadIndex);
}

Vector* Moving2dDisplacedMesh::Generator::getGNormal(Vector* out, RaycastRecord* rc) {
  return turned(rc->hit.primitive->getGNormal(out, rc), mesh.placement.mirrored);
}

Vector* Moving2dDisplacedMesh::Generator::getNormal(Vector* out, RaycastRecord* rc) {
  return turned(rc->hit.primitive->getNormal(out, rc), mesh.placement.mirrored);
}

void Moving2dDisplacedMesh::Generator::getSurfaceInfo(RaycastRecord* rc, KUtils::IntersectionData* out) {
  const auto* triangle = static_cast<const MovingLandscapeTriangle*>(rc->hit.primitive);
  // A still triangle filled with the state at the ray's time; it serves only for the corners. The
  // id is read from the moving triangle that was hit.
  LandscapeTriangle still;
  triangle->atTime(still, rc->time);
  Vector normal, gnormal, corners[3];
  getNormal(&normal, rc);
  getGNormal(&gnormal, rc);
  edgeForm(still.corners, corners);
  mesh.fillHitRecord(*rc, rc->hit.primitive, triangle->id - firstId, rayPoint(*rc), normal, gnormal, corners, *out);
}

int Moving2dDisplacedMesh::Generator::getFaceIndex(GeometryGenerator* primitive) {
  return faceOf(primitive, this, firstId);
}
