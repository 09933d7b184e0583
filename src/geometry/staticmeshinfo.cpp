/*
 * Fetches the mesh that a scene node renders with at a given time and hands its triangles to the
 * ray server and to the ray-casting trees. The node update releases the old mesh, samples later
 * vertices when a velocity channel is rendered, takes or assembles the new mesh, rebuilds the
 * normals and marks the lazily built data as out of date. Point, texture and flag queries then
 * read the held mesh directly, so they need an update that left one. The static and motion-blur
 * trees are built on first use and shared through reference counts. The flag kept beside the mesh
 * pointer decides whether replacing the mesh deletes it.
 */
#include "geometry/staticmeshinfo.h"

#include "driver/kelo.h"
#include "foundation/parallelranges.h"
#include "foundation/debugoutput.h"
#include "geometry/corerecords.h"
#include "geometry/particleflowresolver.h"
#include "geometry/particlemesh.h"
#include "geometry/rendermeshview.h"
#include "host/inode.h"
#include "host/object.h"
#include "raycast/meshmbtree.h"
#include "raycast/meshsdtree.h"
#include "sobrane/progresscallback.h"
#include "sobrane/raycaster.h"

#include <algorithm>
#include <new>
#include <vector>

using KUtils::Box;
using KUtils::KeloCore;
using KUtils::Vector;

namespace {

// Vertices 8 ticks apart give the velocity.
constexpr int kVelocityTicks = 8;

// Vertices per piece at least when threads share the box of a mesh or place its vertices.
constexpr int kMinPieceVertices = 50000;

// The pieces that count vertices split into for threads, or 1 without them.
int vertexPieces(KUtils::ThreadManager* threads, int count) {
  return threads ? pieceCount(count, kMinPieceVertices) : 1;
}

// Objects that hand out render meshes: geometry and shapes.
bool givesRenderMesh(Object* obj) {
  SClass_ID kind = obj->SuperClassID();
  return kind == GEOMOBJECT_CLASS_ID || kind == SHAPE_CLASS_ID;
}

Vector toVector(const Point3& p) { return Vector(p.x, p.y, p.z); }

// Swapping with an empty temporary gives the storage back at once; clear() on a vector would keep
// its capacity.
template <class Array>
void freeArray(Array& array) {
  Array().swap(array);
}

// The face-map corners: the unit square's lower and upper triangle.
constexpr Vector kFaceMapLower[3] = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}};
// In both triangles entries 2 and 0 are the ends of the square's diagonal and entry 1 is the
// corner off it; getFaceMapCoords relies on this order.
constexpr Vector kFaceMapUpper[3] = {{1.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};

// The mesh's faces over its vertices already placed by the transform, as the ray server takes
// them: each vertex is transformed once rather than once per face that uses it.
class PlacedFaces final : public KUtils::TriangleSource {
public:
  // Keeps both pointers without copying, so the face array and the placed vertices must outlive
  // the object.
  PlacedFaces(const Face* faces, const Vector* placed) : faces(faces), placed(placed) {}

  // A hidden face keeps its id; it only adds no triangle.
  bool corners(int i, float out[9]) const override {
    const Face& face = faces[i];
    if (face.flags & FACE_HIDDEN) return false;
    for (int k = 0; k < 3; k++) {
      const Vector& p = placed[face.v[k]];
      out[3 * k] = p.x;
      out[3 * k + 1] = p.y;
      out[3 * k + 2] = p.z;
    }
    return true;
  }

private:
  const Face* faces;
  const Vector* placed;
};

}  // namespace

// A null core, or one whose cast to the driver fails, counts as rendering no velocity; either of
// the two channels is enough.
bool rendersVelocity(KeloCore* core) {
  const Kelo* driver = core ? dynamic_cast<const Kelo*>(static_cast<KUtils::KeloRenderer*>(core)) : nullptr;
  return driver && (driver->getRenderChannelIndex(9199) >= 0 || driver->getRenderChannelIndex(113) >= 0);
}

StaticMeshInfo::StaticMeshInfo() = default;

StaticMeshInfo::~StaticMeshInfo() { freeMem(); }

// freeMem leaves the node, the next sample and the sample time alone, so they are reset here.
int StaticMeshInfo::init() {
  freeMem();
  node = nullptr;
  nextSample = nullptr;
  sampleTime = 0.0f;
  return 1;
}

void StaticMeshInfo::freeMem() {
  setMesh(nullptr, 0);
  freeArray(velocityVerts);
  freeArray(particleVelocity);
  freeArray(normals);
  freeArray(faceNormalIndex);
  lock.enter();
  freeArray(faceNeighbour);
  freeArray(faceNeighbourEdge);
  for (BumpVectorSlot& slot : bumpSlots) slot.clear();
  freeArray(vertexNormals);
  connectivityBuilt.store(0, std::memory_order_relaxed);
  lock.leave();
  freeTrees();
  sdTreeRefs = 0;
  mbTreeRefs = 0;
}

// Deletes the previous mesh only when it was owned. held must not be the mesh already owned, since
// that one is deleted before the pointer is stored.
void StaticMeshInfo::setMesh(Mesh* held, int owned) {
  if (mesh && ownMesh) delete mesh;
  mesh = held;
  ownMesh = owned;
}

// Clearing the flag is what invalidates the adjacency and vertex normals; their arrays keep their
// storage until they are rebuilt or freeMem runs.
void StaticMeshInfo::clearLazyData() {
  for (BumpVectorSlot& slot : bumpSlots) slot.clear();
  connectivityBuilt.store(0, std::memory_order_relaxed);
}

void StaticMeshInfo::freeTrees() {
  delete sdTree;
  sdTree = nullptr;
  delete mbTree;
  mbTree = nullptr;
}

void StaticMeshInfo::update(INode* updated, Object* obj, int t, KeloCore* core, int copyMesh) {
  // The old mesh goes first, so every early return and every failed render-mesh call below leaves
  // the object without one.
  setMesh(nullptr, 0);
  node = updated;
  if (!updated || !obj || !givesRenderMesh(obj)) return;
  RenderMeshView view(core);
  if (rendersVelocity(core)) {
    takeVelocityVerts(updated, t, view);
    // Evaluating the node at the later time replaced the state that obj came from.
    obj = updated->EvalWorldState(t).obj;
  }

  KUtils::ProgressCallback* log = coreProgress(core);
  freeArray(particleVelocity);
  // A particle-flow system renders from its particles, not from its own render mesh.
  IParticleSystem* particles = ParticleFlowResolver::particleSystem(updated);
  if (particles || (obj && givesRenderMesh(obj))) {
    // Set by GetRenderMesh when the caller has to delete the returned mesh. An assembled particle
    // mesh is owned whatever this says.
    BOOL needDelete = FALSE;
    try {
      Mesh* rendered = particles ? assembleParticleMesh(*particles, updated, t, core, particleVelocity)
                                 : static_cast<GeomObject*>(obj)->GetRenderMesh(t, updated, view, needDelete);
      setMesh(rendered, rendered && (particles || needDelete) ? 1 : 0);
    } catch (const std::bad_alloc&) {
      // The assembly may have filled part of the displacements before it threw, and without a mesh
      // they would match no vertices.
      freeArray(particleVelocity);
      if (log) log->reportException(1, "Memory allocation failure");
    } catch (...) {
      freeArray(particleVelocity);
      if (log) {
        char text[512];
        boundedPrintf(text, sizeof(text),
                      particles ? "Assembling the particles of node \"%s\" at time %i"
                                : "Calling GetRenderMesh() for node \"%s\" at time %i",
                      updated->GetName(), t);
        log->reportException(1, text);
      }
    }
  }
  // The copy is complete before setMesh replaces the pointer, and the borrowed original is left to
  // the host. A mesh that is already owned needs no copy.
  if (mesh && copyMesh && !ownMesh) setMesh(new Mesh(*mesh), 1);
  KUtils::KeloSequenceData* sequence = coreSequence(core);
  if (mesh) buildNormals(log, sequence ? sequence->threadManager : nullptr);
  sdTreeRefs = 0;
  clearLazyData();
}

// Evaluates the node 8 ticks on, so an update at tick 160 samples tick 168. This changes the
// node's evaluated state, which is why the caller evaluates it again at t.
void StaticMeshInfo::takeVelocityVerts(INode* updated, int t, View& view) {
  Object* later = updated->EvalWorldState(t + kVelocityTicks).obj;
  if (!later || !givesRenderMesh(later)) return;
  BOOL needDelete = FALSE;
  Mesh* rendered = static_cast<GeomObject*>(later)->GetRenderMesh(t + kVelocityTicks, updated, view, needDelete);
  if (!rendered) return;
  // The vertices are copied because the mesh may be deleted on the next line or belong to the
  // host.
  velocityVerts.assign(rendered->verts, rendered->verts + rendered->numVerts);
  if (needDelete) delete rendered;
}

void StaticMeshInfo::update(Mesh& adopted) {
  setMesh(&adopted, 0);
  buildNormals(nullptr);
  sdTreeRefs = 0;
  clearLazyData();
}

Vector StaticMeshInfo::getVertex(int i) const { return toVector(mesh->verts[i]); }

Vector StaticMeshInfo::getPoint(int face, const Vector& bary) const {
  const DWORD* v = mesh->faces[face].v;
  const Point3* verts = mesh->verts;
  return toVector(verts[v[0]]) * bary.x + toVector(verts[v[1]]) * bary.y + toVector(verts[v[2]]) * bary.z;
}

// The velocity vertices lie 8 ticks after the update time. With 100 of them for a mesh of 120
// vertices the current position is returned, so the point appears to stand still; surplus vertices
// are ignored.
Vector StaticMeshInfo::getPrevPoint(int face, const Vector& bary) const {
  // Velocity vertices that miss some of the mesh's vertices belong to another topology.
  if (velocityVerts.empty() || static_cast<int>(velocityVerts.size()) < mesh->numVerts) return getPoint(face, bary);
  const DWORD* v = mesh->faces[face].v;
  return toVector(velocityVerts[v[0]]) * bary.x + toVector(velocityVerts[v[1]]) * bary.y +
         toVector(velocityVerts[v[2]]) * bary.z;
}

int StaticMeshInfo::getFaceVertIndex(int face, int corner) const {
  return static_cast<int>(mesh->faces[face].v[corner]);
}

// One bit per edge, edge 0-1 lowest: 5 means that edges 0-1 and 2-0 are visible and 1-2 is hidden.
int StaticMeshInfo::getEdgeVisibility(int face) const { return static_cast<int>(mesh->faces[face].flags & EDGE_ALL); }

int StaticMeshInfo::getFaceSmoothingGroup(int face) const { return static_cast<int>(mesh->faces[face].smGroup); }

int StaticMeshInfo::getFaceMapCoords(Vector uvw[3], int face) const {
  // The square's diagonal runs along the face's first hidden edge.
  const Face& f = mesh->faces[face];
  // Edge b is the first hidden one; a face with all edges visible is treated as if edge 2 were
  // hidden.
  int b = !(f.flags & EDGE_A) ? 0 : !(f.flags & EDGE_B) ? 1 : 2;
  // Compares the vertex opposite edge b with the one at corner b to choose the triangle. For
  // vertices 0, 1, 2 with edge 0 hidden, b is 0 and 2 < 0 fails, so the upper triangle is used.
  const Vector* corners = f.v[(b + 2) % 3] < f.v[b] ? kFaceMapLower : kFaceMapUpper;
  // Rotates the entries so that corners b and b + 1 land on the diagonal's ends. In the same
  // example corner 0 gets (0, 0), corner 1 gets (1, 1) and corner 2 gets (0, 1).
  for (int k = 0; k < 3; k++) uvw[k] = corners[(k + 2 - b) % 3];
  return 1;
}

Vector StaticMeshInfo::getSmoothUVWcoords(int face, const Vector& bary, int channel) const {
  Vector uvw[3];
  if (!getTexCoords(uvw, channel, face, 0)) return Vector(0.0f, 0.0f, 0.0f);
  return uvw[0] * bary.x + uvw[1] * bary.y + uvw[2] * bary.z;
}

Box StaticMeshInfo::getBBox(KUtils::ThreadManager* threads) const {
  Box box;
  if (!mesh || !mesh->verts) return box;
  const Point3* verts = mesh->verts;
  auto grow = [verts](Box& part, int begin, int end) {
    for (int i = begin; i < end; i++) part += toVector(verts[i]);
  };
  const int pieces = vertexPieces(threads, mesh->numVerts);
  if (pieces == 1) {
    grow(box, 0, mesh->numVerts);
    return box;
  }
  // Each piece's box, grown into the whole in piece order: of equal coordinates the first met
  // stays, as in one walk.
  std::vector<Box> pieceBoxes(static_cast<size_t>(pieces));
  // Each piece grows a local box and writes only its own slot, so the workers need no lock.
  runNumberedPieces(threads, mesh->numVerts, pieces, [&](int piece, int begin, int end) {
    Box part;
    grow(part, begin, end);
    pieceBoxes[static_cast<size_t>(piece)] = part;
  });
  for (const Box& part : pieceBoxes) box += part;
  return box;
}

int StaticMeshInfo::compileGeometry(const KUtils::Transform& tm, KeloCore* core, KUtils::GeometryGenerator* owner) {
  KUtils::KeloSequenceData* sequence = coreSequence(core);
  KUtils::ProgressCallback* log = sequence->progress;
  if (!mesh) {
    if (log) log->warning("NULL mesh in StaticMeshInfo::compileGeometry()\n");
    return -1;
  }
  // A mesh without faces passes these checks: it reserves no ids, adds no triangles and still
  // returns first.
  if (mesh->numFaces && !mesh->faces) {
    if (log)
      log->error("Mesh has no face array, but has non-zero number of faces in StaticMeshInfo::compileGeometry()\n");
    return -1;
  }
  if (mesh->numFaces && !mesh->verts) {
    if (log)
      log->error("Mesh has no vertex array, but has non-zero number of faces in StaticMeshInfo::compileGeometry()\n");
    return -1;
  }
  KUtils::RayServerInterface* server = sequence->rayServer;
  // Ids are reserved for hidden faces too, so an id minus first is the face index: with first
  // 1000, face 7 has id 1007.
  int first = server->reserveIds(mesh->numFaces);
  KUtils::ThreadManager* threads = sequence->threadManager;
  // Without faces the vertex array may be missing.
  const int numVerts = mesh->numFaces > 0 ? std::max(mesh->numVerts, 0) : 0;
  HugePageArray<Vector> placed;
  placed.resize(static_cast<size_t>(numVerts));
  const Point3* verts = mesh->verts;
  runNumberedPieces(threads, numVerts, vertexPieces(threads, numVerts), [&](int, int begin, int end) {
    for (int i = begin; i < end; i++) placed[i] = tm.transformPoint(toVector(verts[i]));
  });
  // The triangle source is a temporary over the local vertex array, so both exist only for the
  // duration of this call.
  server->addStaticTriangles(owner, first, mesh->numFaces, PlacedFaces(mesh->faces, placed.data()), threads);
  return first;
}

// Every call counts as a use, but only the one that builds reports bytes. Two builds followed by
// two releases return the size, 0, 0 and the size, so a caller's running memory total balances.
int StaticMeshInfo::buildSDTree(KUtils::ThreadManager* threads) {
  sdTreeRefs++;
  if (sdTree) return 0;
  sdTree = new MeshSDTree(mesh);
  sdTree->collectFaces();
  sdTree->multithreaded = 1;
  sdTree->build(nullptr, threads);
  return sdTree->memoryUsage();
}

int StaticMeshInfo::releaseSDTree() {
  if (sdTreeRefs > 0) sdTreeRefs--;
  if (sdTreeRefs > 0 || !sdTree) return 0;
  // The size has to be read before the tree is deleted.
  int bytes = sdTree->memoryUsage();
  delete sdTree;
  sdTree = nullptr;
  return bytes;
}

// nextSample decides which tree and which count are used, so it must not change between null and
// non-null from a build to its matching release; otherwise the release would lower the other
// count.
int StaticMeshInfo::buildMBTree(KUtils::ThreadManager* threads) {
  if (!nextSample) return buildSDTree(threads);
  mbTreeRefs++;
  if (mbTree) return 0;
  mbTree = new MeshMBTree(mesh, nextSample->mesh);
  mbTree->collectFaces();
  mbTree->multithreaded = 1;
  mbTree->build(threads);
  return mbTree->memoryUsage();
}

int StaticMeshInfo::releaseMBTree() {
  if (!nextSample) return releaseSDTree();
  if (mbTreeRefs > 0) mbTreeRefs--;
  if (mbTreeRefs > 0 || !mbTree) return 0;
  int bytes = mbTree->memoryUsage();
  delete mbTree;
  mbTree = nullptr;
  return bytes;
}
