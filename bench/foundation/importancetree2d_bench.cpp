// The dome light's importance tree: sample and getWeight on a 512 x 512 tree against marginal-then-
// conditional CDF inversion over the same cells, and a build over a bilinear image lookup with the
// tree's own share of the build time: the time spent outside the callback calls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/importancetree2d.h"
#include "foundation/winthreadmanager.h"
#include "ratioreporter.h"

namespace {

constexpr int side = 512;
constexpr int imageWidth = 2048;
constexpr int imageHeight = 1024;
constexpr int batch = 4096;

using KUtils::Color;

// A smooth sky with a small bright sun, as a float image.
std::vector<float> makeImage() {
  std::vector<float> image(size_t(imageWidth) * imageHeight);
  for (int y = 0; y < imageHeight; y++)
    for (int x = 0; x < imageWidth; x++) {
      float u = (x + 0.5f) / imageWidth, v = (y + 0.5f) / imageHeight;
      float d2 = (u - 0.3f) * (u - 0.3f) + (v - 0.7f) * (v - 0.7f);
      image[size_t(y) * imageWidth + x] = 0.2f + 0.5f * v + 500.0f * std::exp(-d2 * 4000.0f);
    }
  return image;
}

const std::vector<float>& image() {
  static const std::vector<float> pixels = makeImage();
  return pixels;
}

class BilinearCallback : public ImportanceTree2D::ColorCallback {
public:
  void eval(Color& colour, float u, float v, float, float) override {
    const std::vector<float>& img = image();
    float fx = std::clamp(u * imageWidth - 0.5f, 0.0f, float(imageWidth - 1));
    float fy = std::clamp(v * imageHeight - 0.5f, 0.0f, float(imageHeight - 1));
    int x0 = int(fx), y0 = int(fy);
    int x1 = std::min(x0 + 1, imageWidth - 1), y1 = std::min(y0 + 1, imageHeight - 1);
    float tx = fx - x0, ty = fy - y0;
    auto at = [&](int x, int y) { return img[size_t(y) * imageWidth + x]; };
    float value = (at(x0, y0) * (1 - tx) + at(x1, y0) * tx) * (1 - ty) + (at(x0, y1) * (1 - tx) + at(x1, y1) * tx) * ty;
    colour = Color(value, value, value);
  }
};

// Costs no more than a virtual call: the build's work without the image.
class ConstantCallback : public ImportanceTree2D::ColorCallback {
public:
  void eval(Color& colour, float, float, float, float) override { colour = Color(1.0f, 1.0f, 1.0f); }
};

// Keeps a weight that was worked out: DoNotOptimize may take a weight read from memory as its
// address, so that an inlined lookup would never read it.
inline void keep(float weight) { asm volatile("" : : "x"(weight)); }

struct Fixture {
  ImportanceTree2D tree{5000};
  // The reference: per row the conditional CDF over columns, and the marginal CDF over rows, from
  // the cell weights the tree holds.
  std::vector<float> conditional;  // side x (side + 1)
  std::vector<float> marginal;     // side + 1
  std::vector<float> cellWeights;
  double total = 0.0;
  std::vector<float> randoms;

  Fixture() {
    BilinearCallback callback;
    tree.build(&callback, side, side, imageWidth, imageHeight);
    cellWeights.resize(size_t(side) * side);
    for (int y = 0; y < side; y++)
      for (int x = 0; x < side; x++) {
        Color c;
        tree.getWeight((x + 0.5f) / side, (y + 0.5f) / side, &c);
        cellWeights[size_t(y) * side + x] = std::max(std::max(c.r, c.g), c.b);
      }
    conditional.resize(size_t(side) * (side + 1));
    marginal.assign(side + 1, 0.0f);
    for (int y = 0; y < side; y++) {
      float* cdf = &conditional[size_t(y) * (side + 1)];
      cdf[0] = 0.0f;
      for (int x = 0; x < side; x++) cdf[x + 1] = cdf[x] + cellWeights[size_t(y) * side + x];
      marginal[y + 1] = marginal[y] + cdf[side];
    }
    total = marginal[side];
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    randoms.resize(2 * batch);
    for (float& r : randoms) r = uniform(rng);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void treeSample(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state)
    for (int i = 0; i < batch; i++) benchmark::DoNotOptimize(f.tree.sample(f.randoms[2 * i], f.randoms[2 * i + 1], nullptr));
  state.SetItemsProcessed(state.iterations() * batch);
}

void cdfSample(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state)
    for (int i = 0; i < batch; i++) {
      float r1 = f.randoms[2 * i], r2 = f.randoms[2 * i + 1];
      float target = r2 * float(f.total);
      int y = int(std::upper_bound(f.marginal.begin() + 1, f.marginal.end(), target) - f.marginal.begin()) - 1;
      y = std::min(y, side - 1);
      const float* cdf = &f.conditional[size_t(y) * (side + 1)];
      float rowTarget = r1 * cdf[side];
      int x = int(std::upper_bound(cdf + 1, cdf + side + 1, rowTarget) - cdf) - 1;
      x = std::min(x, side - 1);
      float w = f.cellWeights[size_t(y) * side + x];
      float u = (x + (rowTarget - cdf[x]) / std::max(w, 1e-20f)) / side;
      float v = (y + (target - f.marginal[y]) / std::max(f.marginal[y + 1] - f.marginal[y], 1e-20f)) / side;
      float ratio = float(f.total / (double(side) * side)) / std::max(w, 1e-20f);
      benchmark::DoNotOptimize(KUtils::Vector(u, v, ratio));
    }
  state.SetItemsProcessed(state.iterations() * batch);
}

void treeWeight(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state)
    for (int i = 0; i < batch; i++) keep(f.tree.getWeight(f.randoms[2 * i], f.randoms[2 * i + 1], nullptr));
  state.SetItemsProcessed(state.iterations() * batch);
}

void cdfWeight(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state)
    for (int i = 0; i < batch; i++) {
      int x = std::min(int(f.randoms[2 * i] * side), side - 1);
      int y = std::min(int(f.randoms[2 * i + 1] * side), side - 1);
      float w = f.cellWeights[size_t(y) * side + x];
      keep(w > 0.0f ? float(f.total / (double(side) * side)) / w : 0.0f);
    }
  state.SetItemsProcessed(state.iterations() * batch);
}

// With the render's worker pool, as a dome light builds its tree.
template <class Callback>
void build(benchmark::State& state) {
  image();
  Callback callback;
  ImportanceTree2D tree(5000);
  static KUtils::ThreadManager* const threads = newThreadManager();
  for (auto _ : state) benchmark::DoNotOptimize(tree.build(&callback, side, side, imageWidth, imageHeight, threads));
}

// The callback calls alone, over the grid a build evaluates: no tree can cost less than these.
template <class Callback>
void calls(benchmark::State& state) {
  image();
  Callback callback;
  // Called through an opaque pointer, as the tree calls it.
  ImportanceTree2D::ColorCallback* colours = &callback;
  benchmark::DoNotOptimize(colours);
  std::vector<Color> row(imageWidth + 1);
  const float du = 1.0f / imageWidth, dv = 1.0f / imageHeight;
  for (auto _ : state)
    for (int y = 0; y <= imageHeight; y++) {
      for (int x = 0; x <= imageWidth; x++) {
        row[size_t(x)] = Color(0.0f, 0.0f, 0.0f);
        colours->eval(row[size_t(x)], float(x) * du, float(y) * dv, du, dv);
      }
      benchmark::DoNotOptimize(row.data());
    }
}

// Keeps each run's time besides the ratios, for the share of the image build spent outside the
// callback.
class BuildShareReporter : public RatioReporter {
public:
  using RatioReporter::RatioReporter;

  void ReportRuns(const std::vector<Run>& runs) override {
    RatioReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.aggregate_name != "stddev" && run.aggregate_name != "cv") times[run.benchmark_name()] = run.GetAdjustedRealTime();
  }

  // (build - calls) / build for every build over the image with its calls: the time the build
  // spends outside the callback.
  void printOwnShares() const {
    std::printf("\nthe tree's own share of the image build, (build - calls) / build (at most 0.25 wanted)\n");
    for (const auto& [name, buildTime] : times) {
      if (name.rfind("build/image/", 0) != 0) continue;
      auto calls = times.find("calls/image/" + name.substr(12));
      if (calls != times.end()) std::printf("  %-44s %.3f\n", name.c_str(), (buildTime - calls->second) / buildTime);
    }
  }

private:
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fixture();
  benchmark::RegisterBenchmark("sample/tree/", treeSample);
  benchmark::RegisterBenchmark("sample/cdf/", cdfSample);
  benchmark::RegisterBenchmark("getWeight/tree/", treeWeight);
  benchmark::RegisterBenchmark("getWeight/cdf/", cdfWeight);
  benchmark::RegisterBenchmark("build/tree/", build<ConstantCallback>)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("build/image/", build<BilinearCallback>)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("calls/tree/", calls<ConstantCallback>)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("calls/image/", calls<BilinearCallback>)->Unit(benchmark::kMillisecond);
  BuildShareReporter reporter("/tree/", "/cdf/", "tree/cdf ratios of calls per second (at least 0.5 wanted)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  // A build with a constant callback over the image build: a share that counts the virtual call per
  // point, which the callback interface requires, as the tree's work. The same ratio of the bare
  // callback calls is that share's floor.
  reporter.printRatios("/tree/", "/image/",
                       "speed of the build with a constant callback over the image build (its inverse counts the "
                       "calls as the tree's work); calls/: the same for the callback calls alone, its floor");
  reporter.printOwnShares();
  benchmark::Shutdown();
  return 0;
}
