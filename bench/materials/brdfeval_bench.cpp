// eval of the three BRDF variants, isotropic and anisotropic, per light sample, against a plain
// normalised Blinn-Phong lobe (one dot product, one power) on the same light samples, from a view
// 30 degrees off the normal at glossiness 0.7. Prints the rate of each variant over the
// reference's, and counts heap allocations made inside eval.

#include "common/allocationcount.h"
#include "driver/framedata.h"
#include "driver/genthreaddata.h"
#include "driver/kelo.h"
#include "driver/raycontext.h"
#include "driver/sequencedata.h"
#include "materials/mtlbrdf.h"
#include "sobrane/testing/nullprogress.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using CoreColor = KUtils::Color;
using KUtils::Vector;

constexpr int sampleCount = 1024;
const Vector up(0.0f, 0.0f, 1.0f);

struct LightSample {
  Vector toward;
  float density;
};

// The list is built on the first call and then shared, so each variant and the reference go over
// the same samples; the fixed seed repeats them from run to run.
const std::vector<LightSample>& lightSamples() {
  static const std::vector<LightSample> samples = [] {
    std::vector<LightSample> out;
    std::mt19937 random(38u);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    while (static_cast<int>(out.size()) < sampleCount) {
      const Vector d(2.0f * uniform(random) - 1.0f, 2.0f * uniform(random) - 1.0f, uniform(random));
      // Dropping points outside the unit ball leaves the directions uniform over the upper
      // hemisphere, where the corners of the box would otherwise draw too many. The lower bound is
      // on the squared length, so vectors shorter than 0.01 never reach the normalisation.
      if (d.lengthSqr() > 1.0f || d.lengthSqr() < 1e-4f) continue;
      out.push_back({KUtils::normalize(d), 0.1f + 10.0f * uniform(random)});
    }
    return out;
  }();
  return samples;
}

// A one-thread render sequence with a context at a hit on z = 0, seen at 30 degrees.
class Shading {
public:
  // The sequence data and the frame are filled in before the driver begins with them, and the
  // thread's context is taken only once both have begun.
  Shading() {
    data.progress = &progress;
    data.numThreads = 1;
    frame.imageWidth = 64;
    frame.imageHeight = 48;
    driver->beginSequence(data);
    driver->beginFrame(frame);
    context = static_cast<GenThreadData*>(driver->getThreadData(0))->newContext();
    const float r = 30.0f * 3.14159265f / 180.0f;
    // The view direction runs from the eye to the surface, here about (0.5, 0, -0.866), so its z
    // is negative against the upward normal.
    context->viewDir = Vector(std::sin(r), 0.0f, -std::cos(r));
    context->hit.normal = context->hit.geomNormal = up;
  }
  // Undoes the constructor in reverse: the context goes back before the frame and the sequence
  // end.
  ~Shading() {
    context->releaseContext();
    driver->endFrame();
    driver->endSequence();
  }

  RayContext* context = nullptr;

private:
  NullProgress progress;
  KUtils::SequenceData data;
  KUtils::FrameData frame;
  // Declared last, so the driver is destroyed first, while the progress, sequence and frame
  // objects it was started with still exist.
  std::unique_ptr<Kelo> driver = std::make_unique<Kelo>();
};

template <class Variant>
class BenchBRDF final : public Variant {
public:
  void shade(KUtils::KeloContext&, int) override {}
};

// The reference: a normalised Blinn-Phong lobe, (n + 8) / 8π · (N·H)^n, over the samples.
struct ReferenceLobe {
  Vector toViewer;
  float exponent = cosinePowerExponent(0.7f);
  // Reads exponent, which must stay declared above it because members are initialised in
  // declaration order.
  float norm = (exponent + 8.0f) / (8.0f * 3.14159265f);
  CoreColor colour{0.3f, 0.3f, 0.3f};

  explicit ReferenceLobe(const Vector& view) : toViewer(-view) {}
  void run(const std::vector<LightSample>& samples) const {
    for (const LightSample& s : samples) {
      // Both vectors have unit length, so their normalised sum is the half vector. With toViewer
      // at z = 0.866 and no sample below the horizon, the sum cannot vanish.
      const Vector h = KUtils::normalize(s.toward + toViewer);
      const float c = std::max(0.0f, up * h);
      benchmark::DoNotOptimize(colour * (norm * std::pow(c, exponent)));
    }
  }
};

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The variant's eval over the samples, timed alone; each iteration also times the reference on
// the same samples right after it, so that the ratio of the two rates holds under a loaded machine.
template <class Variant>
void evalVariant(benchmark::State& state, float anisotropy) {
  Shading shading;
  BenchBRDF<Variant> brdf;
  brdf.diffuseColor = CoreColor(0.5f, 0.5f, 0.5f);
  brdf.reflectionColor = CoreColor(0.3f, 0.3f, 0.3f);
  brdf.reflectionGlossiness = brdf.hilightGlossiness = 0.7f;
  brdf.anisotropy = anisotropy;
  brdf.anisotropyAxis = 0;
  brdf.normal = brdf.geomNormal = up;
  // Setup happens once, ahead of the loop, so neither its time nor its allocations enter the
  // counters.
  brdf.setupContext(*shading.context);
  brdf.getBRDF(0);
  const ReferenceLobe reference(shading.context->viewDir);
  // Fetched before counting starts, since the first call allocates the list.
  const std::vector<LightSample>& samples = lightSamples();
  double variantSeconds = 0.0, referenceSeconds = 0.0;
  for (auto _ : state) {
    benchalloc::counting = true;
    Clock::time_point start = Clock::now();
    for (const LightSample& s : samples) {
      // Fresh colours for each sample, so nothing eval might write into them carries over to the
      // next.
      CoreColor light(1.0f, 1.0f, 1.0f), unshadowed(1.0f, 1.0f, 1.0f);
      benchmark::DoNotOptimize(brdf.eval(*shading.context, s.toward, light, unshadowed, s.density, 3));
    }
    const double seconds = secondsSince(start);
    benchalloc::counting = false;
    // Only the variant's time is reported; the rows are registered with UseManualTime, which keeps
    // the reference pass out of it.
    state.SetIterationTime(seconds);
    variantSeconds += seconds;
    start = Clock::now();
    reference.run(samples);
    referenceSeconds += secondsSince(start);
  }
  state.SetItemsProcessed(state.iterations() * sampleCount);
  // A total over all iterations, not a figure per sample. The exchange also zeroes the count, so
  // the next run starts clean.
  state.counters["allocations"] = static_cast<double>(benchalloc::allocations.exchange(0));
  // Both sides handle equal numbers of samples, so the ratio of rates is the inverse ratio of
  // times: 2 ms for the reference against 4 ms for the variant gives 0.5.
  state.counters["rate_vs_reference"] = referenceSeconds / variantSeconds;
}

void evalReference(benchmark::State& state) {
  // The same view as in Shading, written out: sin 30° = 0.5 and -cos 30° = -0.8660254.
  const ReferenceLobe reference(Vector(0.5f, 0.0f, -0.8660254f));
  const std::vector<LightSample>& samples = lightSamples();
  for (auto _ : state) reference.run(samples);
  state.SetItemsProcessed(state.iterations() * sampleCount);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto ratio = run.counters.find("rate_vs_reference");
      // The plain reference row has no such counter and is left out; a later run of the same name
      // replaces the earlier one.
      if (ratio != run.counters.end()) ratios[run.benchmark_name()] = ratio->second;
    }
  }

  // Has rows only after the benchmarks have run, and lists them in name order, not in order of
  // registration.
  void printRatios() const {
    std::printf("\nlight samples per second over the reference lobe's, timed side by side\n");
    for (const auto& [name, ratio] : ratios) std::printf("  %-40s %.3f\n", name.c_str(), ratio);
  }

private:
  std::map<std::string, double> ratios;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("eval/reference", evalReference);
  for (const auto& [kind, anisotropy] : {std::pair<const char*, float>{"isotropic", 0.0f}, {"anisotropic", 0.6f}}) {
    const std::string suffix = std::string("/") + kind;
    benchmark::RegisterBenchmark(("eval/Phong" + suffix).c_str(), evalVariant<PhongBRDF>, anisotropy)->UseManualTime();
    benchmark::RegisterBenchmark(("eval/Blinn" + suffix).c_str(), evalVariant<BlinnBRDF>, anisotropy)->UseManualTime();
    benchmark::RegisterBenchmark(("eval/Ward" + suffix).c_str(), evalVariant<WardBRDF>, anisotropy)->UseManualTime();
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
