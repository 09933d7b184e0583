// One unit of a static tree's parallel build: a subtree to build on a worker, with the
// records that belong to it.
#pragma once

#include "foundation/sequence.h"
#include "raycast/facebuildrecord.h"
#include "raycast/sdtreenode.h"
#include "sobrane/box.h"
#include "sobrane/threadmanager.h"

namespace KUtils {
class ProgressCallback;
}  // namespace KUtils

template <class Primitive>
class SDTreeBase;

template <class Primitive>
class SDTreeBuildSlotOf final : public KUtils::ThreadCallback {
public:
  SDTreeBase<Primitive>* tree = nullptr;
  // Private to the job; emptied, blocks kept, at its end.
  Sequence<FaceBuildRecordOf<Primitive>> records{20000};
  KUtils::Box cell;
  SDTreeNodeOf<Primitive>** out = nullptr;  // receives the subtree
  int level = 0;
  int depth = 0;
  KUtils::ProgressCallback* progress = nullptr;
  int busy = 0;                             // under the tree's slot lock

  // The worker's entry: runs the job.
  void execute(void* argument) override;
  // Builds the slot's subtree, then counts the job done. A failure is caught and kept by the
  // tree for the waiting thread; the job still counts itself done.
  void run(int unused);
};

using SDTreeBuildSlot = SDTreeBuildSlotOf<StaticTriangle>;
