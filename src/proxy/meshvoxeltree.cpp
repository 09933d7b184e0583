/*
 * Counts each request for a voxel's ray tree but builds it only while none exists, returning the
 * bytes added, or 0 when it was there.
 */
#include "proxy/meshvoxel.h"

#include "proxy/voxelsdtree.h"

#include <memory>

int MeshVoxel::buildTree(KUtils::ThreadManager* threads) {
  treeUseCount_++;
  if (tree_) return 0;
  auto tree = std::make_unique<VoxelSDTree>(getVertices(), getNumVertices(), getFaces(), getNumFaces());
  tree->collectFaces();
  tree->build(nullptr, threads);
  treeBytes_ = static_cast<uint64_t>(tree->memoryUsage());
  tree_ = {tree.release(), [](VoxelSDTree* built) { delete built; }};
  return static_cast<int>(treeBytes_);
}
