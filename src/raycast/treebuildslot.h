// One unit of a tree's parallel build, for the static trees and the motion-blur trees alike: a
// subtree to build on a worker, with the records that belong to it.
#pragma once

#include "foundation/sequence.h"
#include "sobrane/threadmanager.h"

namespace KUtils {
class ProgressCallback;
}  // namespace KUtils

// Tree names its Record, Cell and Node types and builds a subtree through buildNode. The members
// need Tree complete: a tree names its own slot type only as a pointer or a template argument.
template <class Tree>
class TreeBuildSlot final : public KUtils::ThreadCallback {
public:
  Tree* tree = nullptr;
  // Private to the job: the subtree's records at the front, the records of upper children still
  // to build pushed at the end. Emptied, blocks kept, at the job's end.
  Sequence<typename Tree::Record> records{20000};
  typename Tree::Cell cell;
  typename Tree::Node** out = nullptr;  // receives the subtree
  // The records' bounds, when the node that queued the slot grew them while it split (the
  // static trees); else the job gathers them.
  typename Tree::Cell bounds;
  bool boundsKnown = false;
  double duplication = 1.0;  // buildNode's argument
  int level = 0;
  int depth = 0;
  KUtils::ProgressCallback* progress = nullptr;
  int busy = 0;                         // under the tree's slot lock

  // The worker's entry: builds the slot's subtree, then counts the job done. A failure is kept by
  // the tree for the waiting thread; the job still counts itself done.
  void execute(void* argument) override;
};
