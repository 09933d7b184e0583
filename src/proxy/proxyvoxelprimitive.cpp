/*
 * Ties a loaded voxel to the span between compile and release of its primitive. compileVoxel takes
 * a use through the loader, which readies the voxel and its tree under a lock, and then adds the
 * inner primitive to the collector; releaseVoxel undoes the two steps in reverse. The face queries
 * dereference the loaded voxel, so they may run only between those calls.
 */
#include "proxy/proxyvoxelprimitive.h"

#include "proxy/meshvoxel.h"
#include "proxy/meshvoxelsource.h"
#include "proxy/proxyvoxelgeometry.h"

using KUtils::Vector;

MeshVoxel* ProxyVoxelLoader::take(int index, int64_t& bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  int64_t loaded = 0;
  MeshVoxel* voxel = source->getVoxel(index, &loaded);
  if (loaded > 0) loads_.fetch_add(1, std::memory_order_relaxed);
  try {
    bytes = loaded + voxel->buildTree(threads);
  } catch (...) {
    // The compile fails whole: no release will follow to give the use back.
    source->releaseVoxel(voxel, nullptr);
    throw;
  }
  return voxel;
}

int64_t ProxyVoxelLoader::giveBack(MeshVoxel* voxel) {
  std::lock_guard<std::mutex> hold(lock_);
  int64_t freed = 0;
  source->releaseVoxel(voxel, &freed);
  return freed;
}

Vector ProxyVoxelPrimitive::getGNormal(int face) const { return voxelGNormal(*voxel, face); }

Vector ProxyVoxelPrimitive::getSmoothNormal(int face, const Vector& bary) const {
  return voxelSmoothNormal(*voxel, face, bary);
}

Vector ProxyVoxelPrimitive::getPoint(int face, const Vector& bary) const { return voxelPoint(*voxel, face, bary); }

int ProxyVoxelPrimitive::compileVoxel(ProxyVoxelLoader& loader, int index, KUtils::GeometryGenerator& inner,
                                      KUtils::GeometryCollector* collector, int threadIndex) {
  int64_t bytes = 0;
  // If the take throws, nothing has been added to the collector yet.
  voxel = loader.take(index, bytes);
  if (innerId == -1) innerId = collector->newId();
  collector->add(threadIndex, &inner, this, innerId);
  // Only the low 32 bits survive: 3000000000 bytes come back as -1294967296, the same bit pattern.
  return static_cast<int>(static_cast<uint32_t>(bytes));
}

int ProxyVoxelPrimitive::releaseVoxel(ProxyVoxelLoader& loader, KUtils::GeometryGenerator& inner,
                                      KUtils::GeometryCollector* collector, int threadIndex) {
  // The inner primitive reads the voxel's tree, so the collector lets go of it before the voxel
  // can be freed.
  collector->releasePrimitive(threadIndex, &inner);
  const int64_t freed = voxel != nullptr ? loader.giveBack(voxel) : 0;
  // Clearing the pointer keeps a second release from giving the same use back twice.
  voxel = nullptr;
  return static_cast<int>(static_cast<uint32_t>(freed));
}
