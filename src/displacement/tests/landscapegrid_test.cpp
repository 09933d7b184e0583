/*
 * Checks a grid of heights sampled from a displacement map over one texture tile, and the binary
 * tree of height ranges built on its cells. init() turns each sampled value into value * amount +
 * shift, buildTree() splits a rectangle of cells down to single ones, and queryHeightRange() reads
 * the tree for a triangle's footprint. The grid is periodic, with one sample fewer a side than the
 * resolution, because coordinate 1 meets coordinate 0 again. Heights must be sampled before a tree
 * is built, and the build() helper resets the counters and stores the root.
 */
#include "displacement/landscapegrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "displacement/tests/landscapetestsamplers.h"
#include "foundation/tests/recordingprogress.h"
#include "foundation/winthreadmanager.h"
#include "sobrane/box.h"

using KUtils::Box;
using KUtils::Vector;

namespace {

// Records the total beside the progress values.
class TotalProgress : public RecordingProgress {
public:
  void setTotal(unsigned value) override { total = value; }
  unsigned total = 0;
};

LandscapeSettings settingsFor(DisplacementTexSampler* sampler, int resolution, float amount = 1.0f,
                              float shift = 0.0f) {
  LandscapeSettings settings;
  settings.sampler = sampler;
  settings.resolution = resolution;
  settings.amount = amount;
  settings.shift = shift;
  return settings;
}

// Starts the counters at zero and the root at depth 1, so a tree that is one leaf reports a
// maxDepth of 1. The rectangle is given as first and past-the-end cell.
void build(LandscapeGrid& grid, KUtils::ProgressCallback* progress = nullptr) {
  grid.maxDepth = 0;
  grid.leafCount = 0;
  grid.root = grid.buildTree(0, 0, grid.size, grid.size, 1, progress);
}

// The unequal slopes give u and v separate effects, so swapped axes or a wrongly wrapped index
// change the height.
float ramp(float u, float v) { return u + 10.0f * v; }

}  // namespace

TEST(LandscapeGrid, SamplesTheTileWithoutItsFarBorder) {
  FunctionSampler sampler(ramp);
  LandscapeGrid grid;
  grid.init(settingsFor(&sampler, 512), nullptr, nullptr);
  ASSERT_EQ(grid.size, 511);
  EXPECT_EQ(sampler.calls, 511 * 511);
  for (auto [x, y] : {std::pair{0, 0}, {510, 0}, {17, 300}, {510, 510}})
    EXPECT_FLOAT_EQ(grid.heights[x + 511 * y], ramp(x / 511.0f, y / 511.0f)) << x << "," << y;
  // Texture coordinate 1 meets 0: the last column and row read column and row 0.
  EXPECT_EQ(grid.height(511, 3), grid.height(0, 3));
  EXPECT_EQ(grid.height(3, 511), grid.height(3, 0));
  // Wrapping holds below zero as well, where a bare % would give a negative index.
  EXPECT_EQ(grid.height(-1, 3), grid.height(510, 3));
}

TEST(LandscapeGrid, CellsOfTheLastColumnAndRowTakeTheirFarCornersFromTheFirst) {
  FunctionSampler sampler(ramp);
  LandscapeGrid grid;
  grid.init(settingsFor(&sampler, 5), nullptr, nullptr);
  ASSERT_EQ(grid.size, 4);
  EXPECT_EQ(grid.buildTree(3, 3, 4, 4, 1, nullptr)->min, grid.heights[0]);
  // The corners are at u 0.75 and 0, v 0.25 and 0.5: the minimum is 0 + 2.5 and the maximum 0.75 +
  // 5.
  const LandscapeNode* lastColumn = grid.buildTree(3, 1, 4, 2, 1, nullptr);
  EXPECT_FLOAT_EQ(lastColumn->min, ramp(0.0f, 0.25f));
  EXPECT_FLOAT_EQ(lastColumn->max, ramp(0.75f, 0.5f));
}

TEST(LandscapeGrid, ResolutionTwoIsOneSampleAndALeafRoot) {
  FunctionSampler sampler([](float, float) { return 0.3f; });
  LandscapeGrid grid;
  grid.init(settingsFor(&sampler, 2, 2.0f, 1.0f), nullptr, nullptr);
  ASSERT_EQ(grid.size, 1);
  build(grid);
  ASSERT_NE(grid.root, nullptr);
  EXPECT_EQ(grid.root->leaf, 1);
  // 0.3 * 2 + 1 = 1.6. The one cell finds the same sample at all four corners, hence min equals
  // max.
  EXPECT_FLOAT_EQ(grid.root->min, 1.6f);
  EXPECT_EQ(grid.root->min, grid.root->max);
  EXPECT_EQ(grid.maxDepth, 1);
}

TEST(LandscapeGrid, ResolutionOneSamplesAsTwo) {
  FunctionSampler sampler([](float, float) { return 0.5f; });
  LandscapeGrid grid;
  grid.init(settingsFor(&sampler, 1), nullptr, nullptr);
  // One less than the resolution would be 0 samples; the grid keeps at least one, so a root can
  // still be built.
  EXPECT_EQ(grid.size, 1);
  build(grid);
  EXPECT_NE(grid.root, nullptr);
}

TEST(LandscapeGrid, SplitsTheLongerSideAndSquaresAlongY) {
  FunctionSampler sampler(ramp);
  LandscapeGrid grid;
  grid.init(settingsFor(&sampler, 9), nullptr, nullptr);
  const LandscapeNode* wide = grid.buildTree(2, 3, 4, 4, 1, nullptr);
  EXPECT_EQ(wide->axis, 0);
  EXPECT_EQ(wide->leaf, 0);
  // The left child is the cell at x0, the right one the cell at x0 + 1.
  EXPECT_FLOAT_EQ(wide->left->min, grid.height(2, 3));
  EXPECT_FLOAT_EQ(wide->right->max, grid.height(4, 4));
  EXPECT_EQ(wide->left->leaf, 1);
  const LandscapeNode* square = grid.buildTree(0, 0, 2, 2, 1, nullptr);
  EXPECT_EQ(square->axis, 1);
  EXPECT_FLOAT_EQ(square->left->max, grid.height(2, 1));
  EXPECT_FLOAT_EQ(square->right->min, grid.height(0, 1));
}

TEST(LandscapeGrid, HeightsAreValueTimesAmountPlusShiftAndRawRangeIsTheValues) {
  FunctionSampler sampler([](float, float) { return 0.5f; });
  LandscapeGrid grid;
  grid.init(settingsFor(&sampler, 9, 2.0f, 1.0f), nullptr, nullptr);
  for (int i = 0; i < 64; i++) EXPECT_EQ(grid.heights[i], 2.0f);
  EXPECT_EQ(grid.rawMin, 0.5f);
  EXPECT_EQ(grid.rawMax, 0.5f);
}

TEST(LandscapeGrid, EveryRowIsSampledOnceWhateverThePartCount) {
  WinThreadManager threads;
  std::vector<float> first;
  for (int parts : {1, 8}) {
    std::mutex mutex;
    std::vector<int> perRow(3, 0);
    FunctionSampler sampler([&](float u, float v) {
      std::lock_guard<std::mutex> lock(mutex);
      // u is 0 at the first sample of a row only, so this counts rows; v is 0, 1/3 or 2/3, and
      // rounding v * 3 recovers the row number.
      if (u == 0.0f) perRow[static_cast<int>(std::lround(v * 3.0f))]++;
      return u - v;
    });
    LandscapeGrid grid;
    grid.sampleThreads = parts;
    grid.init(settingsFor(&sampler, 4), nullptr, &threads);
    EXPECT_EQ(perRow, std::vector<int>(3, 1)) << parts << " parts";
    EXPECT_EQ(sampler.calls, 9);
    // Parts beyond the rows report nothing, which the merge leaves out.
    EXPECT_FLOAT_EQ(grid.rawMin, -2.0f / 3.0f);
    EXPECT_FLOAT_EQ(grid.rawMax, 2.0f / 3.0f);
    std::vector<float> heights(grid.heights.get(), grid.heights.get() + 9);
    if (first.empty()) first = heights;
    EXPECT_EQ(heights, first);
  }
}

// Many rows per part: however the rows fall to the parts, the grid and its range are the same.
TEST(LandscapeGrid, SamplesTheSameGridOnAnyPartCount) {
  WinThreadManager threads;
  FunctionSampler sampler([](float u, float v) { return std::sin(7.0f * u) * std::cos(5.0f * v) + 0.1f * u; });
  LandscapeGrid serial;
  serial.sampleThreads = 1;
  serial.init(settingsFor(&sampler, 70, 2.5f, -0.5f), nullptr, nullptr);
  for (int parts : {1, 3, 8, 100}) {
    LandscapeGrid grid;
    grid.sampleThreads = parts;
    grid.init(settingsFor(&sampler, 70, 2.5f, -0.5f), nullptr, &threads);
    // Exact equality is fair because a height depends on its own coordinates and not on the part
    // that computed it. The last count, 100, is more than the 69 rows.
    EXPECT_TRUE(std::equal(grid.heights.get(), grid.heights.get() + 69 * 69, serial.heights.get())) << parts;
    EXPECT_EQ(grid.rawMin, serial.rawMin) << parts;
    EXPECT_EQ(grid.rawMax, serial.rawMax) << parts;
  }
}

TEST(LandscapeGrid, ReportsRowsAndEveryFewThousandLeaves) {
  FunctionSampler sampler(ramp);
  LandscapeGrid grid;
  grid.sampleThreads = 1;
  TotalProgress sampling;
  grid.init(settingsFor(&sampler, 65), &sampling, nullptr);
  EXPECT_EQ(sampling.total, 64u);
  ASSERT_FALSE(sampling.progressValues().empty());
  EXPECT_EQ(sampling.progressValues().front(), 0u);
  EXPECT_EQ(sampling.progressValues().back(), 64u);
  TotalProgress building;
  build(grid, &building);
  // A report follows every 2048 leaves, and 64 * 64 = 4096 leaves make two. A binary tree over
  // them has 2 * 4096 - 1 = 8191 nodes, and twelve halvings from 4096 cells to one put the leaves
  // at depth 13.
  EXPECT_EQ(building.progressValues(), (std::vector<unsigned>{2048, 4096}));
  EXPECT_EQ(grid.leafCount, 64 * 64);
  EXPECT_EQ(grid.nodes.count, 2 * 64 * 64 - 1);
  EXPECT_EQ(grid.nodes.blockSize, 20000);
  EXPECT_EQ(grid.maxDepth, 13);
}

TEST(LandscapeGrid, AnAbortLeavesUnsampledRowsAtTheShift) {
  FunctionSampler sampler(ramp);
  LandscapeGrid grid;
  RecordingProgress progress;
  progress.abortAnswer = 1;
  grid.init(settingsFor(&sampler, 9, 3.0f, -0.25f), &progress, nullptr);
  // The abort takes effect before the first sample, so the heights hold the shift alone and the
  // amount 3 has no part in them.
  EXPECT_EQ(sampler.calls, 0);
  for (int i = 0; i < 64; i++) EXPECT_EQ(grid.heights[i], -0.25f);
}

// The part's exception ends it in the thread manager; the row it was in and the rows no part took
// hold the shift.
TEST(LandscapeGrid, ASamplerThatThrowsLeavesTheRestAtTheShift) {
  WinThreadManager threads;
  FunctionSampler sampler([](float u, float v) {
    // The limits lie halfway between samples, out of reach of rounding: the first sample to throw
    // is row 3, column 5.
    if (v * 8.0f > 2.5f && u * 8.0f > 4.5f) throw std::runtime_error("map failed");
    return 1.0f;
  });
  LandscapeGrid grid;
  grid.sampleThreads = 1;
  grid.init(settingsFor(&sampler, 9, 3.0f, -0.25f), nullptr, &threads);
  // With one part the rows go in order, so 3 * 8 + 5 = 29 samples were written as 1 * 3 - 0.25 =
  // 2.75 before the exception.
  for (int i = 0; i < 64; i++) EXPECT_EQ(grid.heights[i], i < 3 * 8 + 5 ? 2.75f : -0.25f) << i;
}

TEST(LandscapeGrid, QueryAnswersACoveredNodeWithoutDescending) {
  FunctionSampler sampler(ramp);
  LandscapeGrid grid;
  grid.init(settingsFor(&sampler, 9), nullptr, nullptr);
  build(grid);
  // The root splits along y at 4; its lower half [0, 8] x [0, 4] lies inside this footprint.
  LandscapeNode* lower = grid.root->left;
  // Planted values: real heights in this half run from 0 to 5.875, so -7 and 7 can be answered
  // only from this node and not from its children.
  lower->min = -7.0f;
  lower->max = 7.0f;
  const Vector corners[3] = {Vector(0, 0, 0), Vector(8, 0, 0), Vector(0, 4, 0)};
  Box bounds;
  for (const Vector& c : corners) bounds += c;
  float min, max;
  grid.queryHeightRange(corners, bounds, grid.root, {0, 0, 8, 8}, min, max);
  EXPECT_EQ(min, -7.0f);
  EXPECT_EQ(max, 7.0f);
  // A footprint inside one cell reads that leaf.
  const Vector small[3] = {Vector(5.2f, 6.1f, 0), Vector(5.8f, 6.1f, 0), Vector(5.2f, 6.9f, 0)};
  Box smallBounds;
  for (const Vector& c : small) smallBounds += c;
  // min and max are set afresh, with nothing left of the -7 and 7 from the first query.
  grid.queryHeightRange(small, smallBounds, grid.root, {0, 0, 8, 8}, min, max);
  EXPECT_FLOAT_EQ(min, grid.height(5, 6));
  EXPECT_FLOAT_EQ(max, grid.height(6, 7));
}

TEST(LandscapeGrid, FreeDataThenInitRestoresTheHeights) {
  FunctionSampler sampler(ramp);
  LandscapeGrid grid;
  const LandscapeSettings settings = settingsFor(&sampler, 17, 0.5f, 2.0f);
  grid.init(settings, nullptr, nullptr);
  build(grid);
  const std::vector<float> before(grid.heights.get(), grid.heights.get() + 256);
  grid.freeData();
  EXPECT_EQ(grid.size, 0);
  EXPECT_EQ(grid.root, nullptr);
  EXPECT_EQ(grid.heights, nullptr);
  EXPECT_EQ(grid.nodes.count, 0);
  EXPECT_FLOAT_EQ(grid.amount, 0.5f);
  grid.init(settings, nullptr, nullptr);
  EXPECT_EQ(std::vector<float>(grid.heights.get(), grid.heights.get() + 256), before);
}
