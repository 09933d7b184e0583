// A StaticMeshInfo placed in the world for one render mesh: the object-to-world placement with its
// inverse and normal matrix, a transform for the velocity vertices, an auxiliary space, and the
// face-mapping bits of the node's material. It answers world-space points, normals, texture
// coordinates, tangent bases and velocities of a hit, the bounding boxes of the mesh (static,
// displaced along the normals, moving between two placements), and intersects rays in object
// space through the mesh's static tree, or at a time through its motion-blur tree.
//
// init and compileGeometry run on the thread that drives the frame; everything else only reads
// and runs on render threads at once (the smooth normals may build the mesh's adjacency, under
// the mesh's lock). A singular placement hits no ray and has empty boxes.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/quilmarexport.h"
#include "geometry/staticmeshinfo.h"
#include "sobrane/box.h"
#include "sobrane/matrix.h"
#include "sobrane/movingbox.h"
#include "sobrane/transform.h"
#include "sobrane/vector.h"

class MtlBase;

namespace KUtils {
class GeometryGenerator;
class KeloCore;
struct RaycastRecord;
}  // namespace KUtils

// A render thread's scratch record for the render meshes that use this placement; the words after
// the first two are theirs.
struct MeshThreadRecord {
  int32_t first = 0;
  int32_t second = -1;
};

class QUILMAR_EXPORT StaticTransformedMesh {
public:
  int firstFaceId = 0;                    // the first face id of the last compileGeometry
  StaticMeshInfo* meshInfo = nullptr;     // not owned
  // The placement of the next geometry sample, set by the moving render meshes; not owned.
  const StaticTransformedMesh* endPlacement = nullptr;
  int faceMapped = 0;                     // the material asks for face mapping on all faces
  // Per material id, bit id mod 8 of byte id / 8: its sub-material asks for face mapping.
  std::vector<unsigned char> faceMapBits;
  int faceMapCount = 0;                   // ids covered by faceMapBits; 0: faceMapped decides
  KUtils::Transform placement{1};         // object to world
  KUtils::Transform inversePlacement{1};
  KUtils::Transform secondTransform{1};   // object to world of the mesh's velocity vertices
  KUtils::Transform auxTransform{1};      // world to the auxiliary space
  // The cofactors of the placement's 3x3 part, negated when mirrored: turns object normals into
  // world normals that keep their side.
  KUtils::Matrix normalMatrix{1};
  int mirrored = 0;                       // the placement's determinant is negative (or not a number)
  int singular = 0;                       // the placement has no finite inverse
  // One per render thread of the sequence, made by initThreadRecords; none before.
  std::vector<MeshThreadRecord> threadRecords;

  StaticTransformedMesh();
  ~StaticTransformedMesh();

  // Places mesh by placement; second places its velocity vertices, third defines the auxiliary
  // space (auxTransform = inversePlacement followed by third). Reads the face-mapping bits of mtl
  // (none without a material). Called every frame before any query.
  void init(const KUtils::Transform& placement, StaticMeshInfo& mesh, const KUtils::Transform& second,
            MtlBase* mtl, const KUtils::Transform& third);
  // Gives up the thread records and makes n, each starting as (0, -1).
  void initThreadRecords(int n);
  // The mesh's faces into the core's ray server under the placement; keeps the first id.
  void compileGeometry(KUtils::KeloCore* core, KUtils::GeometryGenerator* owner);

  // The box of the placed corners of the mesh's box; empty when the mesh's box is.
  KUtils::Box getBBox() const;
  // The box of every corner moved along its unit world normal by low and by high; corners whose
  // world normal is 1e-8 long or shorter add nothing.
  KUtils::Box getNormalBBox(float low, float high) const;
  // The vertices moving linearly from this placement at t0 to end's at t1. A vertex pairs with
  // end's vertex of the same index when both meshes have the same vertex and face counts, else
  // with its own vertex under end's placement. t1 = t0 gives zero velocities.
  KUtils::MovingBox getDiffBBox(const StaticTransformedMesh& end, float t0, float t1) const;
  // getNormalBBox's displaced corners, moving from this placement to end's as in getDiffBBox,
  // with any height of the range at either end.
  KUtils::MovingBox getDiffNormalBBox(const StaticTransformedMesh& end, float t0, float t1, float low,
                                      float high) const;

  // Vertex i placed.
  KUtils::Vector getVertex(int i) const;
  // The mesh's getPoint placed.
  KUtils::Vector getPoint(int face, const KUtils::Vector& bary) const;
  // World units per frame: the placed previous point (secondTransform) minus the placed point,
  // scaled from 8 ticks to a frame.
  KUtils::Vector getVelocity(int face, const KUtils::Vector& bary) const;
  // normalMatrix times the mesh's getGNormal; not renormalised.
  KUtils::Vector getGNormal(int face) const;
  // normalMatrix times the mesh's getNormal; not renormalised.
  KUtils::Vector getNormal(int face, const KUtils::Vector& bary) const;
  // The mesh's corner displacement normal in world space, unit length; getGNormal when it is
  // shorter than 1e-12.
  KUtils::Vector getDisplacementNormal(int face, int corner, int smooth) const;
  // b0 D0 + b1 D1 + b2 D2 of the three corner results, not renormalised.
  KUtils::Vector getDisplacementNormal(int face, const KUtils::Vector& bary, int smooth) const;
  // The mesh's texture coordinates, face-mapped when the face's material id asks for it (or,
  // without per-id bits, when the material does).
  int getTexCoords(KUtils::Vector uvw[3], int channel, int face) const {
    int mapped = faceMapped;
    if (faceMapCount) {
      const int id = meshInfo->getFaceMtlID(face);
      mapped = id < faceMapCount ? (faceMapBits[id >> 3] >> (id & 7)) & 1 : 0;
    }
    return meshInfo->getTexCoords(uvw, channel, face, mapped);
  }
  // The face's flat world tangent frame: the directions U and V in which the channel's u and v
  // grow, and U x V. 0 when the channel has no coordinates; else 1. bary is not used.
  int getUVWBases(int channel, int face, const KUtils::Vector& bary, KUtils::Vector bases[3]) const;
  // The mesh's smooth bases turned into world space.
  void getSmoothUVWBases(int channel, int face, const KUtils::Vector& bary, KUtils::Vector bases[3]) const;
  void getSmoothUVWBases(int channel, int face, int corner, KUtils::Vector bases[3]) const;
  // The unit interpolated normal blended, within radius (world units) of an edge, towards the
  // normal across it and, near a corner, towards the corner's vertex normal. Radius 0 gives the
  // interpolated normal.
  KUtils::Vector getSmoothNormal(int face, const KUtils::Vector& bary, float radius) const;

  // Tests rc's ray in object space against the faces of the mesh's static tree (built before):
  // copies a hit closer than rc's hit into rc's hit block and answers 1; else 0 with rc
  // unchanged. id and owner are the primitive's: id forms each face's hit id, and rc's skip
  // applies to these faces only when rc.skipOwner is owner.
  int intersect(KUtils::RaycastRecord& rc, int id, const KUtils::GeometryGenerator* owner) const;
  // intersect at the fraction f of the way from this sample to the next: the object-space ray
  // blends this and endPlacement's inverse placements by f and meets the faces moving from this
  // mesh to the next sample's through the motion-blur tree (built before), never for f outside
  // [0, 1]; a mesh without a next sample is met through its static tree. 0 without endPlacement
  // or with a singular placement at either end.
  int intersectMoving(KUtils::RaycastRecord& rc, int id, const KUtils::GeometryGenerator* owner, float f) const;

private:
  KUtils::Vector worldNormal(int face, int corner) const;
};
