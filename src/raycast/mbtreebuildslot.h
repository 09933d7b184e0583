// One unit of a motion-blur tree's parallel build: a subtree to build on a worker, with the
// records that belong to it.
#pragma once

#include "foundation/sequence.h"
#include "raycast/mbtreenode.h"
#include "raycast/movingfacerecord.h"
#include "raycast/velocitybox.h"
#include "sobrane/threadmanager.h"

namespace KUtils {
class ProgressCallback;
}  // namespace KUtils

template <class Primitive>
class MBTreeBase;

template <class Primitive>
class MBTreeBuildSlotOf final : public KUtils::ThreadCallback {
public:
  MBTreeBase<Primitive>* tree = nullptr;
  // Private to the job: the subtree's records at the front, the records of upper children still
  // to build pushed at the end. Emptied, blocks kept, at the job's end.
  Sequence<MovingFaceRecordOf<Primitive>> records{20000};
  VelocityBox cell;
  MBTreeNodeOf<Primitive>** out = nullptr;  // receives the subtree
  int level = 0;
  int depth = 0;
  KUtils::ProgressCallback* progress = nullptr;
  int busy = 0;                             // under the tree's slot lock

  // The worker's entry: runs the job.
  void execute(void* argument) override;
  // Builds the slot's subtree, then counts the job done. A failure is kept by the tree for the
  // waiting thread; the job still counts itself done.
  void run(int unused);
};

class MovingTriangle;
using MBTreeBuildSlot = MBTreeBuildSlotOf<MovingTriangle>;
using MeshMBTreeBuildSlot = MBTreeBuildSlotOf<int>;
