// The generator through which a proxy node that holds still over the frame reaches the ray
// server: one set per node, placing one voxel primitive per mesh voxel of the file by the voxel's
// box from the file's table. A voxel primitive loads its voxel and builds the voxel's tree only
// when the ray server compiles it, and adds an inner primitive that meets rays with that tree in
// object space; its release gives the voxel back.
//
// init and clear run on the thread that drives the frame; compile and release run under the ray
// server's lock on any thread; intersections and hit answers on all render threads at once.
#pragma once

#include "proxy/proxyvoxelprimitive.h"
#include "sobrane/box.h"
#include "sobrane/geometrygenerator.h"
#include "sobrane/matrix.h"
#include "sobrane/transform.h"

#include <memory>

class MeshVoxelSource;
class StaticProxyVoxels;
class StaticProxyVoxel;

// Meets rays with the loaded voxel's tree in the node's object space.
class VoxelTreePrimitive final : public KUtils::GeometryGenerator {
 public:
  StaticProxyVoxel* voxelPrimitive = nullptr;
  StaticProxyVoxels* set = nullptr;
  KUtils::Transform toObject{1};  // the inverse of the node transform

  void getBBox(KUtils::Box& out) override;
  void splitBox(int code, float value, KUtils::Box& below, KUtils::Box& above) override;
  // The nearest face of the voxel's tree within rc's segment and before its hit; the hit names
  // this primitive and carries the face, its weights and its hit id (innerId << 16 ^ face).
  int intersect(KUtils::RaycastRecord* rc) override;
};

class StaticProxyVoxel final : public ProxyVoxelPrimitive {
 public:
  StaticProxyVoxels* set = nullptr;
  KUtils::Box worldBox;
  VoxelTreePrimitive inner;

  // Unloaded, for voxel index of set, boxed by the voxel's table box carried into the world.
  void init(StaticProxyVoxels& owningSet, int index);
  void getBBox(KUtils::Box& out) override { out = worldBox; }
  void splitBox(int code, float value, KUtils::Box& below, KUtils::Box& above) override;
  using ProxyVoxelPrimitive::getGNormal;
  // The hit face's normals in object space times the set's normal matrix; not normalised.
  KUtils::Vector* getGNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
  KUtils::Vector* getNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
  // The set's node transform, at any time.
  KUtils::Transform objectToWorld(float time) const override;
  // Loads the voxel (its index is the id less the set's first id), builds its tree and adds the
  // inner primitive.
  int compile(KUtils::GeometryCollector* collector, int threadIndex) override;
  int releaseCompiled(KUtils::GeometryCollector* collector, int threadIndex) override;
};

class StaticProxyVoxels final : public KUtils::GeometryGenerator {
 public:
  KUtils::Transform toWorld{1};
  KUtils::Matrix normalMatrix{1};
  KUtils::Box worldBox;
  int voxelCount = 0;
  int firstId = -1;  // of the ids reserved for the voxel primitives; kept once taken
  std::unique_ptr<StaticProxyVoxel[]> primitives;
  int made = 0;
  ProxyVoxelLoader loader;
  // Answers for every hit on the set's primitives.
  KUtils::GeometryGenerator* shadingOwner = nullptr;

  StaticProxyVoxels() = default;
  StaticProxyVoxels(const StaticProxyVoxels&) = delete;
  StaticProxyVoxels& operator=(const StaticProxyVoxels&) = delete;

  // Takes the source (open for the frame) with its voxel count, the node transform and its
  // normal matrix, and the world box of the mesh voxels (flag bit 0); the first id is forgotten.
  void init(MeshVoxelSource* source, const KUtils::Transform& nodeTransform, KUtils::ThreadManager* threads,
            KUtils::GeometryGenerator* owner);
  // Frame end: forgets the thread manager.
  void clear();

  int isGenerator() override { return 1; }
  int getObjectSize() override { return sizeof(StaticProxyVoxels); }
  void getSurfaceInfo(KUtils::RaycastRecord* rc, KUtils::IntersectionData* out) override;
  void getBBox(KUtils::Box& out) override { out = worldBox; }
  void splitBox(int code, float value, KUtils::Box& below, KUtils::Box& above) override;
  // One voxel primitive per mesh voxel, with id first id + voxel index; the bytes of the array.
  int compile(KUtils::GeometryCollector* collector, int threadIndex) override;
  // Hands every voxel primitive back (which releases the compiled ones) and frees them.
  int releaseCompiled(KUtils::GeometryCollector* collector, int threadIndex) override;
};
