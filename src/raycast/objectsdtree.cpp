/*
 * Builds, measures and frees the tree that intersectFaces walks. A build turns the faces into
 * records, widens the scene box, then splits nodes from the root, in one call or as jobs. Both
 * ways share the base class's stores, and build memory is dropped whether the build succeeds or
 * throws.
 */
#include "raycast/objectsdtree.h"

#include "raycast/bakeuvtriangle.h"
#include "raycast/cellwidening.h"
#include "sobrane/progresscallback.h"

using KUtils::ProgressCallback;
using KUtils::ThreadManager;

template <class Primitive>
ObjectSDTree<Primitive>::ObjectSDTree(const SDTreeSettings& settings) : SDTreeBase<Primitive>(settings, true) {}

template <class Primitive>
void ObjectSDTree<Primitive>::build(ProgressCallback* progress, ThreadManager* threads) {
  if (!this->startBuild(progress, threads)) return;
  try {
    if (this->threadedBuild_)
      buildThreaded(progress);
    else
      buildSingleThreaded(progress);
  } catch (...) {
    this->discardBuild();
    releaseBuildMemory();
    throw;
  }
  releaseBuildMemory();
  if (progress) progress->stopTimer();
  // Reached only after a successful build. With these factors a leaf entered at distance 100 is
  // tested from about 99.976, so a hit rounded to just before its boundary still counts.
  leafEntryFactor = leafEntryWidening();
  leafExitFactor = leafExitWidening();
}

template <class Primitive>
void ObjectSDTree<Primitive>::buildSingleThreaded(ProgressCallback* progress) {
  Sequence<typename SDTreeBase<Primitive>::Record> store(this->settings_.blockSize);
  this->makeFaceRecords(store, progress);
  widenSceneBox();
  if (progress) progress->startTimer();
  this->buildNode(&this->root, this->sceneBox, store, store.count, 1, progress, store, 1);
}

template <class Primitive>
void ObjectSDTree<Primitive>::buildThreaded(ProgressCallback* progress) {
  this->makeFaceRecords(this->prepareSlots(progress).records, progress);
  widenSceneBox();
  if (progress) progress->startTimer();
  this->runJobs(progress);
}

template <class Primitive>
void ObjectSDTree<Primitive>::widenSceneBox() {
  // The margin grows with the coordinate: a pmax of 8 moves out by 2^-9, to about 8.002. Both
  // build modes do this before any node is split.
  KUtils::Box& box = this->sceneBox;
  for (int axis = 0; axis < 3; axis++) {
    box.pmin[axis] -= thirteenthBit(box.pmin[axis]);
    box.pmax[axis] += thirteenthBit(box.pmax[axis]);
  }
}

template <class Primitive>
void ObjectSDTree<Primitive>::releaseBuildMemory() {
  if (this->jobs_.doneEvent) {
    CloseHandle(this->jobs_.doneEvent);
    // Nulling the handle keeps a later call from closing it twice.
    this->jobs_.doneEvent = nullptr;
  }
  for (int i = 0; i < this->slotCount_; i++) {
    this->slots_[i].records.freeMem();
    // The slot array itself stays until release.
    this->slots_[i].progress = nullptr;
  }
}

template <class Primitive>
int ObjectSDTree<Primitive>::memoryUsage() const {
  return static_cast<int>(storeBytes(this->faces, sizeof(Primitive)) + storeBytes(this->nodes, 16) +
                          storeBytes(this->leaves, 4));
}

template <class Primitive>
void ObjectSDTree<Primitive>::release() {
  this->faces.freeMem();
  this->nodes.freeMem();
  this->leaves.freeMem();
  // With a null root intersectFaces answers 0.
  this->root = nullptr;
  this->slots_.reset();
  this->slotCount_ = 0;
}

// The per-mesh trees over face indices and the bake tree.
template class ObjectSDTree<int>;
// The members are defined in this source file, so another primitive type needs its own line here
// to link.
template class ObjectSDTree<BakeUVTriangle>;
