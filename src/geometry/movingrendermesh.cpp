/*
 * Turns pairs of neighbouring geometry samples into motion for the ray server and answers for the
 * hits that come back. init stores the placement and the chain links; compileGeometry then settles
 * whether a step blends two meshes or moves one mesh, and submits either a triangle per visible
 * face or one generator for the whole mesh. Hits return through the triangle owner or the mesh
 * primitive, which interpolate between start and end by a time fraction and pass the result to
 * fillHitRecord. Shading relies on topologyChanged as well, so compileGeometry has to run before
 * hits are shaded.
 */
#include "geometry/movingrendermesh.h"

#include "geometry/corerecords.h"
#include "geometry/krenderinstance.h"
#include "geometry/staticmeshinfo.h"
#include "host/mesh.h"
#include "host/mtl.h"
#include "raycast/movingtriangle.h"
#include "sobrane/intersectiondata.h"
#include "sobrane/kelocontext.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/progresscallback.h"
#include "sobrane/raycaster.h"
#include "sobrane/raycastrecord.h"

#include <algorithm>

using KUtils::KeloContext;
using KUtils::MovingBox;
using KUtils::Transform;
using KUtils::Vector;

namespace {

Vector toVector(const Point3& p) { return Vector(p.x, p.y, p.z); }

Vector lerp(const Vector& a, const Vector& b, float f) { return a + (b - a) * f; }

// Blending the transforms blends what they make of any point or direction alike.
Transform lerp(const Transform& a, const Transform& b, float f) {
  // The blend moves points along straight lines, not arcs, which matches the straight motion of
  // raw moving triangles. Halfway through a 90 degree turn, a point at distance 1 from the axis is
  // at about 0.71.
  return Transform(KUtils::Matrix(lerp(a.m[0], b.m[0], f), lerp(a.m[1], b.m[1], f), lerp(a.m[2], b.m[2], f)),
                   lerp(a.offs, b.offs, f));
}

// Unit length when longer than 1e-12, turned around when the context flipped its normal.
Vector facing(Vector n, const KeloContext& context) {
  // The length is tested before the division so that a degenerate normal comes back near zero and
  // not as NaN. The flip applies in either case.
  const float length = n.length();
  if (length > 1e-12f) n /= length;
  return context.flippedNormal ? -n : n;
}

// Counts whose arrays are missing would be read out of bounds.
bool usable(const Mesh* mesh) {
  // A mesh with zero faces and a null face array passes, so an empty mesh still counts as a host
  // mesh.
  return mesh && (mesh->numFaces == 0 || mesh->faces) && (mesh->numVerts == 0 || mesh->verts);
}

// Where the ray's time lies between a moving triangle's start and end.
float triangleFraction(const MovingTriangle& triangle, float time) {
  // Equal times would divide by zero, so such a triangle stays at its start. With t0 = 0.25, t1 =
  // 0.5 and time 0.3125 the result is 0.25. The value is not clamped.
  return triangle.t1 != triangle.t0 ? (time - triangle.t0) / (triangle.t1 - triangle.t0) : 0.0f;
}

// Writes corner k as x, y, z at 3k to 3k + 2, so corner 2 fills elements 6 to 8.
void putCorner(float corners[9], int k, const Vector& p) {
  corners[3 * k] = p.x;
  corners[3 * k + 1] = p.y;
  corners[3 * k + 2] = p.z;
}

// A face of mesh at barycentric coordinates under a placement: the world point, smooth and
// geometric normal (not renormalised) and the three corners.
struct FaceSample {
  Vector point, normal, gnormal;
  Vector corner[3];
};

// The placement and the mesh are separate arguments because the end of a step may combine this
// sample's mesh with the next sample's placement. For that reason where.meshInfo is not consulted
// here.
FaceSample sampleFace(const StaticTransformedMesh& where, const StaticMeshInfo& mesh, int face, const Vector& bary) {
  FaceSample sample;
  sample.point = where.placement.transformPoint(mesh.getPoint(face, bary));
  sample.normal = mesh.getNormal(face, bary) * where.normalMatrix;
  sample.gnormal = mesh.getGNormal(face) * where.normalMatrix;
  for (int k = 0; k < 3; k++)
    sample.corner[k] = where.placement.transformPoint(mesh.getVertex(mesh.getFaceVertIndex(face, k)));
  return sample;
}

}  // namespace

void cutMovingBox(const MovingBox& box, int code, float value, MovingBox& below, MovingBox& above) {
  below = above = box;
  // The low two bits of code give the axis and bit 2 picks the box: code 6 means axis 2 of box[1].
  // Axis value 3 names no axis and is rejected before it can index past the vectors.
  const int which = (code >> 2) & 1, axis = code & 3;
  if (axis > 2) return;
  // Taking min and max with the old limits keeps a cut outside the box from enlarging a part. For
  // a range of 0 to 4, value 3 gives 0 to 3 and 3 to 4; value 5 leaves below at 0 to 4 and gives
  // above a minimum beyond its maximum, which means it is empty.
  below.box[which].pmax[axis] = std::min(box.box[which].pmax[axis], value);
  above.box[which].pmin[axis] = std::max(box.box[which].pmin[axis], value);
}

void MovingRenderMesh::init(KRenderInstance* owner, KUtils::SurfaceShader* shader, int, float time, int tick,
                            const Transform& where, StaticMeshInfo* mesh, MovingRenderMesh* next,
                            MovingRenderMesh* first, KUtils::KeloCore*, const Transform& third) {
  // Without a mesh only meshInfo is cleared and the rest of placement keeps what it held, so
  // meshInfo has to be tested before the placement is used, as hostMesh and endPlace do.
  if (mesh)
    placement.init(where, *mesh, where, owner ? owner->mtl : nullptr, third);
  else
    placement.meshInfo = nullptr;
  instance = owner;
  surfaceShader = shader;
  sampleTime = time;
  sampleTick = tick;
  nextSample = next;
  firstSample = first;
}

void MovingRenderMesh::sampleDisplacementMap(int, KUtils::KeloCore*) {}

void MovingRenderMesh::compileDisplacementMap(int, KUtils::KeloCore*) {}

void MovingRenderMesh::frameEnd() {}

const Mesh* MovingRenderMesh::hostMesh() const {
  const Mesh* mesh = placement.meshInfo ? placement.meshInfo->mesh : nullptr;
  return usable(mesh) ? mesh : nullptr;
}

bool MovingRenderMesh::addsStep() const {
  // Only the start of the step needs a usable mesh. When the next sample lacks one the step is
  // still added, and deformTarget then keeps its arrays from being read.
  return instance && instance->visibility != 0.0f && nextSample && hostMesh();
}

const StaticTransformedMesh& MovingRenderMesh::endPlace() const {
  // The test is on meshInfo and not on a usable mesh: a next sample whose info holds no mesh was
  // still initialised with its own transform, so the step can move towards it.
  return nextSample && nextSample->placement.meshInfo ? nextSample->placement : placement;
}

void MovingRenderMesh::checkTopology(KUtils::KeloCore* core) {
  const Mesh* mesh = hostMesh();
  const Mesh* next = nextSample ? nextSample->hostMesh() : nullptr;
  // Equal counts are taken as equal topology; the face indices themselves are not compared. A
  // missing mesh on either side counts as a change, since there is nothing to blend with.
  topologyChanged = mesh && next && next->numVerts == mesh->numVerts && next->numFaces == mesh->numFaces ? 0 : 1;
  if (!topologyChanged) return;
  if (KUtils::ProgressCallback* log = coreProgress(core))
    log->logMessage(0, 10000, "Object '%s' has changing topology, can't motion blur mesh deformations\n",
                    instance ? instance->name : "");
}

const StaticTransformedMesh* MovingRenderMesh::deformTarget() const {
  // topologyChanged is 0 until compileGeometry has run, so the next mesh is tested here as well
  // and not assumed to exist.
  return !topologyChanged && nextSample && nextSample->hostMesh() ? &nextSample->placement : nullptr;
}

float MovingRenderMesh::stepFraction(float time) const {
  if (!nextSample) return 0.0f;
  const float span = nextSample->sampleTime - sampleTime;
  // With samples at 0.5 and 0.75, time 0.5625 gives 0.25. Times outside the step are not clamped
  // and give values below 0 or above 1.
  return span != 0.0f ? (time - sampleTime) / span : 0.0f;
}

Vector MovingRenderMesh::surfacePoint(const KeloContext& context) {
  return placement.getPoint(context.hit.faceIndex, context.hit.bary);
}

Vector MovingRenderMesh::surfaceSmoothNormal(const KeloContext& context) {
  return facing(placement.getNormal(context.hit.faceIndex, context.hit.bary), context);
}

Vector MovingRenderMesh::surfaceGNormal(const KeloContext& context) {
  return facing(placement.getGNormal(context.hit.faceIndex), context);
}

Transform MovingRenderMesh::objectToWorld(const KeloContext& context) {
  // For the last sample endPlace is this placement and the fraction is 0, so the blend reduces to
  // the sample's own transform.
  return lerp(placement.placement, endPlace().placement, stepFraction(context.time));
}

Transform MovingRenderMesh::worldToObject(const KeloContext& context) {
  return lerp(placement.inversePlacement, endPlace().inversePlacement, stepFraction(context.time));
}

Vector MovingRenderMesh::surfaceVelocity(const KeloContext&) { return Vector(0.0f, 0.0f, 0.0f); }

int MovingRenderMesh::faceUVWs(Vector* uvws, int channel, const KeloContext& context) {
  const int face = context.hit.faceIndex;
  // The channel is resolved once and used for both meshes, so that the blend pairs coordinates of
  // the same map.
  const int used = KUtils::DefaultShadeData::usedChannel(context, channel);
  if (!placement.getTexCoords(uvws, used, face)) return 0;
  const StaticTransformedMesh* target = deformTarget();
  if (!target) return 1;
  Vector later[3];
  // uvws already holds this sample's coordinates at this point, so a caller must go by the return
  // value and not by the array's contents.
  if (!target->getTexCoords(later, used, face)) return 0;
  const float g = stepFraction(context.time);
  for (int k = 0; k < 3; k++) uvws[k] = lerp(uvws[k], later[k], g);
  return 1;
}

void MovingMesh::compileGeometry(KUtils::KeloCore* core) {
  KUtils::KeloSequenceData* sequence = coreSequence(core);
  if (!sequence || !sequence->rayServer || !addsStep()) return;
  KUtils::RayServerInterface* server = sequence->rayServer;
  const StaticMeshInfo& info = *placement.meshInfo;
  const Mesh& mesh = *hostMesh();
  // Particles come and go between samples; their velocities carry the motion instead.
  const bool particles = !info.particleVelocity.empty();
  // This has to be decided before deformTarget is asked below. Setting the flag directly for
  // particles keeps the next mesh out of the step without logging the topology warning.
  if (particles)
    topologyChanged = 1;
  else
    checkTopology(core);
  triangles.owner = nullptr;
  triangles.id = server->newId();
  // Ids are reserved for hidden faces too, so that subtracting firstFaceId from a hit's id gives
  // the face index. With firstFaceId 500, face 7 has id 507 even when face 3 is hidden.
  firstFaceId = server->reserveIds(mesh.numFaces);

  const Transform& start = placement.placement;
  const Transform& end = endPlace().placement;
  const StaticTransformedMesh* target = deformTarget();
  // Without a target the end corners come from this mesh again, under the end placement. With one,
  // they go through the target's own index list, where face f exists because the face counts
  // match.
  const Mesh& endMesh = target ? *target->meshInfo->mesh : mesh;
  // Velocities are displacements over the whole shutter interval, so they are scaled by the step's
  // share of it: a velocity of 8 over a span of 0.5 moves a vertex by 4.
  const float span = nextSample->sampleTime - sampleTime;
  const int velocities = static_cast<int>(info.particleVelocity.size());
  for (int f = 0; f < mesh.numFaces; f++) {
    const Face& face = mesh.faces[f];
    // A hidden face keeps its id; it only adds no triangle.
    if (face.flags & FACE_HIDDEN) continue;
    float from[9], to[9];
    for (int k = 0; k < 3; k++) {
      const int v = static_cast<int>(face.v[k]);
      const Vector vertex = toVector(mesh.verts[v]);
      putCorner(from, k, start.transformPoint(vertex));
      // Both ends use the start placement, so a particle's velocity is its whole motion. Vertices
      // beyond the end of the velocity array stand still.
      if (particles)
        putCorner(to, k, start.transformPoint(v < velocities ? vertex + info.particleVelocity[v] * span : vertex));
      else
        putCorner(to, k, end.transformPoint(toVector(endMesh.verts[endMesh.faces[f].v[k]])));
    }
    server->addMovingTriangle(&triangles, firstFaceId + f, from, to, sampleTime, nextSample->sampleTime);
  }
}

Vector MovingMesh::surfaceNormal(const KeloContext& context) {
  // The context's normal keeps its direction here; the flip that facing applies belongs to normals
  // recomputed from the mesh.
  Vector n = context.hit.normal;
  const float length = n.length();
  return length > 1e-12f ? n / length : n;
}

Vector* MovingMesh::TriangleOwner::getGNormal(Vector* out, KUtils::RaycastRecord* rc) {
  rc->hit.primitive->getGNormal(out, rc);
  // The triangles hold world-space corners, and a mirroring placement reverses their winding.
  // Negating the normal turns it back to the mesh's own front side.
  if (mesh.placement.mirrored) *out = -*out;
  return out;
}

Vector* MovingMesh::TriangleOwner::getNormal(Vector* out, KUtils::RaycastRecord* rc) {
  const int face = rc->hit.id - mesh.firstFaceId;
  const Vector bary = hitBary(*rc);
  *out = mesh.placement.getNormal(face, bary);
  // The end normal is read at the same face and barycentric coordinates, which is valid because a
  // target exists only when the face counts match.
  if (const StaticTransformedMesh* target = mesh.deformTarget()) {
    const MovingTriangle& triangle = *static_cast<const MovingTriangle*>(rc->hit.primitive);
    *out = lerp(*out, target->getNormal(face, bary), triangleFraction(triangle, rc->time));
  }
  return out;
}

void MovingMesh::TriangleOwner::getSurfaceInfo(KUtils::RaycastRecord* rc, KUtils::IntersectionData* out) {
  // The triangles of this owner are the ray server's moving triangles, stored in edge form.
  const MovingTriangle& triangle = *static_cast<const MovingTriangle*>(rc->hit.primitive);
  const float f = triangleFraction(triangle, rc->time);
  // Element 0 is a corner and elements 1 and 2 are the edges leaving it, so the hit point needs
  // only bary.y and bary.z. For (0.5, 0.25, 0.25) it is the corner plus a quarter of each edge.
  Vector corner[3];
  for (int k = 0; k < 3; k++) corner[k] = lerp(triangle.start[k], triangle.end[k], f);
  const Vector bary = hitBary(*rc);
  Vector normal, gnormal;
  getNormal(&normal, rc);
  getGNormal(&gnormal, rc);
  mesh.fillHitRecord(*rc, rc->hit.primitive, rc->hit.id - mesh.firstFaceId,
                     corner[0] + corner[1] * bary.y + corner[2] * bary.z, normal, gnormal, corner, *out);
}

int MovingMesh::TriangleOwner::getFaceIndex(KUtils::GeometryGenerator* hitPrimitive) {
  // The owner's id lies outside the range reserved for faces, so the subtraction would give no
  // face index for it.
  if (!hitPrimitive || hitPrimitive == this) return -1;
  return hitPrimitive->id - mesh.firstFaceId;
}

void MovingDynamicMesh::init(KRenderInstance* owner, KUtils::SurfaceShader* shader, int index, float time, int tick,
                             const Transform& where, StaticMeshInfo* mesh, MovingRenderMesh* next,
                             MovingRenderMesh* first, KUtils::KeloCore* core, const Transform& third) {
  MovingRenderMesh::init(owner, shader, index, time, tick, where, mesh, next, first, core, third);
  sampleIndex = index;
  KUtils::KeloSequenceData* sequence = coreSequence(core);
  // compile receives a collector but no core, so the manager it needs for building the tree is
  // kept from here.
  threadManager = sequence ? sequence->threadManager : nullptr;
}

void MovingDynamicMesh::compileGeometry(KUtils::KeloCore* core) {
  KUtils::KeloSequenceData* sequence = coreSequence(core);
  if (!sequence || !sequence->rayServer) return;
  // A negative id makes compile take a fresh one, so an id from an earlier frame is not carried
  // over.
  generator.firstId = -1;
  if (!addsStep()) return;
  placement.initThreadRecords(sequence->numThreads);
  // endPlacement points into the next sample, which therefore has to live as long as this step can
  // be intersected. Both it and movingBox are set before the generator is handed over, because the
  // generator answers box queries from movingBox.
  placement.endPlacement = &endPlace();
  movingBox = placement.getDiffBBox(endPlace(), sampleTime, nextSample->sampleTime);
  sequence->rayServer->addMovingGenerator(&generator, nullptr, sequence->rayServer->newId());
  checkTopology(core);
}

int MovingDynamicMesh::faceSmoothingGroup(const KeloContext& context) {
  // The qualified call runs the base class version directly, bypassing any override in shadeData's
  // own type.
  return shadeData.KUtils::DefaultShadeData::getSmoothingGroup(context);
}

int MovingDynamicMesh::faceEdgeVisibility(const KeloContext& context) {
  return shadeData.KUtils::DefaultShadeData::getEdgeVisibility(context);
}

void MovingDynamicMesh::MeshGenerator::splitBox(int code, float value, MovingBox& below, MovingBox& above) {
  cutMovingBox(mesh.movingBox, code, value, below, above);
}

int MovingDynamicMesh::MeshGenerator::compile(KUtils::GeometryCollector* collector, int threadIndex) {
  // The tree is built before the primitive is added, since intersecting the primitive needs it.
  // firstId survives releaseCompiled, so a second compile in the same frame gives the primitive
  // the same id.
  const int bytes = mesh.placement.meshInfo->buildMBTree(mesh.threadManager);
  if (firstId < 0) firstId = collector->newId();
  collector->add(threadIndex, &mesh.primitive, this, firstId);
  return bytes;
}

int MovingDynamicMesh::MeshGenerator::releaseCompiled(KUtils::GeometryCollector* collector, int threadIndex) {
  const int bytes = mesh.placement.meshInfo->releaseMBTree();
  collector->removeOwned(threadIndex, this);
  return bytes;
}

void MovingDynamicMesh::MeshPrimitive::splitBox(int code, float value, MovingBox& below, MovingBox& above) {
  cutMovingBox(mesh.movingBox, code, value, below, above);
}

int MovingDynamicMesh::MeshPrimitive::intersect(KUtils::RaycastRecord* rc) {
  // Only a step with a next sample adds the primitive. A ray at the step's end time belongs to
  // the next step, except at the end of the interval, which no later step covers.
  const float time = rc->time;
  const MovingRenderMesh& next = *mesh.nextSample;
  // With samples at 0, 0.5 and 1, a ray at 0.5 is left to the second step, and a ray at 1 is taken
  // by the second step because its next sample ends the chain.
  const bool inStep = next.nextSample ? time < next.sampleTime : time <= next.sampleTime;
  // Written as a negated comparison so that a NaN time misses too.
  if (!(time >= mesh.sampleTime) || !inStep) return 0;
  if (!mesh.placement.intersectMoving(*rc, id, owner, mesh.stepFraction(time))) return 0;
  // Set only after a hit, so a miss leaves the primitive of an earlier hit in the record.
  rc->hit.primitive = this;
  return 1;
}

Vector* MovingDynamicMesh::MeshPrimitive::getGNormal(Vector* out, KUtils::RaycastRecord*) {
  *out = Vector(0.0f, 0.0f, 0.0f);
  return out;
}

Vector* MovingDynamicMesh::MeshPrimitive::getNormal(Vector* out, KUtils::RaycastRecord* rc) {
  return getGNormal(out, rc);
}

void MovingDynamicMesh::MeshPrimitive::getSurfaceInfo(KUtils::RaycastRecord* rc, KUtils::IntersectionData* out) {
  const int face = rc->hit.faceIndex;
  const Vector bary = hitBary(*rc);
  const float g = mesh.stepFraction(rc->time);
  // After a topology change the step ends with this mesh under the end placement, as the tree
  // that was hit moves it.
  const StaticTransformedMesh* target = mesh.deformTarget();
  const FaceSample a = sampleFace(mesh.placement, *mesh.placement.meshInfo, face, bary);
  const FaceSample b = sampleFace(mesh.endPlace(), target ? *target->meshInfo : *mesh.placement.meshInfo, face, bary);
  Vector corner[3];
  for (int k = 0; k < 3; k++) corner[k] = lerp(a.corner[k], b.corner[k], g);
  // fillHitRecord takes a corner followed by two edges, the form the moving triangles already
  // have, so the blended corners are converted here.
  corner[1] -= corner[0];
  corner[2] -= corner[0];
  mesh.fillHitRecord(*rc, this, face, lerp(a.point, b.point, g), lerp(a.normal, b.normal, g),
                     lerp(a.gnormal, b.gnormal, g), corner, *out);
}
