// The render-time copy of one node's mesh at one time: the host mesh that the node's object
// returns for rendering, the normals, adjacency and bump vectors derived from it (meshnormals.cpp),
// and the reference-counted trees that render instances share over it: the static tree, and the
// motion-blur tree towards the next geometry sample.
//
// Updates, init, freeMem, compileGeometry and the tree builds run on the thread that drives the
// frame and never overlap another operation on the object. The queries only read and may run on
// any number of render threads; the lazy builds (adjacency, bump vectors) take lock, so threads
// that ask at once build once and all see the finished arrays. Face and vertex indices are not
// checked: a face must exist.
#pragma once

#include <atomic>
#include <cstring>
#include <vector>

#include "foundation/criticalsection.h"
#include "foundation/hugepagearray.h"
#include "foundation/quilmarexport.h"
#include "geometry/meshnormals.h"
#include "host/mesh.h"
#include "sobrane/box.h"
#include "sobrane/transform.h"
#include "sobrane/vector.h"

class INode;
class MeshMBTree;
class MeshSDTree;
class Object;
class View;

namespace KUtils {
class GeometryGenerator;
class KeloCore;
class ProgressCallback;
class ThreadManager;
}  // namespace KUtils

class QUILMAR_EXPORT StaticMeshInfo {
public:
  int sdTreeRefs = 0;                  // holders of sdTree
  int mbTreeRefs = 0;                  // holders of mbTree
  MeshSDTree* sdTree = nullptr;        // the static tree over the faces, or null
  MeshMBTree* mbTree = nullptr;        // the motion-blur tree towards nextSample, or null
  CriticalSection lock;                // the lazily built data; blocking enter only
  std::atomic<int> connectivityBuilt{0};  // adjacency and vertexNormals valid; release on set
  BumpVectorSlot bumpSlots[MAX_MESHMAPS];  // one per map channel
  Mesh* mesh = nullptr;                // the current mesh, or null
  int ownMesh = 0;                     // mesh is deleted with this object
  INode* node = nullptr;               // the node of the last node update
  // The next geometry sample of a multi-sample object, or null; not owned, kept across updates.
  StaticMeshInfo* nextSample = nullptr;
  // This sample's place in the shutter interval: 0 for the first, i / (n - 1) for sample i of n.
  float sampleTime = 0.0f;
  // The mesh's vertices 8 ticks after the update time, kept only when the core renders a
  // velocity channel.
  std::vector<Point3> velocityVerts;
  // Per vertex of a particle mesh under motion blur, its displacement over the shutter interval
  // in object space; empty otherwise.
  std::vector<KUtils::Vector> particleVelocity;
  // Smoothed vertex normals and three indices into them per face, corner by corner.
  UnfilledVector<KUtils::Vector> normals;
  UnfilledVector<int> faceNormalIndex;
  // Entry 3 * face + edge: the face across the edge and its own index for that edge, -1 where
  // there is none. Edge e joins corner e to corner (e + 1) mod 3.
  std::vector<int> faceNeighbour;
  std::vector<int> faceNeighbourEdge;
  // Per mesh vertex, the normalised sum of the geometric normals of its faces, smoothing groups
  // ignored (left as it is at length 1e-12 or less).
  std::vector<KUtils::Vector> vertexNormals;

  // Empty.
  StaticMeshInfo();
  // freeMem.
  ~StaticMeshInfo();
  StaticMeshInfo(const StaticMeshInfo&) = delete;
  StaticMeshInfo& operator=(const StaticMeshInfo&) = delete;

  // Frees what the object holds as freeMem does (an owned mesh is deleted, a borrowed one left to
  // the host) and empties every field, nextSample included. Returns 1.
  int init();
  // Deletes an owned mesh and forgets a borrowed one; frees the velocity vertices, normals,
  // lazily built data and both trees whatever their use counts, which become 0.
  void freeMem();

  // Takes node's render mesh at time t (ticks) from obj, the node's evaluated object; core may
  // be null (no log, no velocity vertices, the default view). Null node or obj, or an object
  // that is neither geometry nor shape, leave no mesh and the lazily built data as they were.
  // copyMesh makes a borrowed mesh an owned copy. A failing render-mesh call is reported
  // through the core's log and leaves no mesh.
  void update(INode* node, Object* obj, int t, KUtils::KeloCore* core, int copyMesh);
  // Adopts mesh without owning it and builds its normals without a log.
  void update(Mesh& mesh);

  // Vertex i.
  KUtils::Vector getVertex(int i) const;
  // b0 P0 + b1 P1 + b2 P2 of the face's vertices.
  KUtils::Vector getPoint(int face, const KUtils::Vector& bary) const;
  // getPoint over the velocity vertices when they cover every vertex of the mesh, else over the
  // current vertices.
  KUtils::Vector getPrevPoint(int face, const KUtils::Vector& bary) const;
  int getFaceVertIndex(int face, int corner) const;
  // The high 16 bits of the face's flags.
  int getFaceMtlID(int face) const { return static_cast<int>(mesh->faces[face].flags >> 16); }
  // The face's flags AND 7: the visibility of edges 0-1, 1-2 and 2-0.
  int getEdgeVisibility(int face) const;
  int getFaceSmoothingGroup(int face) const;
  // The face's texture coordinates of channel: the fixed face-map corners when faceMapped is
  // non-zero, else the channel's map, else for channel 0 the default texture vertices. 0 with uvw
  // untouched when there are none; else 1.
  // Inline: every texture lookup of a hit runs it.
  int getTexCoords(KUtils::Vector uvw[3], int channel, int face, int faceMapped) const {
    if (faceMapped) return getFaceMapCoords(uvw, face);
    const TVFace* mapFaces;
    const UVVert* mapVerts;
    if (!mapSource(channel, mapFaces, mapVerts)) return 0;
    // Copied whole, corner by corner: the readers load a corner at once, and a load that spans
    // two stores waits for both to reach the cache.
    static_assert(sizeof(KUtils::Vector) == sizeof(UVVert));
    const DWORD* corner = mapFaces[face].t;
    for (int k = 0; k < 3; k++) std::memcpy(&uvw[k], &mapVerts[corner[k]], sizeof(KUtils::Vector));
    return 1;
  }
  // b0 T0 + b1 T1 + b2 T2 of the face's coordinates in channel (no face mapping); zero without.
  KUtils::Vector getSmoothUVWcoords(int face, const KUtils::Vector& bary, int channel) const;
  // The box of all vertices; empty without a mesh or vertex array. threads, when given, shares
  // the walk over a large mesh's vertices among its workers; the box is the same either way.
  KUtils::Box getBBox(KUtils::ThreadManager* threads = nullptr) const;
  // Reserves one id of the core's ray server per face and adds every face that is not hidden as
  // a static triangle transformed by tm, owned by owner, with id first + face index. Returns
  // first, or -1 with a logged message without a mesh or with face or vertex arrays missing.
  // core must be given.
  int compileGeometry(const KUtils::Transform& tm, KUtils::KeloCore* core, KUtils::GeometryGenerator* owner);

  // (Re)builds normals and faceNormalIndex from the host's specified normals, else its render
  // normals, else from the faces; log, when given, receives the crash marker and the report of
  // a failing host normal build, after which the mesh has no normals. threads, when given, shares
  // the work of a large mesh among its workers; the normals are the same either way.
  void buildNormals(KUtils::ProgressCallback* log, KUtils::ThreadManager* threads = nullptr);
  // b0 N0 + b1 N1 + b2 N2 of the face's corner normals, not renormalised.
  KUtils::Vector getNormal(int face, const KUtils::Vector& bary) const;
  // The corner normal.
  KUtils::Vector getVertexNormal(int face, int corner) const;
  Point3 GetFaceVertNormal(int face, int corner) const;
  // (P1 - P0) x (P2 - P0) of the face's vertices: twice its area along its normal.
  KUtils::Vector getGNormal(int face) const;
  Point3 GetFaceNormal(int face) const;
  // Builds the adjacency and vertexNormals once per mesh; threads as for buildNormals.
  void buildConnectivityInfo(KUtils::ThreadManager* threads = nullptr);
  // With smooth non-zero the adjacency is built and the result is vertexNormals of the corner's
  // vertex; with smooth 0 (or no vertexNormals) the corner normal.
  KUtils::Vector getDisplacementNormal(int face, int corner, int smooth);
  // b0 D0 + b1 D1 + b2 D2 of the three corner results, not renormalised.
  KUtils::Vector getDisplacementNormal(int face, const KUtils::Vector& bary, int smooth);
  // Builds the bump vectors of channel (0 to 99) once; 1 when the channel has them, 0 when it
  // has no map data (on every call).
  int buildBumpVectors(int channel);
  // bases[0] and bases[1]: the weighted u and v vectors of the face's map vertices in channel,
  // zero when it has none; bases[2] zero. Builds the channel's vectors on first use.
  void getSmoothUVWBases(int channel, int face, const KUtils::Vector& bary, KUtils::Vector bases[3]);
  // The same for one corner's map vertex.
  void getSmoothUVWBases(int channel, int face, int corner, KUtils::Vector bases[3]);

  // Adds a use of the static tree, building it over the visible, non-degenerate faces when there
  // is none. Returns the bytes of its stores when it built, else 0. Calls for one mesh must not
  // overlap.
  int buildSDTree(KUtils::ThreadManager* threads);
  // Drops a use; the last one frees the tree and returns the bytes of its stores. 0 while uses
  // remain or without a tree. A release without a use leaves the count at 0.
  int releaseSDTree();
  // Adds a use of the motion-blur tree towards nextSample, building it over the faces that are
  // visible and not degenerate in both samples when there is none; faces stand still when the
  // next mesh's vertex or face count differs. Returns the bytes of its stores when it built, else
  // 0. Without nextSample it is buildSDTree. Calls for one mesh must not overlap.
  int buildMBTree(KUtils::ThreadManager* threads);
  // Drops a use as releaseSDTree does for the motion-blur tree; without nextSample it is
  // releaseSDTree.
  int releaseMBTree();

private:
  void setMesh(Mesh* held, int owned);
  void clearLazyData();
  void freeTrees();
  void takeVelocityVerts(INode* node, int t, View& view);
  // The map faces and vertices of channel, or the default texture faces and vertices for an
  // unsupported channel 0; false when there are none.
  bool mapSource(int channel, const TVFace*& mapFaces, const UVVert*& mapVerts) const {
    const TVFace* faces = mesh->mapFaces(channel);  // null for an unsupported channel
    const UVVert* verts = mesh->mapVerts(channel);
    if (channel == 0 && !mesh->mapSupport(0)) {
      faces = mesh->tvFace;
      verts = mesh->tVerts;
    }
    mapFaces = faces;
    mapVerts = verts;
    return faces && verts;
  }
  // The fixed face-map corners of the face.
  int getFaceMapCoords(KUtils::Vector uvw[3], int face) const;
};

// The driver's frame has a screen-velocity channel, in two (9199) or three (113) components; a
// core that is not the driver renders none. Velocity vertices and transforms exist only then.
bool rendersVelocity(KUtils::KeloCore* core);
