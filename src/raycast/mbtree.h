// The ray server's motion-blur tree over its moving triangles: its build on the worker threads
// (mbtree.cpp, over the build that the motion-blur trees share, mbtreebuilder.cpp) and its
// traversal at the ray's time (mbtreetraversal.cpp).
#pragma once

#include "raycast/mbtreebase.h"
#include "raycast/movingtriangle.h"

namespace KUtils {
class ProgressCallback;
class ThreadManager;
struct RaycastRecord;
}  // namespace KUtils

class MBTree final : public MBTreeBase<MovingTriangle> {
public:
  // Empty, with the tree parameters 60, 2.0, 0.0 and the multithreaded flag set.
  explicit MBTree(const MBTreeSettings& settings = MBTreeSettings());

  // Builds the tree over the triangles: with one slot per processor when multithreaded is set,
  // else one, the jobs on threads (null: on the calling thread). Without progress nothing is
  // logged and nothing aborts. An aborted build leaves a partial tree whose null children are
  // empty subtrees. The triangles end in edge form either way; a second build over the same
  // triangles takes them back to corners first. A failure empties the tree and is thrown again
  // once every job has ended.
  void build(KUtils::ProgressCallback* progress, KUtils::ThreadManager* threads);
  // Records a hit at rc's time closer than rc's hit distance, answering 1; 0 otherwise. The
  // leaves test the closed segment [max(tMin, 0.99999 entry), min(hit distance, 1.00001 exit)],
  // so a hit up to 1.00001 x tMax is taken. Counts the nodes entered in rc; read-only on the tree.
  int intersect(KUtils::RaycastRecord& rc) const;
  // Frees the triangles, nodes and leaves; the tree becomes empty.
  void freeStores();

private:
  // The corners as the ray server added them: the build runs before the edge form.
  void faceMotion(const MovingTriangle& face, KUtils::Vector start[3], KUtils::Vector end[3], float& t0,
                  float& t1) const override;
  void restoreCorners();
  void prepareFaces();
  void logStatistics(KUtils::ProgressCallback* progress) const;

  int edgeFormCount_ = 0;  // leading triangles already in edge form
};
