// A static tree over the faces of one object: the per-mesh trees that render meshes share
// (MeshSDTree) and the tree over the baked object's texture-space triangles (BakeSDTree). It is
// built by the static trees' node build with the per-object rules; its build differs from the ray
// server's in that the root has level 1 and depth 1 in both modes, the scene box is widened by
// one unit of its 13th significant bit, the faces keep their form, and a threaded build keeps
// neither its done event nor its record blocks afterwards, so that idle trees hold no build
// memory.
#pragma once

#include "raycast/sdtreebase.h"

namespace KUtils {
class ProgressCallback;
class ThreadManager;
}  // namespace KUtils

template <class Primitive>
class ObjectSDTree : public SDTreeBase<Primitive> {
public:
  // The factors by which a traversal widens a leaf's entry and exit distances; set by every
  // build over faces to 1 - 2^-12 and 1 + 2^-12.
  float leafEntryFactor = 1.0f;
  float leafExitFactor = 1.0f;

  // Builds the tree over the faces, on threads when given and multithreaded is set, and returns
  // when every job has ended. Without progress nothing is logged and nothing aborts. A failure
  // empties the tree and is thrown again.
  void build(KUtils::ProgressCallback* progress, KUtils::ThreadManager* threads);
  // Bytes of the three stores: per block its capacity times the record size (4 per face index,
  // 52 per bake triangle, 16 per node, 4 per leaf entry) plus 20.
  int memoryUsage() const;
  // Frees the three stores and the build slots, leaving an empty tree for the next build.
  void release();

protected:
  explicit ObjectSDTree(const SDTreeSettings& settings);

private:
  void buildSingleThreaded(KUtils::ProgressCallback* progress);
  void buildThreaded(KUtils::ProgressCallback* progress);
  void widenSceneBox();
  void releaseBuildMemory();
};
