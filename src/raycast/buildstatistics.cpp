/*
 * Gathers a tree build's counts from jobs that run at the same time and writes the SDTree's
 * summary to the log. reset must come before a build, or its counts add to those of the last one.
 * The jobs then note depths and leaves as they go. logStatistics combines these totals with the
 * sizes of the stores, so it belongs after the jobs.
 */
#include "raycast/buildstatistics.h"

#include "raycast/sdtree.h"
#include "sobrane/progresscallback.h"

using KUtils::ProgressCallback;

void BuildStatistics::reset() {
  maxDepth_.store(0, std::memory_order_relaxed);
  leafCount_.store(0, std::memory_order_relaxed);
  levelSum_.store(0, std::memory_order_relaxed);
}

void BuildStatistics::noteDepth(int depth) {
  int seen = maxDepth_.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once another job has stored as much: noting 7
  // over 5 stops when seen comes back as 8.
  while (depth > seen && !maxDepth_.compare_exchange_weak(seen, depth, std::memory_order_relaxed)) {
  }
}

void BuildStatistics::addLeaf(int level) {
  leafCount_.fetch_add(1, std::memory_order_relaxed);
  levelSum_.fetch_add(level, std::memory_order_relaxed);
}

void BuildStatistics::addLeaves(int count, int levelSum) {
  leafCount_.fetch_add(count, std::memory_order_relaxed);
  levelSum_.fetch_add(levelSum, std::memory_order_relaxed);
}

void SDTree::logStatistics(ProgressCallback* progress) const {
  const int level = 20000;
  int leafCount = statistics_.leafCount();
  // A build aborted before its first leaf has none; its averages are logged as 0.
  double averageLevel = leafCount ? static_cast<double>(statistics_.levelSum()) / leafCount : 0.0;
  double averageFaces = leafCount ? static_cast<double>(leaves.count) / leafCount : 0.0;
  // Counts allocated capacity, not elements in use: a node block of capacity 1000 adds 16020
  // bytes.
  double bytes = storeBytes(faces, 52) + storeBytes(nodes, 16) + storeBytes(leaves, 4);
  progress->logMessage(0, level, "SDTree statistics:\n");
  progress->increaseIndent();
  progress->logMessage(0, level, "Total number of faces stored: %i\n", faces.count);
  progress->logMessage(0, level, "Max tree depth: %i\n", statistics_.maxDepth());
  progress->logMessage(0, level, "Average tree depth: %g\n", averageLevel);
  progress->logMessage(0, level, "Number of tree nodes: %i\n", nodes.count);
  progress->logMessage(0, level, "Number of tree faces: %i\n", leaves.count);
  progress->logMessage(0, level, "Number of tree leafs: %i\n", leafCount);
  progress->logMessage(0, level, "Average faces/leaf: %g\n", averageFaces);
  progress->logMessage(0, level, "Memory usage: %.2f MB\n", bytes / 1048576.0);
  progress->decreaseIndent();
}
