// The static tree over the faces of one render mesh, shared by the render instances that place
// the mesh (StaticMeshInfo counts its holders). Its primitives are face indices into the host
// mesh, so a small mesh costs little; rays meet the faces in the mesh's object space.
#pragma once

#include "raycast/objectsdtree.h"

class Face;
class Mesh;
class Point3;

namespace KUtils {
class GeometryGenerator;
struct RaycastRecord;
}  // namespace KUtils

// A face of a mesh's own tree: the face's index into its mesh.
using StaticIndexedTriangle = int;

class MeshSDTree final : public ObjectSDTree<StaticIndexedTriangle> {
public:
  // Empty, over mesh (null: no faces), with the tree parameters 2.0, 0.0, 60, the multithreaded
  // flag set and stores of 1000 elements per block.
  explicit MeshSDTree(const Mesh* mesh, const SDTreeSettings& settings = SDTreeSettings{.blockSize = 1000});

  // Appends the index of every face that is neither hidden nor degenerate (the length of
  // (P1 - P0) x (P2 - P0) below 1e-12 or not finite), in index order.
  void collectFaces();

  // Tests rc's ray, already in object space, against the faces of the leaves it passes, front to
  // back: rc's direction, reciprocals and signs must be set, and its segment is [tMin, tMax]. A
  // face's hit id is (id << 16) XOR its index; a face whose hit id is rc.skipId is skipped when
  // rc.skipOwner is owner, the owner of the faces' primitive. Each hit shortens tMax and is written into rc's hit (distance, weights, face index, hit id).
  // Answers 1 after a hit, else 0. maxLevels must stay below 63 (the stack holds 64 entries).
  int intersect(KUtils::RaycastRecord& rc, int id, const KUtils::GeometryGenerator* owner) const;

  // The triangle p0 p1 p2 met by rc's ray at a distance t in [tMin, tMax], with u and v the
  // weights of p1 and p2; edges count as inside, a ray parallel to the plane never meets it.
  static bool hitFace(const KUtils::RaycastRecord& rc, const Point3& p0, const Point3& p1, const Point3& p2,
                      double tMin, double tMax, double& t, double& u, double& v);
  // Writes a face hit found by hitFace into rc: tMax and the hit's distance, weights, face and id.
  static void recordHit(KUtils::RaycastRecord& rc, double t, double u, double v, int face, int hitId);
  // The length of (P1 - P0) x (P2 - P0) of face's corners in mesh: twice its area.
  static float doubledArea(const Mesh& mesh, const Face& face);

private:
  // P0, P0 + (P1 - P0) and P0 + (P2 - P0) of the face's vertices.
  void faceCorners(const int& face, KUtils::Vector corners[3]) const override;

  const Mesh* mesh_;
};
