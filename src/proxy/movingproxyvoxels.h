// The generator through which a proxy node that moves during the frame reaches the ray server's
// motion-blur tree: the node transform at S geometry samples, and one voxel primitive per mesh
// voxel and step between consecutive samples, bounded by the voxel's table box carried along the
// step. A voxel primitive loads its voxel (shared by the primitives of all steps of the voxel)
// when the ray server compiles it, and adds an inner primitive that meets the rays whose time
// lies in its step, in object space blended between the step's two transforms.
//
// init and freeData run on the thread that drives the frame; compile and release run under the
// ray server's lock on any thread; intersections and hit answers on all render threads at once.
#pragma once

#include "proxy/proxyvoxelprimitive.h"
#include "sobrane/geometrygenerator.h"
#include "sobrane/matrix.h"
#include "sobrane/movingbox.h"
#include "sobrane/transform.h"

#include <memory>
#include <vector>

class MeshVoxelSource;
class MovingProxyVoxels;
class MovingProxyVoxel;

// Meets the rays of its step with the loaded voxel's tree.
class MovingVoxelTreePrimitive final : public KUtils::GeometryGenerator {
 public:
  MovingProxyVoxel* voxelPrimitive = nullptr;
  MovingProxyVoxels* set = nullptr;

  void getBBox(KUtils::MovingBox& out) override;
  void splitBox(int code, float value, KUtils::MovingBox& below, KUtils::MovingBox& above) override;
  // No hit for a ray whose time lies outside the step (a ray at a sample time is tried by both
  // steps beside it); otherwise the ray carried into object space by both inverse transforms of
  // the step, blended by the ray's place in it, meets the voxel's tree as the static one does.
  int intersect(KUtils::RaycastRecord* rc) override;
};

class MovingProxyVoxel final : public ProxyVoxelPrimitive {
 public:
  MovingProxyVoxels* set = nullptr;
  KUtils::MovingBox movingBox;
  int interval = 0;  // the step j, from sample j to sample j + 1
  MovingVoxelTreePrimitive inner;

  // Unloaded, for voxel index of set over step j.
  void init(MovingProxyVoxels& owningSet, int index, int j);
  void getBBox(KUtils::MovingBox& out) override { out = movingBox; }
  void splitBox(int code, float value, KUtils::MovingBox& below, KUtils::MovingBox& above) override;
  using ProxyVoxelPrimitive::getGNormal;
  // The hit face's object normals times the normal matrices of both samples of the step, blended
  // by the hit's time; not normalised.
  KUtils::Vector* getGNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
  KUtils::Vector* getNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
  // The step's two transforms blended by the place of time in the step (held to its ends).
  KUtils::Transform objectToWorld(float time) const override;
  // Loads the voxel (its index is the id less the set's first id, modulo the voxel count),
  // builds its tree unless another step's primitive did, and adds the inner primitive.
  int compile(KUtils::GeometryCollector* collector, int threadIndex) override;
  int releaseCompiled(KUtils::GeometryCollector* collector, int threadIndex) override;
};

class MovingProxyVoxels final : public KUtils::GeometryGenerator {
 public:
  int voxelCount = 0;
  int samples = 0;  // S; the set has S - 1 steps
  // Per sample: the node transform, its inverse, its normal matrix (all negated when the first
  // sample mirrors) and its time s / (S - 1).
  std::vector<KUtils::Transform> toWorld;
  std::vector<KUtils::Transform> toObject;
  std::vector<KUtils::Matrix> normalMatrices;
  std::vector<float> times;
  KUtils::MovingBox box;
  int firstId = -1;  // of the ids reserved for the voxel primitives; kept once taken
  std::unique_ptr<MovingProxyVoxel[]> primitives;
  int made = 0;
  int arrayBytes = 0;  // of the primitives of the last compile
  ProxyVoxelLoader loader;
  KUtils::GeometryGenerator* shadingOwner = nullptr;

  MovingProxyVoxels() = default;
  MovingProxyVoxels(const MovingProxyVoxels&) = delete;
  MovingProxyVoxels& operator=(const MovingProxyVoxels&) = delete;

  // Takes the source (open for the frame), the S node transforms and the thread manager; the
  // set's box unites the moving boxes of every mesh voxel (flag bit 0) over every step. Fewer
  // than two samples make a set without steps, which compiles into nothing.
  void init(MeshVoxelSource* source, int sampleCount, const KUtils::Transform* sampleTransforms,
            KUtils::ThreadManager* threads, KUtils::GeometryGenerator* owner);
  // Frame end: frees the per-sample data; the sample count becomes 0.
  void freeData();

  // The bounds of voxel index's table box carried from sample j to sample j + 1: positions
  // extrapolated to time 0 and velocities per unit of time; empty for an empty table box.
  KUtils::MovingBox voxelBox(int index, int j) const;
  // The place of time in step j: 0 at sample j, 1 at sample j + 1.
  float fraction(float time, int j) const { return (time - times[j]) / (times[j + 1] - times[j]); }

  int isGenerator() override { return 1; }
  int getObjectSize() override { return sizeof(MovingProxyVoxels); }
  void getSurfaceInfo(KUtils::RaycastRecord* rc, KUtils::IntersectionData* out) override;
  void getBBox(KUtils::MovingBox& out) override { out = box; }
  void splitBox(int code, float value, KUtils::MovingBox& below, KUtils::MovingBox& above) override;
  // (S - 1) voxel primitives per mesh voxel i, step j with id first id + i + j x voxel count;
  // the bytes of the array.
  int compile(KUtils::GeometryCollector* collector, int threadIndex) override;
  int releaseCompiled(KUtils::GeometryCollector* collector, int threadIndex) override;
};
