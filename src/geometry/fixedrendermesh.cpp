/*
 * Places meshes once per frame, hands their geometry to the ray server and answers for the hits.
 * init stores the placement, shader and instance that compileGeometry and the hit answers read
 * later, so it has to run first. The plain kind passes raw triangles on and recovers a face from
 * the hit id; the dynamic kind adds a generator whose compile builds the mesh's tree and puts in a
 * single primitive, so its face comes from the hit record. Both end in fillHitRecord, which gets
 * the face as corner 0 and the two edges from it.
 */
#include "geometry/fixedrendermesh.h"

#include "geometry/corerecords.h"
#include "geometry/krenderinstance.h"
#include "geometry/staticmeshinfo.h"
#include "host/mtl.h"
#include "raycast/statictriangle.h"
#include "sobrane/intersectiondata.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/progresscallback.h"
#include "sobrane/raycaster.h"
#include "sobrane/raycastrecord.h"

using KUtils::Box;
using KUtils::Vector;

// The comparisons can only shrink a side. For a box from 0 to 10 on the axis, value 4 gives 0 to 4
// and 4 to 10; value 12 leaves below whole and gives above a minimum of 12 over a maximum of 10,
// which is an inverted box.
void cutBox(const Box& box, int code, float value, Box& below, Box& above) {
  below = above = box;
  if (code < 0 || code > 2) return;
  if (value < below.pmax[code]) below.pmax[code] = value;
  if (value > above.pmin[code]) above.pmin[code] = value;
}

void FixedRenderMesh::init(const KUtils::Transform& where, StaticMeshInfo& mesh, KUtils::SurfaceShader* shader,
                           KRenderInstance* owner, KUtils::KeloCore*, const KUtils::Transform& second,
                           const KUtils::Transform& third) {
  // A null owner is accepted and places the mesh without a material.
  placement.init(where, mesh, second, owner ? owner->mtl : nullptr, third);
  surfaceShader = shader;
  instance = owner;
}

void FixedRenderMesh::sampleDisplacementMap(int, KUtils::KeloCore*) {}

void FixedRenderMesh::compileDisplacementMap(int, KUtils::KeloCore*) {}

void FixedRenderMesh::frameEnd() {}

void FixedMesh::compileGeometry(KUtils::KeloCore* core) {
  KUtils::KeloSequenceData* sequence = coreSequence(core);
  if (!sequence || !sequence->rayServer) return;
  triangles.owner = nullptr;
  // The id is taken before the visibility test, so an invisible instance uses one up too.
  triangles.id = sequence->rayServer->newId();
  if (instance && instance->visibility != 0.0f) placement.compileGeometry(core, &triangles);
}

Vector* FixedMesh::TriangleOwner::getGNormal(Vector* out, KUtils::RaycastRecord* rc) {
  rc->hit.primitive->getGNormal(out, rc);
  // Mirroring reverses the winding of the placed corners, so a normal taken from them points to
  // the other side.
  if (mesh.placement.mirrored) *out = -*out;
  return out;
}

Vector* FixedMesh::TriangleOwner::getNormal(Vector* out, KUtils::RaycastRecord* rc) {
  // Triangle ids run on from the placement's first face id: with a first id of 500, hit id 507 is
  // face 7.
  const int face = rc->hit.id - mesh.placement.firstFaceId;
  *out = mesh.placement.meshInfo->getNormal(face, hitBary(*rc)) * mesh.placement.normalMatrix;
  return out;
}

void FixedMesh::TriangleOwner::getSurfaceInfo(KUtils::RaycastRecord* rc, KUtils::IntersectionData* out) {
  // The triangles of this owner are the ray server's static triangles.
  const StaticTriangle* triangle = static_cast<const StaticTriangle*>(rc->hit.primitive);
  const Vector bary = hitBary(*rc);
  const Vector edgeForm[3] = {triangle->p[0], triangle->edge(1), triangle->edge(2)};
  // The weight of corner 0 is implied: weights (0.5, 0.25, 0.25) move a quarter along both edges,
  // which leaves corner 0 its half.
  const Vector point = edgeForm[0] + edgeForm[1] * bary.y + edgeForm[2] * bary.z;
  Vector normal, gnormal;
  getNormal(&normal, rc);
  getGNormal(&gnormal, rc);
  mesh.fillHitRecord(*rc, rc->hit.primitive, rc->hit.id - mesh.placement.firstFaceId, point, normal, gnormal,
                     edgeForm, *out);
}

int FixedMesh::TriangleOwner::getFaceIndex(KUtils::GeometryGenerator* hitPrimitive) {
  if (!hitPrimitive || hitPrimitive == this) return -1;
  return hitPrimitive->id - mesh.placement.firstFaceId;
}

void FixedDynamicMesh::init(const KUtils::Transform& where, StaticMeshInfo& mesh, KUtils::SurfaceShader* shader,
                            KRenderInstance* owner, KUtils::KeloCore* core, const KUtils::Transform& second,
                            const KUtils::Transform& third) {
  FixedRenderMesh::init(where, mesh, shader, owner, core, second, third);
  // The box comes from the placement, so the base init above has to have filled it.
  worldBox = placement.getBBox();
  KUtils::KeloSequenceData* sequence = coreSequence(core);
  threadManager = sequence ? sequence->threadManager : nullptr;
  if (KUtils::ProgressCallback* log = coreProgress(core))
    log->logMessage(0, 30000, "Bounding box for \"%s\" is [%g,%g,%g]-[%g,%g,%g]\n", owner ? owner->name : "",
                    worldBox.pmin.x, worldBox.pmin.y, worldBox.pmin.z, worldBox.pmax.x, worldBox.pmax.y,
                    worldBox.pmax.z);
}

void FixedDynamicMesh::compileGeometry(KUtils::KeloCore* core) {
  KUtils::KeloSequenceData* sequence = coreSequence(core);
  if (!sequence || !sequence->rayServer) return;
  placement.initThreadRecords(sequence->numThreads);
  // Makes the next compile take a fresh id instead of reusing the one from the frame before.
  generator.firstId = -1;
  if (!instance || instance->visibility == 0.0f || worldBox.isEmpty()) return;
  sequence->rayServer->addStaticGenerator(&generator, nullptr, sequence->rayServer->newId());
}

void FixedDynamicMesh::MeshGenerator::splitBox(int code, float value, Box& below, Box& above) {
  cutBox(mesh.worldBox, code, value, below, above);
}

int FixedDynamicMesh::MeshGenerator::compile(KUtils::GeometryCollector* collector, int threadIndex) {
  // The tree has to stand before the primitive is added, because the primitive's intersect goes
  // through it.
  const int bytes = mesh.placement.meshInfo->buildSDTree(mesh.threadManager);
  // A compile repeated after a release within the same frame keeps the id it already has.
  if (firstId < 0) firstId = collector->newId();
  collector->add(threadIndex, &mesh.primitive, this, firstId);
  return bytes;
}

int FixedDynamicMesh::MeshGenerator::releaseCompiled(KUtils::GeometryCollector* collector, int threadIndex) {
  const int bytes = mesh.placement.meshInfo->releaseSDTree();
  collector->removeOwned(threadIndex, this);
  return bytes;
}

void FixedDynamicMesh::MeshPrimitive::splitBox(int code, float value, Box& below, Box& above) {
  cutBox(mesh.worldBox, code, value, below, above);
}

int FixedDynamicMesh::MeshPrimitive::intersect(KUtils::RaycastRecord* rc) {
  if (!mesh.placement.intersect(*rc, id, owner)) return 0;
  rc->hit.primitive = this;
  return 1;
}

Vector* FixedDynamicMesh::MeshPrimitive::getGNormal(Vector* out, KUtils::RaycastRecord*) {
  *out = Vector(0.0f, 0.0f, 0.0f);
  return out;
}

Vector* FixedDynamicMesh::MeshPrimitive::getNormal(Vector* out, KUtils::RaycastRecord* rc) { return getGNormal(out, rc); }

void FixedDynamicMesh::MeshPrimitive::getSurfaceInfo(KUtils::RaycastRecord* rc, KUtils::IntersectionData* out) {
  const StaticTransformedMesh& placed = mesh.placement;
  // The primitive has one id for the whole mesh, so the id cannot name the face as it does for the
  // plain kind.
  const int face = rc->hit.faceIndex;
  const Vector bary = hitBary(*rc);
  Vector corner[3];
  for (int k = 0; k < 3; k++) corner[k] = placed.getVertex(placed.meshInfo->getFaceVertIndex(face, k));
  // Turns corners 1 and 2 into edges; corner 0 stays a position because both subtractions need it.
  corner[1] -= corner[0];
  corner[2] -= corner[0];
  mesh.fillHitRecord(*rc, this, face, placed.getPoint(face, bary), placed.getNormal(face, bary),
                     placed.getGNormal(face), corner, *out);
}
