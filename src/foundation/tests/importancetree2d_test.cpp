/*
 * Checks a tree that draws points of the unit square in proportion to the brightness of a colour
 * function, using values worked out by hand, statistics and PlainTree, a simple second
 * implementation. A test wraps a lambda in FunctionCallback, builds the tree on a grid of cells
 * and calls sample, which turns two random numbers into a point with its ratio in z, or getWeight,
 * which finds that ratio from a point. The ratio is a cell's area divided by its probability: 1
 * means uniform, and 0 marks a cell that can't be drawn.
 */
#include "foundation/importancetree2d.h"

#include "foundation/hugepagearray.h"
#include "foundation/winthreadmanager.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <tuple>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using KUtils::Color;

// A colour function given as a lambda of (u, v).
class FunctionCallback : public ImportanceTree2D::ColorCallback {
public:
  explicit FunctionCallback(std::function<Color(float, float)> f) : f(std::move(f)) {}
  void eval(Color& colour, float u, float v, float, float) override {
    colour = f(u, v);
    calls++;
  }
  std::function<Color(float, float)> f;
  int calls = 0;
};

Color grey(float g) { return Color(g, g, g); }

TEST(ImportanceTree2D, BlackTextureSamplesUniformly) {
  FunctionCallback black([](float, float) { return grey(0.0f); });
  ImportanceTree2D tree(64);
  // With no weight anywhere, the splits fall back to the share of area and the random range maps
  // onto the square unchanged: the point is the random pair and its ratio is 1.
  tree.build(&black, 5, 3, 0, 0);
  for (auto [r1, r2] : {std::pair{0.0f, 0.0f}, {0.3f, 0.7f}, {0.99f, 0.41f}}) {
    KUtils::Vector s = tree.sample(r1, r2, nullptr);
    EXPECT_NEAR(s.x, r1, 1e-6);
    EXPECT_NEAR(s.y, r2, 1e-6);
    EXPECT_FLOAT_EQ(s.z, 1.0f);
    EXPECT_FLOAT_EQ(tree.getWeight(r1, r2, nullptr), 1.0f);
  }
}

TEST(ImportanceTree2D, SingleCellReturnsTheRandomPairAndItsColour) {
  FunctionCallback f([](float u, float v) { return Color(u, v, 0.25f); });
  ImportanceTree2D tree(8);
  // One cell means no split. Its colour is the maximum over the four corners of the square, hence
  // 1, 1 and 0.25 rather than the function's value at (0.2, 0.6).
  tree.build(&f, 1, 1, 0, 0);
  EXPECT_EQ(tree.getNodeCount(), 1);
  Color c;
  KUtils::Vector s = tree.sample(0.2f, 0.6f, &c);
  EXPECT_FLOAT_EQ(s.x, 0.2f);
  EXPECT_FLOAT_EQ(s.y, 0.6f);
  EXPECT_FLOAT_EQ(s.z, 1.0f);
  EXPECT_FLOAT_EQ(c.r, 1.0f);
  EXPECT_FLOAT_EQ(c.g, 1.0f);
  EXPECT_FLOAT_EQ(c.b, 0.25f);
}

TEST(ImportanceTree2D, DarkHalfIsNeverSampledAndWeighsZero) {
  // Evaluated on 4 x 1, the border sample u = 0.5 is dark, so the first leaf weighs 0.
  FunctionCallback f([](float u, float) { return grey(u > 0.5f ? 1.0f : 0.0f); });
  ImportanceTree2D tree(8);
  tree.build(&f, 2, 1, 4, 1);
  // The lit half is drawn with probability 1 and covers half the square, so the ratio is 0.5 / 1.
  // The lowest random number, 0, has to land there too.
  for (float r1 : {0.0f, 0.25f, 0.5f, 0.999f}) {
    KUtils::Vector s = tree.sample(r1, 0.5f, nullptr);
    EXPECT_GE(s.x, 0.5f);
    EXPECT_FLOAT_EQ(s.z, 0.5f);
  }
  for (float u : {0.0f, 0.2f, 0.49f}) EXPECT_EQ(tree.getWeight(u, 0.3f, nullptr), 0.0f);
  EXPECT_FLOAT_EQ(tree.getWeight(0.7f, 0.3f, nullptr), 0.5f);
}

TEST(ImportanceTree2D, NearlyDarkChildIsNotEnteredByTheFirstPoint) {
  FunctionCallback f([](float u, float) { return grey(u > 0.5f ? 1.0f : 1e-13f); });
  ImportanceTree2D tree(8);
  // The dark child's probability is about 1e-13. Comparing r1 = 0 with that split alone would
  // enter it and give a ratio near 0.5 / 1e-13 = 5e12, so such a child counts as unreachable and
  // weighs 0.
  tree.build(&f, 2, 1, 4, 1);
  KUtils::Vector s = tree.sample(0.0f, 0.0f, nullptr);
  EXPECT_GE(s.x, 0.5f);
  EXPECT_TRUE(std::isfinite(s.z));
  EXPECT_EQ(tree.getWeight(0.1f, 0.0f, nullptr), 0.0f);
}

TEST(ImportanceTree2D, NegativeAndNaNColoursWeighZero) {
  FunctionCallback f([](float u, float v) {
    if (u < 0.3f) return grey(-5.0f);
    if (v < 0.3f) return grey(std::nanf(""));
    return grey(2.0f);
  });
  ImportanceTree2D tree(16);
  // On this grid the first column of cells has -5 at its corners, and the remaining cells of the
  // first row have nothing but NaN and -5. A NaN taken into a sum would spread to the splits above
  // it.
  tree.build(&f, 4, 4, 0, 0);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
  for (int i = 0; i < 200; i++) {
    KUtils::Vector s = tree.sample(uniform(rng), uniform(rng), nullptr);
    EXPECT_TRUE(std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z));
    EXPECT_TRUE(std::isfinite(tree.getWeight(uniform(rng), uniform(rng), nullptr)));
  }
}

TEST(ImportanceTree2D, LeafColourIsTheComponentMaximumOverSharedBorders) {
  // Two leaves on a 2 x 1 grid sample x = 0..1 and x = 1..2: the border column x = 1 is shared.
  FunctionCallback f([](float u, float v) {
    if (u == 0.0f) return Color(0.9f, 0.0f, 0.0f);
    if (u == 0.5f) return v == 0.0f ? Color(0.0f, 0.7f, 0.0f) : Color(0.0f, 0.0f, 0.6f);
    return Color(0.1f, 0.1f, 0.1f);
  });
  ImportanceTree2D tree(8);
  tree.build(&f, 2, 1, 0, 0);
  // Each of the 3 x 2 points is evaluated once, though both leaves use the border column.
  EXPECT_EQ(f.calls, 3 * 2);
  // The left leaf takes red from u = 0, green from (0.5, 0) and blue from (0.5, 1); the right leaf
  // shares the last two and has 0.1 for red. No single sample has either colour.
  Color left, right;
  tree.getWeight(0.25f, 0.5f, &left);
  tree.getWeight(0.75f, 0.5f, &right);
  EXPECT_EQ(std::vector<float>({left.r, left.g, left.b}), std::vector<float>({0.9f, 0.7f, 0.6f}));
  EXPECT_EQ(std::vector<float>({right.r, right.g, right.b}), std::vector<float>({0.1f, 0.7f, 0.6f}));
}

// Random cell weights on grids whose sides are not powers of two.
class RandomGrid : public testing::TestWithParam<std::pair<int, int>> {
protected:
  // The weight of each cell as the build takes it: the brightest of its four corner samples.
  std::vector<double> cellWeights(int w, int h, const std::vector<float>& corners) {
    std::vector<double> cells(size_t(w * h));
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        float m = 0.0f;
        for (int dy = 0; dy < 2; dy++)
          for (int dx = 0; dx < 2; dx++) m = std::max(m, corners[size_t((y + dy) * (w + 1) + x + dx)]);
        cells[size_t(y * w + x)] = m;
      }
    return cells;
  }
};

TEST_P(RandomGrid, SamplesFollowTheWeightsAndLookUpsAgree) {
  auto [w, h] = GetParam();
  std::mt19937 rng(uint32_t(w * 131 + h));
  std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
  std::vector<float> corners(size_t((w + 1) * (h + 1)));
  for (float& c : corners) c = 0.05f + uniform(rng);
  FunctionCallback f([&](float u, float v) {
    // Rounds to the nearest corner: u arrives as a float near x / w, and truncation could give the
    // corner before.
    int x = int(std::lround(u * float(w)));
    int y = int(std::lround(v * float(h)));
    return grey(corners[size_t(y * (w + 1) + x)]);
  });
  ImportanceTree2D tree(100);
  tree.build(&f, w, h, 0, 0);
  std::vector<double> weights = cellWeights(w, h, corners);
  double total = 0.0;
  for (double c : weights) total += c;

  const int n = 40000;
  std::vector<int> counts(weights.size(), 0);
  for (int i = 0; i < n; i++) {
    KUtils::Vector s = tree.sample(uniform(rng), uniform(rng), nullptr);
    // s.x * w can round up to w for a point close to 1.
    int x = std::min(int(s.x * float(w)), w - 1);
    int y = std::min(int(s.y * float(h)), h - 1);
    size_t cell = size_t(y * w + x);
    counts[cell]++;
    // The area of a cell over its probability: on a 7 x 5 grid, a cell with twice the mean weight
    // has (1 / 35) / (2 / 35) = 0.5.
    double expectedRatio = (1.0 / double(w * h)) / (weights[cell] / total);
    ASSERT_NEAR(s.z, expectedRatio, 1e-4 * expectedRatio) << "cell " << x << "," << y;
    ASSERT_NEAR(tree.getWeight(s.x, s.y, nullptr), s.z, 1e-4 * expectedRatio) << "at " << s.x << "," << s.y;
  }
  double chi2 = 0.0;
  for (size_t i = 0; i < weights.size(); i++) {
    double expected = n * weights[i] / total;
    chi2 += (counts[i] - expected) * (counts[i] - expected) / expected;
  }
  // The 0.999 quantile of chi-square with k - 1 degrees of freedom, by Wilson-Hilferty.
  double k = double(weights.size() - 1);
  // The 0.999 quantile of the standard normal distribution. For 7 x 5 cells, k is 34 and the limit
  // about 65.3.
  double z = 3.09;
  double limit = k * std::pow(1.0 - 2.0 / (9.0 * k) + z * std::sqrt(2.0 / (9.0 * k)), 3.0);
  EXPECT_LT(chi2, limit);
}

INSTANTIATE_TEST_SUITE_P(Sides, RandomGrid,
                         testing::Values(std::pair{7, 5}, std::pair{3, 11}, std::pair{6, 6}, std::pair{13, 1}));

// A plain recursive tree over the same cells, for comparing results bit for bit: every region is
// split at the integer middle of its longer side (the columns on ties) in proportion to the
// weights below it, and a descent follows the random numbers against the splits in doubles.
class PlainTree {
public:
  // The evaluation sizes must not be 0, so the caller puts the cell counts in their place. A cell
  // covers the evaluation points from the one at or before its low border to the one at or after
  // its high border: with 3 cells on 17 steps, cell 1 runs from floor(5.67) = 5 to ceil(11.33) =
  // 12, and points 5 and 6 belong to cell 0 as well.
  PlainTree(const std::function<Color(float, float)>& f, int w, int h, int evalWidth, int evalHeight)
      : w(w), h(h), colours(size_t(w * h)), weights(size_t(w * h)) {
    const float du = 1.0f / float(evalWidth), dv = 1.0f / float(evalHeight);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        float m[3] = {0.0f, 0.0f, 0.0f};
        for (int py = int(std::floor(double(y) * evalHeight / h)); py <= int(std::ceil(double(y + 1) * evalHeight / h)); py++)
          for (int px = int(std::floor(double(x) * evalWidth / w)); px <= int(std::ceil(double(x + 1) * evalWidth / w)); px++) {
            const Color c = f(float(px) * du, float(py) * dv);
            const float components[3] = {c.r, c.g, c.b};
            // Starting at 0 and replacing on > keeps negative components out, and NaN too, since a
            // comparison with it is false.
            for (int k = 0; k < 3; k++) m[k] = components[k] > m[k] ? components[k] : m[k];
          }
        colours[size_t(y * w + x)] = Color(m[0], m[1], m[2]);
        weights[size_t(y * w + x)] = std::max(std::max(m[0], m[1]), m[2]);
      }
  }

  // The point, its ratio and its leaf's colour for the random pair.
  KUtils::Vector sample(float r1, float r2, Color* colour) const {
    const float r[2] = {inRange(r1), inRange(r2)};
    const Region leaf = descend([&r](const Region& first, double p, int axis) {
      // A child with at most 1e-12 of the probability is passed over whatever the random number;
      // otherwise a number on the split goes to the second child. With p = 1e-13, r = 0 thus takes
      // the second child although it lies below the split.
      return p <= 1e-12 || (1.0 - p > 1e-12 && double(r[axis]) >= first.high[axis]);
    });
    *colour = colours[size_t(leaf.begin[1] * w + leaf.begin[0])];
    float point[2];
    for (int a = 0; a < 2; a++) {
      // Stretches the leaf's part of the random range to [0, 1) and lays it between the leaf's
      // borders. With p = 0.25 and a cut at u = 0.5, r = 0.625 gives (0.625 - 0.25) / 0.75 = 0.5
      // and so u = 0.75. The upper clamp is itself a float, so the conversion of unit can't round
      // up to 1.
      const double unit = std::min(std::max((double(r[a]) - leaf.low[a]) / (leaf.high[a] - leaf.low[a]), 0.0),
                                   double(0x1.fffffep-1f));
      point[a] = float(leaf.lowBorder[a] + float(unit) * (leaf.highBorder[a] - leaf.lowBorder[a]));
    }
    return KUtils::Vector(point[0], point[1], ratio(leaf));
  }

  // The ratio and colour of the cell that holds (u, v).
  float weightAt(float u, float v, Color* colour) const {
    const float at[2] = {u, v};
    // A point on a border belongs to the second child. Values outside the square need no clamp: -1
    // is below the borders and ends in the first cell, 1.5 ends in the last one, and NaN compares
    // false and goes the way of -1.
    const Region leaf = descend([&at](const Region& first, double, int axis) {
      return double(at[axis]) >= first.highBorder[axis];
    });
    *colour = colours[size_t(leaf.begin[1] * w + leaf.begin[0])];
    return ratio(leaf);
  }

  // The splits of the random range on an axis, as floats and their neighbours: a point there falls
  // on the far side only when the float is not below the split.
  std::vector<float> floatsAtSplits(int axis) const { return floatsAt(axis, &Region::high); }
  // The same for the cell borders in the unit square.
  std::vector<float> floatsAtBorders(int axis) const { return floatsAt(axis, &Region::highBorder); }

private:
  // One node on the way down, with its place in three spaces: cells, unit square and random range.
  // share is its fraction of the area and probability its chance to be drawn; both are products of
  // the split fractions from the root on.
  struct Region {
    int begin[2], end[2];               // cells
    double lowBorder[2], highBorder[2];  // in the unit square
    double low[2], high[2];              // of the random range
    double share, probability;
  };

  // Maps into [0, 1), with the largest float below 1 at the top. NaN fails r > 0 and becomes 0.
  static float inRange(float r) { return r > 0.0f ? std::min(r, 0x1.fffffep-1f) : 0.0f; }
  static float ratio(const Region& leaf) { return leaf.probability > 0.0 ? float(leaf.share / leaf.probability) : 0.0f; }

  // The leaf reached by taking the second child wherever takeSecond(first child, p, axis) holds.
  template <class TakeSecond>
  Region descend(const TakeSecond& takeSecond) const {
    Region region{{0, 0}, {w, h}, {0.0, 0.0}, {1.0, 1.0}, {0.0, 0.0}, {1.0, 1.0}, 1.0, 1.0};
    while (region.end[0] - region.begin[0] > 1 || region.end[1] - region.begin[1] > 1) {
      // Has to agree with weight and collectSplits, which choose the axis by the same comparison:
      // descents and sums must cut the same regions.
      const int axis = region.end[0] - region.begin[0] < region.end[1] - region.begin[1] ? 1 : 0;
      auto [first, second, p] = split(region, axis);
      region = takeSecond(first, p, axis) ? second : first;
    }
    return region;
  }

  // Each region's sum is kept, so that large grids stay quick.
  double weight(int x0, int y0, int x1, int y1) const {
    if (x1 - x0 == 1 && y1 - y0 == 1) return weights[size_t(y0 * w + x0)];
    const auto key = std::make_tuple(x0, y0, x1, y1);
    if (auto known = sums.find(key); known != sums.end()) return known->second;
    // The sum follows the cuts of the descent instead of running along the rows, because the order
    // of additions can change the last bits and the results are compared exactly.
    const int axis = x1 - x0 < y1 - y0 ? 1 : 0;
    const int middle = axis ? (y0 + y1) / 2 : (x0 + x1) / 2;
    const double sum = axis ? weight(x0, y0, x1, middle) + weight(x0, middle, x1, y1)
                            : weight(x0, y0, middle, y1) + weight(middle, y0, x1, y1);
    sums.emplace(key, sum);
    return sum;
  }

  using Bound = double (Region::*)[2];

  std::vector<float> floatsAt(int axis, Bound bound) const {
    std::vector<float> out;
    collectSplits(Region{{0, 0}, {w, h}, {0.0, 0.0}, {1.0, 1.0}, {0.0, 0.0}, {1.0, 1.0}, 1.0, 1.0}, axis, bound, out);
    return out;
  }

  void collectSplits(const Region& region, int axis, Bound bound, std::vector<float>& out) const {
    if (region.end[0] - region.begin[0] == 1 && region.end[1] - region.begin[1] == 1) return;
    const int splitAxis = region.end[0] - region.begin[0] < region.end[1] - region.begin[1] ? 1 : 0;
    auto [first, second, p] = split(region, splitAxis);
    if (splitAxis == axis) {
      const float f = float((first.*bound)[axis]);
      out.insert(out.end(), {std::nextafter(f, 0.0f), f, std::nextafter(f, 1.0f)});
    }
    // Both children are followed even when this split is on the other axis, since deeper ones can
    // be on the wanted axis. A border met in several branches is listed several times.
    collectSplits(first, axis, bound, out);
    collectSplits(second, axis, bound, out);
  }

  std::tuple<Region, Region, double> split(const Region& region, int axis) const {
    Region first = region, second = region;
    const int middle = (region.begin[axis] + region.end[axis]) / 2;
    first.end[axis] = second.begin[axis] = middle;
    // The cut's position and p are rounded to float and then used as doubles; the exact comparison
    // depends on that rounding. Seven columns are cut after the third, so t is 3 / 7 as a float.
    const double t = float(double(middle - region.begin[axis]) / double(region.end[axis] - region.begin[axis]));
    first.highBorder[axis] = second.lowBorder[axis] =
        region.lowBorder[axis] + t * (region.highBorder[axis] - region.lowBorder[axis]);
    const double w1 = weight(first.begin[0], first.begin[1], first.end[0], first.end[1]);
    const double w2 = weight(second.begin[0], second.begin[1], second.end[0], second.end[1]);
    // With both sums below 0.001 the split goes by area, which also avoids 0 / 0; otherwise w1 +
    // w2 is at least 0.001. Weights of 3 and 1 give p = 0.75.
    const double p = w1 < 0.001 && w2 < 0.001 ? float(t) : float(w1 / (w1 + w2));
    // Both children take the same double as their common end, so no random number falls between
    // them.
    first.high[axis] = second.low[axis] = region.low[axis] + p * (region.high[axis] - region.low[axis]);
    first.share = region.share * t;
    second.share = region.share * (1.0 - t);
    // Agrees with the 1e-12 tests in sample: a child passed over there gets probability 0 here,
    // and ratio then returns 0 for the leaves below it.
    first.probability = p <= 1e-12 ? 0.0 : region.probability * p;
    second.probability = 1.0 - p <= 1e-12 ? 0.0 : region.probability * (1.0 - p);
    return {first, second, p};
  }

  int w, h;
  std::vector<Color> colours;
  std::vector<float> weights;
  // Filled from const methods, so a PlainTree is for one thread at a time.
  mutable std::map<std::tuple<int, int, int, int>, double> sums;
};

TEST(ImportanceTree2D, SamplesAsAPlainRecursiveTreeBitForBit) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
  std::vector<float> noise(1024);
  for (float& n : noise) n = uniform(rng);
  // Depends on the point and the component alone, so both trees see the same function. (0.5, 0.5)
  // reads entry 4458 & 1023 = 362 for k = 0 and entry 393 for k = 1.
  auto hash = [&noise](float u, float v, int k) { return noise[size_t(int(u * 997.0f + v * 7919.0f) + k * 31) & 1023]; };
  struct Case {
    int w, h, evalWidth, evalHeight;
    std::function<Color(float, float)> f;
  };
  // An evaluation size of 0 stands for the cell count. In the 9 x 7 case a cell weighs at most
  // 0.0005: small regions stay under the 0.001 limit and split by area, while larger ones can pass
  // it and split by weight.
  const Case cases[] = {
      {7, 5, 0, 0, [&](float u, float v) { return Color(hash(u, v, 0), hash(u, v, 1), hash(u, v, 2)); }},
      {3, 11, 17, 40, [&](float u, float v) { return Color(hash(u, v, 0), 0.5f, 0.0f); }},
      {20, 12, 83, 29, [&](float u, float v) { return grey(0.2f + v + 500.0f * std::exp(-((u - 0.3f) * (u - 0.3f) + (v - 0.7f) * (v - 0.7f)) * 40.0f)); }},
      {13, 1, 0, 0, [&](float u, float v) { return u < 0.5f ? grey(0.0f) : Color(hash(u, v, 0), 0.1f, 0.0f); }},
      {6, 6, 30, 30, [&](float u, float v) { return u < 0.5f ? grey(1e-13f) : grey(hash(u, v, 0)); }},
      {5, 4, 0, 0, [&](float u, float v) { return u < 0.3f ? grey(-5.0f) : v < 0.3f ? grey(std::nanf("")) : grey(hash(u, v, 0)); }},
      {9, 7, 0, 0, [&](float u, float v) { return grey(v > 0.5f ? 0.0005f * hash(u, v, 0) : 0.0f); }},
      // Splits on the borders of the start blocks; then more cells than start blocks.
      {16, 8, 0, 0, [&](float, float) { return grey(1.0f); }},
      {150, 120, 300, 240, [&](float u, float v) { return grey(0.1f + 50.0f * std::exp(-((u - 0.6f) * (u - 0.6f) + (v - 0.2f) * (v - 0.2f)) * 300.0f)); }},
  };
  ImportanceTree2D tree(100);
  // The largest case is shared with a pool's workers.
  std::unique_ptr<KUtils::ThreadManager, void (*)(KUtils::ThreadManager*)> pool(newThreadManager(), deleteThreadManager);
  for (KUtils::ThreadManager* threads : {static_cast<KUtils::ThreadManager*>(nullptr), pool.get()}) {
    for (const Case& c : cases) {
      // One tree for all cases: a build keeps nothing of the previous one.
      FunctionCallback f(c.f);
      tree.build(&f, c.w, c.h, c.evalWidth, c.evalHeight, threads);
      PlainTree plain(c.f, c.w, c.h, std::max(c.evalWidth, c.w), std::max(c.evalHeight, c.h));
      // Random pairs, then pairs on the splits of the random range and on the block borders of
      // start grids up to 2^10 blocks a side.
      std::vector<float> uSplits = plain.floatsAtSplits(0), vSplits = plain.floatsAtSplits(1);
      for (int k = 1; k < 1024; k++)
        for (const float border : {float(k) / 1024.0f, std::nextafter(float(k) / 1024.0f, 0.0f)}) {
          uSplits.push_back(border);
          vSplits.push_back(border);
        }
      std::vector<std::array<float, 2>> pairs;
      std::vector<KUtils::Vector> expectedPoints;
      std::vector<Color> expectedColours;
      for (size_t i = 0; i < 3000 + uSplits.size() + vSplits.size(); i++) {
        float r1 = i == 0 ? 0.0f : uniform(rng), r2 = i == 0 ? 0.0f : uniform(rng);
        // The first 3000 pairs are random, apart from (0, 0) at the start. Then r1 walks through
        // uSplits with r2 random, and after that r2 walks through vSplits with r1 random.
        if (i >= 3000 + uSplits.size())
          r2 = vSplits[i - 3000 - uSplits.size()];
        else if (i >= 3000)
          r1 = uSplits[i - 3000];
        Color colour, plainColour, weightColour;
        const KUtils::Vector s = tree.sample(r1, r2, &colour);
        const KUtils::Vector expected = plain.sample(r1, r2, &plainColour);
        ASSERT_EQ(std::vector<float>({s.x, s.y, s.z, colour.r, colour.g, colour.b}),
                  std::vector<float>({expected.x, expected.y, expected.z, plainColour.r, plainColour.g, plainColour.b}))
            << c.w << " x " << c.h << " at " << r1 << ", " << r2;
        pairs.push_back({r1, r2});
        expectedPoints.push_back(expected);
        // Stored before the getWeight check below, which overwrites plainColour.
        expectedColours.push_back(plainColour);
        // getWeight at an arbitrary point, the edges included.
        const float u = i == 1 ? 1.0f : r2, v = i == 1 ? 1.0f : r1;
        const float weight = tree.getWeight(u, v, &weightColour);
        ASSERT_EQ(std::vector<float>({weight, weightColour.r, weightColour.g, weightColour.b}),
                  std::vector<float>({plain.weightAt(u, v, &plainColour), plainColour.r, plainColour.g, plainColour.b}))
            << c.w << " x " << c.h << " at " << u << ", " << v;
      }
      // The same pairs drawn together, in runs of several lengths (past a group of descents too),
      // the colours asked for or not.
      std::vector<KUtils::Vector> points(pairs.size());
      std::vector<Color> colours(pairs.size());
      const int runs[] = {1, 5, 64, 65, 200};
      // Run lengths repeat after 5 runs and the missing colours after 4, so within 20 runs each
      // length is drawn both with and without colours.
      for (size_t first = 0, k = 0; first < pairs.size(); k++) {
        const int n = int(std::min(pairs.size() - first, size_t(runs[k % 5])));
        tree.sample(n, reinterpret_cast<const float(*)[2]>(&pairs[first]), &points[first],
                    k % 4 == 3 ? nullptr : &colours[first]);
        // No colours were asked for in this run; the expected ones fill the gap, so the comparison
        // below tests its points alone.
        if (k % 4 == 3) std::copy_n(&expectedColours[first], n, &colours[first]);
        first += size_t(n);
      }
      for (size_t i = 0; i < pairs.size(); i++)
        ASSERT_EQ(std::vector<float>({points[i].x, points[i].y, points[i].z, colours[i].r, colours[i].g, colours[i].b}),
                  std::vector<float>({expectedPoints[i].x, expectedPoints[i].y, expectedPoints[i].z,
                                      expectedColours[i].r, expectedColours[i].g, expectedColours[i].b}))
            << c.w << " x " << c.h << " drawn together at " << pairs[i][0] << ", " << pairs[i][1];
      // getWeight on the cell borders and outside the unit square.
      const float outside[] = {-0.0f, -1.0f, 1.5f, std::nanf(""), -std::nanf(""), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min()};
      for (int axis = 0; axis < 2; axis++) {
        std::vector<float> at = plain.floatsAtBorders(axis);
        at.insert(at.end(), std::begin(outside), std::end(outside));
        for (const float a : at) {
          const float other = uniform(rng);
          const float u = axis == 0 ? a : other, v = axis == 0 ? other : a;
          Color weightColour, plainColour;
          const float weight = tree.getWeight(u, v, &weightColour);
          ASSERT_EQ(std::vector<float>({weight, weightColour.r, weightColour.g, weightColour.b}),
                    std::vector<float>({plain.weightAt(u, v, &plainColour), plainColour.r, plainColour.g, plainColour.b}))
              << c.w << " x " << c.h << " at " << u << ", " << v;
        }
      }
    }
  }
}

// Large trees take storage that other arrays gave back, with whatever those left in it: a build
// must write everything it reads later.
TEST(ImportanceTree2D, TreeInReleasedStorageGivesTheSameResults) {
  FunctionCallback sky([](float u, float v) { return u < 0.25f ? grey(0.0f) : Color(u, v * v, 0.5f); });
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
  std::vector<float> randoms(4000);
  for (float& r : randoms) r = uniform(rng);
  auto results = [&](ImportanceTree2D& tree) {
    tree.build(&sky, 256, 256, 300, 300);
    std::vector<float> out;
    for (size_t i = 0; i + 1 < randoms.size(); i += 2) {
      Color colour;
      const KUtils::Vector s = tree.sample(randoms[i], randoms[i + 1], &colour);
      const float weight = tree.getWeight(randoms[i + 1], randoms[i], nullptr);
      out.insert(out.end(), {s.x, s.y, s.z, colour.r, colour.g, colour.b, weight});
    }
    return out;
  };
  std::vector<float> expected;
  {
    ImportanceTree2D tree(1000);
    expected = results(tree);
  }
  // Blocks of the sizes the tree asks for, full of NaNs.
  std::vector<std::pair<void*, size_t>> blocks;
  for (size_t bytes : {2u << 20, 2u << 20, 2u << 20, 2u << 20, 4u << 20, 4u << 20}) {
    size_t capacity = 0;
    void* block = allocateHugePageStorage(bytes, 16, capacity);
    // Bytes of 0xff read as NaN floats and not as plausible weights.
    std::memset(block, 0xff, capacity);
    blocks.emplace_back(block, capacity);
  }
  // Released after the loop: a block given back inside it could be handed out again by the next
  // allocation, which would leave fewer dirty blocks for the tree.
  for (const auto& [block, capacity] : blocks) releaseHugePageStorage(block, capacity);
  ImportanceTree2D tree(1000);
  EXPECT_EQ(results(tree), expected);
}

TEST(ImportanceTree2D, ManyThreadsReadOneTree) {
  FunctionCallback f([](float u, float v) { return grey(0.1f + u * v); });
  ImportanceTree2D tree(1000);
  tree.build(&f, 37, 23, 64, 64);
  EXPECT_EQ(tree.getEvalWidth(), 64);
  EXPECT_EQ(tree.getEvalHeight(), 64);
  auto run = [&tree](uint32_t seed, std::vector<float>* out) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    for (int i = 0; i < 5000; i++) {
      KUtils::Vector s = tree.sample(uniform(rng), uniform(rng), nullptr);
      out->push_back(s.z - tree.getWeight(s.x, s.y, nullptr));
    }
  };
  std::vector<std::vector<float>> results(8);
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 8; t++) threads.emplace_back(run, t, &results[t]);
  for (std::thread& t : threads) t.join();
  std::vector<float> alone;
  // Seed 5 again with no other thread running: reading the tree concurrently must not have changed
  // a single difference.
  run(5, &alone);
  EXPECT_EQ(results[5], alone);
}

}  // namespace
