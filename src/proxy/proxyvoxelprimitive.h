// What the voxel primitives of the static and the moving proxy sets share: the loader through
// which they take their voxels from the set's source (one use per compile, given back by the
// release), and the base that loads a voxel, builds its tree and stands in for it at a hit.
#pragma once

#include "sobrane/geometrygenerator.h"
#include "sobrane/transform.h"
#include "sobrane/vector.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class MeshVoxel;
class MeshVoxelSource;

namespace KUtils {
class ThreadManager;
}  // namespace KUtils

class ProxyVoxelLoader {
 public:
  MeshVoxelSource* source = nullptr;
  // Builds the voxel trees; null builds on the calling thread.
  KUtils::ThreadManager* threads = nullptr;

  // Takes one use of voxel index from the source and readies its tree; bytes receives the memory
  // newly taken (the voxel's block and its tree). The takes and gives of one set are serialised
  // here, so that a voxel that several steps of a moving set share has its tree built once; sets
  // of other nodes over the same source rely on the ray server, which compiles under one lock.
  MeshVoxel* take(int index, int64_t& bytes);
  // Gives one use back; the bytes the source freed.
  int64_t giveBack(MeshVoxel* voxel);
  // Voxel blocks read from the source since reset: takes that found the voxel unloaded.
  int loads() const { return loads_.load(std::memory_order_relaxed); }
  void resetLoads() { loads_.store(0, std::memory_order_relaxed); }

 private:
  std::mutex lock_;
  std::atomic<int> loads_{0};
};

class ProxyVoxelPrimitive : public KUtils::GeometryGenerator {
 public:
  // Loaded from compile to release; null otherwise.
  MeshVoxel* voxel = nullptr;
  // The inner primitive's id, taken at the first compile and kept.
  int innerId = -1;

  using KUtils::GeometryGenerator::getGNormal;
  // The object-space answers of a face of the loaded voxel (see proxyvoxelgeometry.h).
  KUtils::Vector getGNormal(int face) const;
  KUtils::Vector getSmoothNormal(int face, const KUtils::Vector& bary) const;
  KUtils::Vector getPoint(int face, const KUtils::Vector& bary) const;
  // The node's placement at time (on the shutter's 0-to-1 scale), as the voxel's hits meet it.
  virtual KUtils::Transform objectToWorld(float time) const = 0;

  int isGenerator() override { return 1; }

 protected:
  ~ProxyVoxelPrimitive() = default;
  // Takes voxel index through loader and adds inner to collector with this as owner; the bytes
  // taken, in the 32 bits the collector counts.
  int compileVoxel(ProxyVoxelLoader& loader, int index, KUtils::GeometryGenerator& inner,
                   KUtils::GeometryCollector* collector, int threadIndex);
  // Hands inner back to the collector, then the voxel to loader; the bytes freed.
  int releaseVoxel(ProxyVoxelLoader& loader, KUtils::GeometryGenerator& inner, KUtils::GeometryCollector* collector,
                   int threadIndex);
};
