/*
 * Displaces render meshes by splitting their faces into micro-triangles whose heights come from a
 * displacement function. Settings choose between two routes: subdivision patches, or one displaced
 * triangle per face. compileGeometry computes a box that holds the whole displaced mesh, sets up
 * the function and adds the generator; the generator's compile later makes the primitives, which
 * keep pointers to the function and the generator. A hit arrives on a micro-triangle, and
 * getSurfaceInfo climbs through its owners to the mesh face, so that shading gets the weights on
 * that face. The moving mesh does the same between two samples, with each quantity taken at the
 * ray's time.
 */
#include "geometry/displaced3dmesh.h"

#include <algorithm>
#include <cmath>

#include "displacement/displacedtriangle.h"
#include "displacement/kelodisplacementmod.h"
#include "displacement/movingdisplacedtriangle.h"
#include "geometry/corerecords.h"
#include "geometry/displacedgenerators.h"
#include "geometry/krenderinstance.h"
#include "geometry/meshedgelist.h"
#include "geometry/staticmeshinfo.h"
#include "host/mesh.h"
#include "sobrane/intersectiondata.h"
#include "sobrane/keloframedata.h"
#include "sobrane/raycastrecord.h"
#include "sobrane/raycaster.h"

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

// Fills settings for the mesh placed by placement, at the instance's frame time.
void readSettings(DisplacementSettings& settings, const StaticTransformedMesh& placement, KRenderInstance* instance,
                  KUtils::KeloCore* core) {
  // Default parameters, used when the core has no sequence.
  static const KUtils::KeloSequenceParams noSequence;
  KUtils::KeloSequenceData* sequence = coreSequence(core);
  const KUtils::KeloSequenceParams& params = sequence ? sequence->params : noSequence;
  fillDisplacementSettings(settings, settings.modifier, *placement.meshInfo, placement.placement, instance->frameTime,
                           params, coreProgress(core), instance->name);
  // Connectivity is built only for keepContinuity, the flag that faceFrame later passes on as
  // smooth when it asks for displacement normals. It is done here, before a generator compiles.
  if (settings.keepContinuity) placement.meshInfo->buildConnectivityInfo(sequence ? sequence->threadManager : nullptr);
}

Texmap* modifierMap(const DisplacementSettings& settings) {
  return settings.modifier ? settings.modifier->getTexmap() : nullptr;
}

// The face's world corners and displacement normals; false for a face of (near) zero area, in
// the mesh or in the world.
bool faceFrame(const StaticTransformedMesh& placement, int face, int smooth, Vector corners[3], Vector normals[3]) {
  const StaticMeshInfo& info = *placement.meshInfo;
  // Written as a negated comparison so that a NaN length is rejected too.
  if (!(info.getGNormal(face).length() > 1e-12f)) return false;
  const Face& f = info.mesh->faces[face];
  for (int k = 0; k < 3; k++) {
    corners[k] = placement.getVertex(static_cast<int>(f.v[k]));
    normals[k] = placement.getDisplacementNormal(face, k, smooth);
  }
  // A face that is sound in the mesh can still be flattened by its placement: a right triangle
  // with legs of 1 gives length 1, but 0 once one leg is scaled to nothing. The arrays are already
  // filled when this answers false, so a caller must not use them then.
  return ((corners[1] - corners[0]) ^ (corners[2] - corners[0])).length() > 1e-12f;
}

// The hit point on the hit micro-triangle.
Vector microPoint(const Vector corners[3], const RaycastRecord& rc) {
  // The weights in the hit belong to the micro-triangle, so corners must be its corners, not those
  // of the mesh face.
  return corners[0] * rc.hit.bary[0] + corners[1] * rc.hit.bary[1] + corners[2] * rc.hit.bary[2];
}

// The hit micro-triangle's normal, turned around when the placement mirrors.
Vector* hitGNormal(Vector* out, RaycastRecord* rc, int mirrored) {
  rc->hit.primitive->getGNormal(out, rc);
  if (mirrored) *out = -*out;
  return out;
}

// The shading normal of the displaced primitive that made the hit micro-triangle, turned around
// when the placement mirrors.
Vector* hitNormal(Vector* out, RaycastRecord* rc, int mirrored) {
  rc->hit.primitive->owner->getNormal(out, rc);
  if (mirrored) *out = -*out;
  return out;
}

// What sizes the segments of the mesh's edges for the frame.
EdgeLevelSettings edgeLevelSettings(const DisplacementSettings& settings, KUtils::KeloCore* core) {
  EdgeLevelSettings edges;
  edges.viewDependent = settings.viewDependent;
  edges.edgeLength = settings.edgeLength;
  edges.maxSubdivs = settings.maxSubdivs;
  // Without a frame the camera, field of view and image width keep the defaults of
  // EdgeLevelSettings.
  if (const KUtils::KeloFrameData* frame = coreFrame(core)) {
    edges.camera = frame->cameraToWorld.offs;
    edges.fov = frame->fov;
    edges.imageWidth = frame->imageWidth;
  }
  return edges;
}

// The displacement a subdivision patch asks for heights; none for a flat displacement.
SubdivDisplacementEvaluator* subdivEvaluator(const DisplacementSettings& settings, DisplacementFunction& function) {
  return settings.amount != 0.0f ? &function : nullptr;
}

// The box of the control net grown by the largest height: the limit surface lies in the net's
// convex hull, and the displacement moves it along unit normals.
float heightReach(const DisplacementSettings& settings) {
  // The larger of the two distances from zero: a range of -2 to 1 reaches 2. Using it on both
  // sides covers displacement normals in whatever direction they point.
  return std::max(std::fabs(settings.minDisplacement), std::fabs(settings.maxDisplacement));
}

bool isSubdivHit(const RaycastRecord& rc) {
  // The owner's type must be known before the owner is cast, since patches and displaced triangles
  // are unrelated owners with different ways back to the face.
  const int type = rc.hit.primitive->owner->getType();
  return type == KUtils::kSubdivisionPatchPrimitive || type == KUtils::kSubdivisionPatch2Primitive;
}

}  // namespace

void Fixed3dDisplacedMesh::init(const KUtils::Transform& where, StaticMeshInfo& mesh, KUtils::SurfaceShader* shader,
                                KRenderInstance* owner, KUtils::KeloCore* keloCore, const KUtils::Transform& second,
                                const KUtils::Transform& third) {
  // The base comes first, because readSettings uses the placement's mesh. The owner must not be
  // null here: its frame time and name are read.
  FixedRenderMesh::init(where, mesh, shader, owner, keloCore, second, third);
  readSettings(settings, placement, owner, keloCore);
}

void Fixed3dDisplacedMesh::compileGeometry(KUtils::KeloCore* keloCore) {
  core = keloCore;
  if (instance == nullptr || instance->visibility == 0.0f) return;
  if (settings.isSubdivision) {
    normalBox = placement.getBBox();
    const float reach = heightReach(settings);
    // An empty box is left alone, since growing it could make it look filled and defeat the
    // isEmpty test below. Otherwise each side moves out by the reach: 0 to 10 with a reach of 2
    // becomes -2 to 12.
    if (!normalBox.isEmpty())
      for (int axis = 0; axis < 3; axis++) {
        normalBox.pmin[axis] -= reach;
        normalBox.pmax[axis] += reach;
      }
  } else {
    // Without subdivision the heights act along known displacement normals, so the signed range
    // can be used instead of the same reach on all sides.
    normalBox = placement.getNormalBBox(settings.minDisplacement, settings.maxDisplacement);
  }
  // The mesh stands still, so the same placement serves as both start and end, with times 0 and 1.
  // This comes before the generator is added, because its compile hands the function to the
  // triangles.
  function.setup(settings, modifierMap(settings), coreProgress(core), core, &placement, &placement, 0.0f, 1.0f,
                 surfaceShader, instance, &shadeData, this);
  // Forgets the ids of the last frame, so that the next compile reserves new ones.
  generator.firstId = -1;
  KUtils::KeloSequenceData* sequence = coreSequence(core);
  if (!sequence || !sequence->rayServer || normalBox.isEmpty()) return;
  sequence->rayServer->addStaticGenerator(&generator, nullptr, sequence->rayServer->newId());
}

Fixed3dDisplacedMesh::Generator::Generator(Fixed3dDisplacedMesh& mesh) : mesh(mesh) {}

// The destructors of both generators are defined in this file, where the triangle types they
// delete are complete.
Fixed3dDisplacedMesh::Generator::~Generator() = default;

void Fixed3dDisplacedMesh::Generator::splitBox(int code, float value, Box& below, Box& above) {
  cutBox(mesh.normalBox, code, value, below, above);
}

int Fixed3dDisplacedMesh::Generator::compile(GeometryCollector* collector, int threadIndex) {
  const StaticTransformedMesh& placement = mesh.placement;
  if (mesh.settings.isSubdivision) {
    // Only the start is given; the end placement and the times keep their defaults, as nothing
    // moves.
    SubdivPatchSet::Source source;
    source.start = &placement;
    source.evaluator = subdivEvaluator(mesh.settings, mesh.function);
    source.owner = this;
    return patches.compile(collector, threadIndex, source, edgeLevelSettings(mesh.settings, mesh.core), firstId);
  }
  const Mesh* host = placement.meshInfo ? placement.meshInfo->mesh : nullptr;
  const int faces = host && host->faces && host->verts ? host->numFaces : 0;
  if (faces == 0) return 0;
  // Ids are reserved for each face, also for those skipped below, so that id minus firstId stays
  // the face index.
  if (firstId == -1) firstId = collector->reserveIds(faces);
  // Sized for all faces at once, because the collector keeps pointers to the elements and the
  // array must not move.
  triangles.reset(new DisplacedTriangle[faces]);
  made = 0;
  for (int face = 0; face < faces; face++) {
    Vector corners[3], normals[3];
    // The face is tested before a slot is taken, so the first made slots are filled without gaps.
    // Of 10 faces with 2 flat ones, slots 0 to 7 are used.
    if (!faceFrame(placement, face, mesh.settings.keepContinuity, corners, normals)) continue;
    DisplacedTriangle& triangle = triangles[made++];
    triangle.initStatic(&mesh.function, corners, normals, threadIndex, this, firstId + face);
    collector->add(threadIndex, &triangle, this, triangle.id);
  }
  return made * static_cast<int>(sizeof(DisplacedTriangle));
}

int Fixed3dDisplacedMesh::Generator::releaseCompiled(GeometryCollector* collector, int threadIndex) {
  // compile fills either the triangles or the patches. Both are released, so this need not ask the
  // settings which one it was.
  return releaseTriangles(triangles, made, collector, threadIndex) + patches.release(collector, threadIndex);
}

Vector* Fixed3dDisplacedMesh::Generator::getGNormal(Vector* out, RaycastRecord* rc) {
  return hitGNormal(out, rc, mesh.placement.mirrored);
}

Vector* Fixed3dDisplacedMesh::Generator::getNormal(Vector* out, RaycastRecord* rc) {
  return hitNormal(out, rc, mesh.placement.mirrored);
}

void Fixed3dDisplacedMesh::Generator::getSurfaceInfo(RaycastRecord* rc, KUtils::IntersectionData* out) {
  const auto* micro = static_cast<const MicroTriangle*>(rc->hit.primitive);
  if (isSubdivHit(*rc)) {
    Vector normal, gnormal, corners[3];
    getNormal(&normal, rc);
    getGNormal(&gnormal, rc);
    float bary[3];
    // The fraction is 0 because a fixed mesh has no step. hitFace finds the mesh face behind the
    // patch and gives its corners and the weights on it.
    const int face = patches.hitFace(*rc, 0.0f, bary, corners);
    mesh.fillHitRecord(*rc, rc->hit.primitive, face, microPoint(micro->p, *rc), normal, gnormal, corners, *out);
    // Must follow fillHitRecord: the ray's own weights are those on the micro-triangle, while
    // texture lookups need the weights on the mesh face.
    out->bary = Vector(bary[0], bary[1], bary[2]);
    return;
  }
  // The way back to the face goes from the micro-triangle to its leaf, on to the displaced
  // triangle that owns the leaf, and from there to base. The base's corners and id describe the
  // mesh face.
  const auto* leaf = static_cast<const DisplacedTriangleLeaf*>(micro->owner);
  DisplacedTriangle* base = static_cast<const DisplacedTriangle*>(leaf->owner)->base;
  Vector normal, gnormal, corners[3];
  getNormal(&normal, rc);
  getGNormal(&gnormal, rc);
  edgeForm(base->corners, corners);
  mesh.fillHitRecord(*rc, rc->hit.primitive, getFaceIndex(base), microPoint(micro->p, *rc), normal, gnormal, corners,
                     *out);
  float bary[3];
  // The leaf turns the weights on the micro-triangle into weights on the base triangle; they
  // replace those in the record.
  leaf->getBaseBary(bary, rc);
  out->bary = Vector(bary[0], bary[1], bary[2]);
}

int Fixed3dDisplacedMesh::Generator::getFaceIndex(GeometryGenerator* primitive) { return faceOf(primitive, this, firstId); }

void Moving3dDisplacedMesh::compileGeometry(KUtils::KeloCore* core) {
  if (instance == nullptr || placement.meshInfo == nullptr) return;
  // Read ahead of the addsStep test, so a sample that adds no step has its settings filled in as
  // well.
  readSettings(settings, placement, instance, core);
  if (!addsStep()) return;
  if (settings.isSubdivision) {
    movingBox = placement.getDiffBBox(endPlace(), sampleTime, nextSample->sampleTime);
    // A corner's height may differ at the two ends of the step: its line lies up to the reach off
    // the net's at the start, and its velocity up to twice the reach over the step off the net's.
    const float reach = heightReach(settings), span = nextSample->sampleTime - sampleTime;
    // A reach of 2 over a step from 0.5 to 1 gives a speed of 8. A step without length would
    // divide by zero, so its speed is 0 and only the reach counts.
    const float speed = span != 0.0f ? 2.0f * reach / std::fabs(span) : 0.0f;
    for (int axis = 0; axis < 3; axis++) {
      // box[0] is the box at time 0 and box[1] its change per unit of time. The speed term makes
      // up for the distance from time 0 to the start: with reach 2, speed 8 and start 0.5, box[0]
      // grows by 6 and box[1] by 8. The box is then wide enough at negative times too.
      movingBox.box[0].pmin[axis] -= reach + speed * std::fabs(sampleTime);
      movingBox.box[0].pmax[axis] += reach + speed * std::fabs(sampleTime);
      movingBox.box[1].pmin[axis] -= speed;
      movingBox.box[1].pmax[axis] += speed;
    }
  } else {
    movingBox = placement.getDiffNormalBBox(endPlace(), sampleTime, nextSample->sampleTime, settings.minDisplacement,
                                            settings.maxDisplacement);
  }
  // Must run before the next line, which picks the end placement by topologyChanged.
  checkTopology(core);
  const StaticTransformedMesh* end = topologyChanged ? &placement : &nextSample->placement;
  function.setup(settings, modifierMap(settings), coreProgress(core), core, &placement, end, sampleTime,
                 nextSample->sampleTime, surfaceShader, instance, &shadeData, this);
  generator.firstId = -1;
  KUtils::KeloSequenceData* sequence = coreSequence(core);
  if (!sequence || !sequence->rayServer) return;
  sequence->rayServer->addMovingGenerator(&generator, nullptr, sequence->rayServer->newId());
}

Moving3dDisplacedMesh::Generator::Generator(Moving3dDisplacedMesh& mesh) : mesh(mesh) {}

Moving3dDisplacedMesh::Generator::~Generator() = default;

void Moving3dDisplacedMesh::Generator::splitBox(int code, float value, MovingBox& below, MovingBox& above) {
  cutMovingBox(mesh.movingBox, code, value, below, above);
}

int Moving3dDisplacedMesh::Generator::compile(GeometryCollector* collector, int threadIndex) {
  const StaticTransformedMesh& start = mesh.placement;
  // The same choice as in compileGeometry, so the triangles end at the placement the function was
  // set up with.
  const StaticTransformedMesh& end = mesh.topologyChanged ? mesh.placement : mesh.nextSample->placement;
  // The core is the one that compileGeometry gave to the function, so the function must be set up
  // before this runs.
  const EdgeLevelSettings edgeSettings = edgeLevelSettings(mesh.settings, mesh.function.core);
  if (mesh.settings.isSubdivision) {
    SubdivPatchSet::Source source;
    source.start = &start;
    source.end = &end;
    source.t0 = mesh.sampleTime;
    source.t1 = mesh.nextSample->sampleTime;
    source.evaluator = subdivEvaluator(mesh.settings, mesh.function);
    source.owner = this;
    return patches.compile(collector, threadIndex, source, edgeSettings, firstId);
  }
  const Mesh* host = mesh.hostMesh();
  const int faces = host ? host->numFaces : 0;
  if (faces == 0) return 0;
  if (firstId == -1) firstId = collector->reserveIds(faces);
  // Segments are chosen for each edge of the mesh, not for each face, so two faces that share an
  // edge split it alike and no gap opens between them.
  const MeshEdgeList edges(*start.meshInfo);
  // Measured on the start placement only, so the split stays the same during the step and each
  // micro-triangle has a counterpart at its end.
  const std::vector<int> segmentsPerEdge = edges.levels(start, edgeSettings);
  triangles.reset(new MovingDisplacedTriangle[faces]);
  made = 0;
  const int smooth = mesh.settings.keepContinuity;
  for (int face = 0; face < faces; face++) {
    Vector startCorners[3], startNormals[3], endCorners[3], endNormals[3];
    if (!faceFrame(start, face, smooth, startCorners, startNormals)) continue;
    // A face that collapses at the end of the step keeps its start shape instead of being dropped.
    // The copies overwrite whatever faceFrame had already written.
    if (!faceFrame(end, face, smooth, endCorners, endNormals)) {
      std::copy(startCorners, startCorners + 3, endCorners);
      std::copy(startNormals, startNormals + 3, endNormals);
    }
    int segments[3];
    // cornerEdge holds three entries per face: corner 2 of face 4 is entry 14.
    for (int k = 0; k < 3; k++) segments[k] = segmentsPerEdge[edges.cornerEdge[3 * face + k]];
    MovingDisplacedTriangle& triangle = triangles[made++];
    triangle.init(&mesh.function, segments, startCorners, startNormals, endCorners, endNormals, mesh.sampleTime,
                  mesh.nextSample->sampleTime, threadIndex, this, firstId + face);
    collector->add(threadIndex, &triangle, this, triangle.id);
  }
  return made * static_cast<int>(sizeof(MovingDisplacedTriangle));
}

int Moving3dDisplacedMesh::Generator::releaseCompiled(GeometryCollector* collector, int threadIndex) {
  return releaseTriangles(triangles, made, collector, threadIndex) + patches.release(collector, threadIndex);
}

Vector* Moving3dDisplacedMesh::Generator::getGNormal(Vector* out, RaycastRecord* rc) {
  return hitGNormal(out, rc, mesh.placement.mirrored);
}

Vector* Moving3dDisplacedMesh::Generator::getNormal(Vector* out, RaycastRecord* rc) {
  return hitNormal(out, rc, mesh.placement.mirrored);
}

void Moving3dDisplacedMesh::Generator::getSurfaceInfo(RaycastRecord* rc, KUtils::IntersectionData* out) {
  const auto* micro = static_cast<const MovingMicroTriangle*>(rc->hit.primitive);
  if (isSubdivHit(*rc)) {
    Vector normal, gnormal, microCorners[3], corners[3];
    getNormal(&normal, rc);
    getGNormal(&gnormal, rc);
    // The micro-triangle moves, so its corners are taken at the ray's time before the weights are
    // applied to them.
    micro->cornersAt(rc->time, microCorners);
    float bary[3];
    // hitFace takes the time as a fraction of the step, not as the ray's time itself.
    const int face = patches.hitFace(*rc, mesh.stepFraction(rc->time), bary, corners);
    mesh.fillHitRecord(*rc, rc->hit.primitive, face, microPoint(microCorners, *rc), normal, gnormal, corners, *out);
    out->bary = Vector(bary[0], bary[1], bary[2]);
    return;
  }
  // Here the micro-triangle's owner is the displaced triangle itself, with no leaf or base between
  // them, so its id gives the face directly.
  const auto* triangle = static_cast<const MovingDisplacedTriangle*>(micro->owner);
  Vector normal, gnormal, microCorners[3], faceCorners[3], corners[3];
  getNormal(&normal, rc);
  getGNormal(&gnormal, rc);
  micro->cornersAt(rc->time, microCorners);
  // Two sets of corners at the same time: the micro-triangle's give the hit point, the whole
  // face's go into the record.
  triangle->cornersAt(rc->time, faceCorners);
  edgeForm(faceCorners, corners);
  mesh.fillHitRecord(*rc, rc->hit.primitive, triangle->id - firstId, microPoint(microCorners, *rc), normal, gnormal,
                     corners, *out);
  float bary[3];
  // Replaces the weights in the record after fillHitRecord, as for the fixed mesh; here the
  // displaced triangle converts them, as there is no leaf.
  triangle->getBaseBary(bary, rc);
  out->bary = Vector(bary[0], bary[1], bary[2]);
}

int Moving3dDisplacedMesh::Generator::getFaceIndex(GeometryGenerator* primitive) { return faceOf(primitive, this, firstId); }
