// The subdivision side of a 3D-displaced render mesh's displacement generator: at every compile
// the mesh's world vertices become a SubdivMesh, paired into quads, with one patch per quad or
// remaining triangle handed to the collector; the release frees them all. Fixed meshes make
// SubdivPatch, moving ones MovingSubdivPatch from the start placement towards the end one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "displacement/displacementevaluator.h"
#include "displacement/subdivmesh.h"
#include "displacement/subdivpatch.h"
#include "sobrane/vector.h"

class StaticTransformedMesh;
struct EdgeLevelSettings;

namespace KUtils {
class GeometryCollector;
class GeometryGenerator;
struct RaycastRecord;
}  // namespace KUtils

class SubdivPatchSet {
public:
  // What a compile makes the patches of.
  struct Source {
    const StaticTransformedMesh* start = nullptr;
    const StaticTransformedMesh* end = nullptr;  // null for a mesh that does not move
    float t0 = 0.0f, t1 = 0.0f;                  // the motion interval of a moving mesh
    SubdivDisplacementEvaluator* evaluator = nullptr;  // null: no displacement
    KUtils::GeometryGenerator* owner = nullptr;
  };

  // Builds the net of source's mesh (nothing for a mesh without faces), sizes the patch edges by
  // edges, makes the patches (displacing to the side of the mesh's normals, also under a mirrored
  // placement) and adds them to collector with owner source.owner. The first compile after
  // firstId was set to -1 reserves faceCount + edgeCount ids: a triangle patch takes first + its
  // face, a quad patch first + faceCount + its diagonal edge. Returns the patches' bytes plus
  // their rings' and the net's.
  int compile(KUtils::GeometryCollector* collector, int threadIndex, const Source& source,
              const EdgeLevelSettings& edges, int& firstId);
  // Tells collector of every patch and frees the patches and the net; the bytes compile gave.
  int release(KUtils::GeometryCollector* collector, int threadIndex);

  // The base face of a hit on a patch's micro-triangle, its weights there, and corner 0 with the
  // two edges from it of that face in the net, its corners moved towards the end positions by
  // fraction.
  int hitFace(const KUtils::RaycastRecord& rc, float fraction, float bary[3], KUtils::Vector corners[3]) const;

  int patchCount() const { return count; }
  const SubdivMesh& net() const { return mesh; }

private:
  // Heights turned around: a mirrored placement winds the net the other way in the world, so its
  // limit normals point to the side opposite the mesh's own normals.
  class TurnedEvaluator final : public SubdivDisplacementEvaluator {
  public:
    SubdivDisplacementEvaluator* inner = nullptr;
    KUtils::Vector* evalDisplacement(KUtils::Vector* out, int threadIndex, int face, const KUtils::Vector& bary,
                                     const KUtils::Vector& p) override;
    int getThreadIndex(KUtils::RaycastRecord* hit) override { return inner->getThreadIndex(hit); }
  };

  SubdivMesh mesh;
  TurnedEvaluator turned;
  std::vector<KUtils::Vector> endPositions;  // a moving mesh's vertices at the end placement
  std::unique_ptr<SubdivPatch[]> fixedPatches;
  std::unique_ptr<MovingSubdivPatch[]> movingPatches;
  int count = 0;
  int bytes = 0;

  SubdivPatchBase& patch(int i);
};
