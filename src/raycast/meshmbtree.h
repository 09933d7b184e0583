// The motion-blur tree over the faces of one render mesh between two geometry samples, shared by
// the render instances that place the sample (StaticMeshInfo counts its holders). Its primitives
// are face indices into the host mesh; time runs from 0 at this sample to 1 at the next one, and
// a face's corner k at time f is s_k + (e_k - s_k) f, s from this sample's mesh and e from the
// next one's. Rays meet the faces in the mesh's object space.
#pragma once

#include "raycast/mbtreebase.h"

class Mesh;

namespace KUtils {
class GeometryGenerator;
struct RaycastRecord;
class ThreadManager;
}  // namespace KUtils

class MeshMBTree final : public MBTreeBase<int> {
public:
  // Empty, between mesh (null: no faces) and nextMesh, with the tree parameters 60, 2.0, 0.0, the
  // multithreaded flag set and stores of 1000 elements per block. nextMesh gives the faces' ends
  // only when it has mesh's vertex and face counts; otherwise (or without it) every face stands
  // still, so that no face index reaches past the next mesh's arrays.
  MeshMBTree(const Mesh* mesh, const Mesh* nextMesh, const MBTreeSettings& settings = MBTreeSettings{.blockSize = 1000});

  // Appends the index of every face that is not hidden, has finite corners in both samples and
  // is not degenerate in both (the length of (P1 - P0) x (P2 - P0) below 1e-12), in index order.
  void collectFaces();
  // Builds the tree over the collected faces without a log, on threads when given (else on the
  // calling thread); the meshes are not changed. A failure empties the tree and is thrown again.
  void build(KUtils::ThreadManager* threads);
  // Bytes of the three stores: per block its capacity times 4 per face index and leaf entry and
  // 28 per node, plus 20.
  int memoryUsage() const;
  // True when the faces move towards the next mesh; false when they stand still.
  bool deforms() const { return endMesh_ != mesh_; }

  // Tests rc's ray, already in object space, against the faces as they are at time fraction f,
  // front to back: rc's direction, reciprocals and signs must be set, and its segment is
  // [tMin, tMax]. A face's hit id is (id << 16) XOR its index; a face whose hit id is rc.skipId is
  // skipped when rc.skipOwner is owner, the owner of the faces' primitive. Each hit shortens tMax and is written into rc's hit (distance, weights, face index,
  // hit id). Answers 1 after a hit, else 0; always 0 for f outside [0, 1].
  int intersect(KUtils::RaycastRecord& rc, int id, const KUtils::GeometryGenerator* owner, float f) const;

private:
  void faceMotion(const int& face, KUtils::Vector start[3], KUtils::Vector end[3], float& t0,
                  float& t1) const override;

  const Mesh* mesh_;
  const Mesh* endMesh_;  // the next mesh, or mesh_ when the faces stand still
};
