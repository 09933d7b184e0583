// Adding a mesh's triangles to the static tree's store together: a 1M-triangle grid whose corners
// a rotating and offsetting transform places as they are asked for, on the calling thread and on
// all processors. Each run starts from an empty store, so fresh pages are part of the cost.
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "foundation/winthreadmanager.h"
#include "raycast/rayserver.h"
#include "sobrane/transform.h"

using KUtils::Vector;

namespace {

constexpr int kSide = 708;  // 2 x 708 x 708: 1M triangles

struct Grid {
  std::vector<Vector> verts;
  std::vector<int> faces;  // three vertex indices per face
};

const Grid& grid() {
  static const Grid g = [] {
    Grid made;
    for (int j = 0; j <= kSide; j++)
      for (int i = 0; i <= kSide; i++)
        made.verts.emplace_back(static_cast<float>(i), static_cast<float>(j), std::sin(0.1f * i) * std::cos(0.13f * j));
    for (int j = 0; j < kSide; j++)
      for (int i = 0; i < kSide; i++) {
        const int v = j * (kSide + 1) + i;
        made.faces.insert(made.faces.end(), {v, v + 1, v + kSide + 2, v, v + kSide + 2, v + kSide + 1});
      }
    return made;
  }();
  return g;
}

// The grid's faces placed by a transform, one corner at a time.
class PlacedGrid final : public KUtils::TriangleSource {
public:
  explicit PlacedGrid(const KUtils::Transform& tm) : tm_(tm) {}
  bool corners(int i, float out[9]) const override {
    for (int k = 0; k < 3; k++) {
      const Vector p = tm_.transformPoint(grid().verts[static_cast<size_t>(grid().faces[3 * static_cast<size_t>(i) + k])]);
      out[3 * k] = p.x;
      out[3 * k + 1] = p.y;
      out[3 * k + 2] = p.z;
    }
    return true;
  }

private:
  const KUtils::Transform tm_;
};

void addStaticTriangles(benchmark::State& state) {
  const bool threaded = state.range(0) != 0;
  static KUtils::ThreadManager* threads = newThreadManager();
  const KUtils::Transform tm(KUtils::Matrix(Vector(0.8f, 0.6f, 0.0f), Vector(-0.6f, 0.8f, 0.0f), Vector(0.0f, 0.0f, 1.0f)),
                             Vector(3.0f, -2.0f, 1.5f));
  const PlacedGrid source(tm);
  const int count = static_cast<int>(grid().faces.size() / 3);
  for (auto _ : state) {
    RayServer server;
    server.addStaticTriangles(nullptr, 1, count, source, threaded ? threads : nullptr);
    benchmark::DoNotOptimize(server.staticTree().faces.count);
    state.PauseTiming();
    server.freeAll();
    state.ResumeTiming();
  }
  state.counters["triangles"] = count;
}
BENCHMARK(addStaticTriangles)->ArgName("threaded")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
