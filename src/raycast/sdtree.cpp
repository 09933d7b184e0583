#include "raycast/sdtree.h"

#include <algorithm>

#include "sobrane/progresscallback.h"

using KUtils::Box;
using KUtils::ProgressCallback;
using KUtils::ThreadManager;
using KUtils::Vector;

namespace {

constexpr int kTraceLevel = 30000;

}  // namespace

SDTree::SDTree(const SDTreeSettings& settings) : SDTreeBase(settings, false) {}

void SDTree::freeStores() {
  faces.freeMem();
  nodes.freeMem();
  leaves.freeMem();
  root = nullptr;
  edgeFormCount_ = 0;
}

void SDTree::faceCorners(const StaticTriangle& face, Vector corners[3]) const {
  for (int i = 0; i < 3; i++) corners[i] = face.p[i];
}

void SDTree::splitFaceBox(const StaticTriangle& face, int axis, float position, Box& below, Box& above) {
  SDTreeBase::splitFaceBox(face.p, axis, position, below, above);
}

void SDTree::build(ProgressCallback* progress, ThreadManager* threads, int threadCount) {
  threadCount = std::max(threadCount, 0);
  if (threadCount != static_cast<int>(stacks_.size())) {
    stacks_.clear();
    stacks_.resize(threadCount);
  }
  if (!startBuild(progress, threads)) return;

  restoreCorners();
  endMarker_ = faces.last->elements + faces.last->used;
  try {
    if (threadedBuild_)
      buildThreaded(progress);
    else
      buildSingleThreaded(progress);
  } catch (...) {
    discardBuild();
    throw;
  }
  if (progress) {
    progress->stopTimer();
    progress->logMessage(0, kTraceLevel, "Preparing faces for intersection tests.\n");
  }
  prepareFaces();
  stackEntries_ = 2 * statistics_.maxDepth() + 5;
  for (std::unique_ptr<SDTreeStackEntry[]>& stack : stacks_) {
    stack.reset();
    stack.reset(new SDTreeStackEntry[stackEntries_]);
  }
  if (progress) logStatistics(progress);
}

void SDTree::buildSingleThreaded(ProgressCallback* progress) {
  Sequence<FaceBuildRecord> store(settings_.blockSize);
  makeFaceRecords(store, progress);
  if (progress) progress->startTimer();
  buildNode(&root, sceneBox, store, store.count, 0, progress, store, 0);
}

void SDTree::buildThreaded(ProgressCallback* progress) {
  SDTreeBuildSlot& first = prepareSlots(progress);
  int faceCount = faces.count;
  unsigned bytes = static_cast<unsigned>(faceCount) * 28u;
  if (progress)
    progress->logMessage(0, kTraceLevel, "Allocating memory for build data of %i faces (%i bytes, %.1f MB).\n",
                         faceCount, static_cast<int>(bytes), bytes / 1048576.0);
  makeFaceRecords(first.records, progress);
  if (progress) progress->startTimer();
  runJobs(progress);
}

void SDTree::restoreCorners() {
  faces.startIteration();
  for (int i = 0; i < edgeFormCount_; i++) {
    StaticTriangle* face = faces.nextPointer();
    face->p[1] += face->p[0];
    face->p[2] += face->p[0];
  }
  edgeFormCount_ = 0;
}

void SDTree::prepareFaces() {
  faces.startIteration();
  while (StaticTriangle* face = faces.nextPointer()) face->prepare();
  edgeFormCount_ = faces.count;
}
