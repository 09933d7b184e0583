/*
 * Runs the shared motion-blur build over triangles that have two forms: corners, which the build
 * reads through faceMotion, and the edge form that prepare leaves. build takes converted triangles
 * back to corners, builds, then converts them all. edgeFormCount_ links these steps from one build
 * to the next, so that triangles added since are not restored.
 */
#include "raycast/mbtree.h"

#include "sobrane/progresscallback.h"

using KUtils::ProgressCallback;
using KUtils::ThreadManager;
using KUtils::Vector;

MBTree::MBTree(const MBTreeSettings& settings) : MBTreeBase(settings, 1e-6f, true) {}

void MBTree::faceMotion(const MovingTriangle& face, Vector start[3], Vector end[3], float& t0, float& t1) const {
  for (int k = 0; k < 3; k++) {
    start[k] = face.start[k];
    end[k] = face.end[k];
  }
  t0 = face.t0;
  t1 = face.t1;
}

void MBTree::freeStores() {
  MBTreeBase::freeStores();
  edgeFormCount_ = 0;
}

void MBTree::build(ProgressCallback* progress, ThreadManager* threads) {
  restoreCorners();
  if (!buildTree(progress, threads)) return;
  prepareFaces();
  if (progress) logStatistics(progress);
}

void MBTree::restoreCorners() {
  faces.startIteration();
  for (int i = 0; i < edgeFormCount_; i++) faces.nextPointer()->restoreCorners();
  // Zeroed before the build, so that after a throw the count still matches triangles left as
  // corners.
  edgeFormCount_ = 0;
}

void MBTree::prepareFaces() {
  faces.startIteration();
  while (MovingTriangle* face = faces.nextPointer()) face->prepare();
  edgeFormCount_ = faces.count;
}

void MBTree::logStatistics(ProgressCallback* progress) const {
  const int level = 20000;
  progress->logMessage(0, level, "MBTree statistics:\n");
  progress->increaseIndent();
  progress->logMessage(0, level, "Number of node faces: %i\n", leaves.count);
  progress->logMessage(0, level, "Number of tree nodes: %i\n", nodes.count);
  progress->logMessage(0, level, "Max tree depth: %i\n", statistics_.maxDepth());
  progress->decreaseIndent();
}
