// The shadow type's hard query and its box and sphere area queries (subdivs 8) against tracing the
// same shadow rays directly through a context spawned for them, on 256 floor points under a roof of
// 4096 small squares with gaps between them. Each iteration times the query over the points, then
// the direct tracing of the same rays, so that the ratio of the two holds under a loaded machine;
// the report gives the query's time over the direct one (target at most 1.2) and the heap
// allocations per query (target 0).

#include "lights/roofscene.h"
#include "driver/framedata.h"
#include "driver/genthreaddata.h"
#include "driver/kelo.h"
#include "driver/raycontext.h"
#include "driver/sequencedata.h"
#include "foundation/sincos.h"
#include "host/paramblock.h"
#include "lights/keloshadow.h"
#include "lights/keloshadowgenerator.h"
#include "raycast/rayserver.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/qmcsampler.h"
#include "sobrane/raycaster.h"
#include "sobrane/testing/nullprogress.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using CoreColor = KUtils::Color;
using KUtils::Vector;

using roofscene::lightHeight;
using roofscene::pointsPerSide;
using roofscene::up;

// The roof scene with ray differentials on its floor context.
class ShadowScene : public roofscene::RoofScene {
public:
  ShadowScene() {
    addRoof();
    finish();
    context->dPdx = Vector(0.1f, 0.0f, 0.0f);
    context->dPdy = Vector(0.0f, 0.1f, 0.0f);
  }
};

// The shadow rays that a query of one point traces: from the biased point along each direction.
struct PointRays {
  Vector origin;
  std::vector<Vector> directions;
};

// Records the rays the queries trace (by rerunning the query's sampling on a copy of the
// context's state), so the direct side traces exactly the same ones.
std::vector<PointRays> raysOf(ShadowScene& scene, const KeloShadowGenerator& generator) {
  std::vector<PointRays> all;
  const int points = pointsPerSide * pointsPerSide;
  for (int i = 0; i < points; i++) {
    scene.at(i);
    PointRays rays;
    rays.origin = generator.shadingPoint(*scene.context);
    const Vector light = generator.lightPosition();
    if (!generator.areaShadow) {
      rays.directions.push_back(light - rays.origin);
    } else {
      RayContext& c = *scene.context;
      const int patternId = generator.areaShadowType == areaShadowBox ? 704306 : 1760854;
      const uint32_t seed = KUtils::hashCombine(KUtils::hashCombine(c.qmcSeed, c.qmcIndex),
                                                KUtils::hashCombine(static_cast<uint32_t>(patternId),
                                                                    static_cast<uint32_t>(c.qmcDimension + 1)));
      for (int s = 0; s < generator.subdivs * generator.subdivs; s++) {
        const float x = KUtils::qmcValue(static_cast<uint32_t>(s), 0, seed);
        const float b = KUtils::qmcValue(static_cast<uint32_t>(s), 1, seed);
        Vector q;
        if (generator.areaShadowType == areaShadowBox) {
          q = generator.boxFaces.point(x, b, light);
        } else {
          const float z = 2.0f * x - 1.0f, r = std::sqrt(std::max(0.0f, 1.0f - z * z));
          float sinPhi, cosPhi;
          sinCos(6.2831855f * b, sinPhi, cosPhi);
          q = light + Vector(r * cosPhi, r * sinPhi, z) * generator.usize;
        }
        rays.directions.push_back(q - rays.origin);
      }
    }
    all.push_back(rays);
  }
  return all;
}

// The direct side: one spawned shadow context per point, each ray traced on it.
float traceDirect(RayContext& context, const PointRays& rays, void* light) {
  RayContext* ray = context.newSpawnContext(0, CoreColor(1.0f, 1.0f, 1.0f), 0x4008, up);
  ray->setCurrentLight(light);
  float through = 0.0f;
  for (const Vector& d : rays.directions) {
    ray->traceRay(KUtils::Ray(rays.origin, d), 0.0, 1.0, context.hitId);
    through += 1.0f - ray->tracedAlpha.r;
  }
  ray->releaseContext();
  return through;
}

void query(benchmark::State& state, int area, int type) {
  ShadowScene scene;
  KeloShadow* shadow = new KeloShadow;
  IParamBlock2* block = shadow->pblock;
  block->SetValue(shadow_areaShadow, 0, area);
  block->SetValue(shadow_areaShadowType, 0, type);
  block->SetValue(shadow_usize, 0, 5.0f);
  block->SetValue(shadow_vsize, 0, 5.0f);
  block->SetValue(shadow_wsize, 0, 5.0f);
  block->SetValue(shadow_subdivs, 0, 8);
  block->SetValue(shadow_transparentShadows, 0, 0);
  ObjLightDesc lightDesc(nullptr);
  ShadowGenerator* generator = shadow->CreateShadowGenerator(nullptr, &lightDesc, 0);
  Matrix3 placement(TRUE);
  placement.SetTrans(Point3(0.0f, 0.0f, lightHeight));
  generator->Update(0, roofscene::WhiteLightLevel(), nullptr, placement, 1.0f, 45.0f, 1e30f);
  const std::vector<PointRays> rays = raysOf(scene, *static_cast<KeloShadowGenerator*>(generator));
  const int points = pointsPerSide * pointsPerSide;
  // One pass before counting: the thread's context pool grows to what a query spawns.
  for (int i = 0; i < points; i++) {
    scene.at(i);
    Point3 normal(0.0f, 0.0f, 1.0f);
    Color colour(1.0f, 1.0f, 1.0f);
    generator->Sample(*scene.context, normal, colour);
  }
  roofscene::timeAgainstDirect(
      state, scene, "allocations_per_query",
      [&](int) {
        Point3 normal(0.0f, 0.0f, 1.0f);
        Color colour(1.0f, 1.0f, 1.0f);
        return generator->Sample(*scene.context, normal, colour);
      },
      [&](int i) { return traceDirect(*scene.context, rays[static_cast<size_t>(i)], &lightDesc); });
  generator->DeleteThis();
  shadow->DeleteThis();
}

class TimeRatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto ratio = run.counters.find("time_vs_direct");
      auto allocations = run.counters.find("allocations_per_query");
      if (ratio != run.counters.end()) rows[run.benchmark_name()] = {ratio->second, allocations->second};
    }
  }
  void print() const {
    std::printf("\nquery time over tracing the same rays directly (target <= 1.2), allocations per query (target 0)\n");
    for (const auto& [name, row] : rows) std::printf("  %-28s %.3f  %.6f\n", name.c_str(), row.first, row.second);
  }

private:
  std::map<std::string, std::pair<double, double>> rows;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("query/hard", query, 0, 0)->UseManualTime();
  benchmark::RegisterBenchmark("query/box", query, 1, areaShadowBox)->UseManualTime();
  benchmark::RegisterBenchmark("query/sphere", query, 1, areaShadowSphere)->UseManualTime();
  TimeRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print();
  benchmark::Shutdown();
  return 0;
}
