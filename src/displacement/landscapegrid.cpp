#include "displacement/landscapegrid.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "displacement/displacementtexsampler.h"
#include "foundation/winthreadmanager.h"
#include "sobrane/box.h"
#include "sobrane/progresscallback.h"
#include "sobrane/threadmanager.h"

namespace {

// One part of the sampling: takes the next row no part has taken, until none is left or the
// render aborts. Once all parts have returned, the rows below sampledRows() hold heights and the
// others were never touched.
class LandscapeSampleJob final : public KUtils::ThreadJob {
public:
  LandscapeSampleJob(float* heights, int size, float amount, float shift, DisplacementTexSampler* sampler, int parts)
      : heights(heights), size(size), amount(amount), shift(shift), sampler(sampler), partMin(parts, 1e30f),
        partMax(parts, -1e30f) {}

  void run(int* abortFlag, int* rowCounter, int partIndex, int) override {
    // Kept in registers: the sampler's virtual call would otherwise reload them from the job.
    float* const grid = heights;
    const int n = size;
    const float factor = amount, offset = shift;
    DisplacementTexSampler* const texture = sampler;
    const float scale = static_cast<float>(n);
    float low = 1e30f, high = -1e30f;
    while (!__atomic_load_n(abortFlag, __ATOMIC_RELAXED)) {
      const int i = nextRow.fetch_add(1, std::memory_order_relaxed);
      if (i >= n) break;
      float* row = grid + static_cast<size_t>(n) * i;
      // A sampler that throws leaves the rest of its row at texture value 0.
      std::fill(row, row + n, offset);
      for (int j = 0; j < n; j++) {
        const float e = texture->evaluate(static_cast<float>(j) / scale, static_cast<float>(i) / scale);
        row[j] = e * factor + offset;
        low = std::min(low, e);
        high = std::max(high, e);
      }
      __atomic_add_fetch(rowCounter, 1, __ATOMIC_RELAXED);
    }
    partMin[partIndex] = low;
    partMax[partIndex] = high;
  }

  int sampledRows() const { return std::min(nextRow.load(std::memory_order_relaxed), size); }

  float* heights;
  int size;
  float amount, shift;
  DisplacementTexSampler* sampler;
  std::vector<float> partMin, partMax;

private:
  // On a line of its own: every part writes it once per row, and the fields above are read for
  // every sample.
  alignas(64) std::atomic<int> nextRow{0};
};

}  // namespace

void LandscapeGrid::init(const LandscapeSettings& settings, KUtils::ProgressCallback* progress,
                         KUtils::ThreadManager* threadManager) {
  sampler = settings.sampler;
  amount = settings.amount;
  shift = settings.shift;
  waterLevelOn = settings.waterLevelOn;
  waterLevel = settings.waterLevel;
  precision = settings.precision;
  // The walk and the bounds divide by N and descend from the root: a grid has one sample at least.
  size = std::max(settings.resolution - 1, 1);
  useAverage = settings.useAverage;
  tightBounds = settings.tightBounds;
  sampleTexture(amount, shift, progress, threadManager);
  root = nullptr;
}

void LandscapeGrid::sampleTexture(float factor, float offset, KUtils::ProgressCallback* progress,
                                  KUtils::ThreadManager* threadManager) {
  const size_t count = static_cast<size_t>(size) * size;
  // Filled by the parts, so the pages are first touched on every processor at once.
  heights.reset(new float[count]);
  if (progress) {
    progress->setTotal(static_cast<unsigned>(size));
    progress->setProgress(0);
  }
  rawMin = 1e30f;
  rawMax = -1e30f;
  const int parts = sampleThreads > 0 ? sampleThreads : getNumProcessors();
  LandscapeSampleJob job(heights.get(), size, factor, offset, sampler, parts);
  if (threadManager) {
    threadManager->runParallel(parts, &job, progress, 1);
  } else {
    int abort = 0, rows = 0;
    for (int part = 0; part < parts; part++) {
      if (progress && progress->checkAbort()) abort = 1;
      job.run(&abort, &rows, part, parts);
      if (progress) progress->setProgress(static_cast<unsigned>(rows));
    }
  }
  // Rows an abort leaves unsampled read as texture value 0.
  std::fill(heights.get() + static_cast<size_t>(size) * job.sampledRows(), heights.get() + count, offset);
  for (int part = 0; part < parts; part++) {
    rawMin = std::min(rawMin, job.partMin[part]);
    rawMax = std::max(rawMax, job.partMax[part]);
  }
}

float LandscapeGrid::height(int x, int y) const {
  x %= size;
  y %= size;
  if (x < 0) x += size;
  if (y < 0) y += size;
  return heights[x + static_cast<size_t>(size) * y];
}

LandscapeNode* LandscapeGrid::buildTree(int x0, int y0, int x1, int y1, int depth, KUtils::ProgressCallback* progress) {
  if (x0 == x1 || y0 == y1) return nullptr;
  maxDepth = std::max(maxDepth, depth);
  LandscapeNode* node = nodes.newElementLocked();
  node->min = 1e20f;
  node->max = -1e20f;
  node->axis = 0;
  node->left = node->right = nullptr;
  if (x1 == x0 + 1 && y1 == y0 + 1) {
    for (int corner = 0; corner < 4; corner++) {
      const float h = height(x0 + (corner & 1), y0 + (corner >> 1));
      node->min = std::min(node->min, h);
      node->max = std::max(node->max, h);
    }
    node->leaf = 1;
    leafCount++;
    if (progress && leafCount % kLeafProgressStep == 0) progress->setProgress(static_cast<unsigned>(leafCount));
    return node;
  }
  node->leaf = 0;
  if (y1 - y0 < x1 - x0) {
    const int mid = (x0 + x1) >> 1;
    node->axis = 0;
    node->left = buildTree(x0, y0, mid, y1, depth + 1, progress);
    node->right = buildTree(mid, y0, x1, y1, depth + 1, progress);
  } else {
    const int mid = (y0 + y1) >> 1;
    node->axis = 1;
    node->left = buildTree(x0, y0, x1, mid, depth + 1, progress);
    node->right = buildTree(x0, mid, x1, y1, depth + 1, progress);
  }
  for (const LandscapeNode* child : {node->left, node->right})
    if (child) {
      node->min = std::min(node->min, child->min);
      node->max = std::max(node->max, child->max);
    }
  return node;
}

void LandscapeGrid::queryHeightRange(const KUtils::Vector corners[3], const KUtils::Box& bounds,
                                     const LandscapeNode* node, LandscapeRect rect, float& min, float& max) const {
  if (!node) {
    min = 1e20f;
    max = -1e20f;
    return;
  }
  if (node->leaf || (rect.x0 >= bounds.pmin.x && rect.x1 <= bounds.pmax.x && rect.y0 >= bounds.pmin.y &&
                     rect.y1 <= bounds.pmax.y)) {
    min = node->min;
    max = node->max;
    return;
  }
  const int axis = node->axis;
  const int lo = axis ? rect.y0 : rect.x0, hi = axis ? rect.y1 : rect.x1;
  const int mid = (lo + hi) / 2;
  LandscapeRect lower = rect, upper = rect;
  (axis ? lower.y1 : lower.x1) = mid;
  (axis ? upper.y0 : upper.x0) = mid;
  const float m = static_cast<float>(mid);
  const bool allBelow = corners[0][axis] <= m && corners[1][axis] <= m && corners[2][axis] <= m;
  const bool allAbove = corners[0][axis] >= m && corners[1][axis] >= m && corners[2][axis] >= m;
  if (allBelow) return queryHeightRange(corners, bounds, node->left, lower, min, max);
  if (allAbove) return queryHeightRange(corners, bounds, node->right, upper, min, max);
  float leftMin, leftMax, rightMin, rightMax;
  queryHeightRange(corners, bounds, node->left, lower, leftMin, leftMax);
  queryHeightRange(corners, bounds, node->right, upper, rightMin, rightMax);
  min = std::min(leftMin, rightMin);
  max = std::max(leftMax, rightMax);
}

void LandscapeGrid::freeData() {
  heights.reset();
  size = 0;
  nodes.freeMem();
  root = nullptr;
}
