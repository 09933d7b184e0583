#include "foundation/importancetree2d.h"

#include <cmath>
#include <functional>
#include <random>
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
    int x = std::min(int(s.x * float(w)), w - 1);
    int y = std::min(int(s.y * float(h)), h - 1);
    size_t cell = size_t(y * w + x);
    counts[cell]++;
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
  double z = 3.09;
  double limit = k * std::pow(1.0 - 2.0 / (9.0 * k) + z * std::sqrt(2.0 / (9.0 * k)), 3.0);
  EXPECT_LT(chi2, limit);
}

INSTANTIATE_TEST_SUITE_P(Sides, RandomGrid,
                         testing::Values(std::pair{7, 5}, std::pair{3, 11}, std::pair{6, 6}, std::pair{13, 1}));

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
  run(5, &alone);
  EXPECT_EQ(results[5], alone);
}

}  // namespace
