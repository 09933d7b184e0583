// The ray server against Embree 3 on the same triangles and the same rays: single closest-hit
// rays (RayServer::intersect with a receiver that takes the first hit, rtcIntersect1), coherent
// camera rays and random secondary rays, on a tessellated sphere of 1M triangles and a random
// soup; trees built and rays traced at 1 thread and at all threads. Prints kelo/Embree ratios and
// the bytes per triangle that each side holds once built. The 1-thread runs of both sides run on
// one and the same processor: on a virtual machine some processors run slower than others at times.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include "common/allocationcount.h"
#include "common/heapinuse.h"
#include "foundation/winthreadmanager.h"
#include "raycast/rayserver.h"
#include "sobrane/hitreceiver.h"
#include "sobrane/raycastrecord.h"
#include "ratioreporter.h"
#include "testscenes.h"

using KUtils::RaycastRecord;
using KUtils::Vector;

namespace {

const int kAllThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
// The tree parameters kelo builds with: the renderer's defaults unless given on the command line.
KUtils::RayCasterParams keloParams = {60, 2.0f, 0.0f};
const int kImageSide = 1024;

struct BenchRay {
  Vector origin;
  Vector direction;
  float tNear;
};

struct Scene {
  std::vector<TriangleCorners> triangles;
  std::vector<BenchRay> camera;
  std::vector<BenchRay> secondary;
};

// A pinhole camera at eye looking along +x, the image plane spanning halfWidth at distance 1.
std::vector<BenchRay> cameraRays(const Vector& eye, float halfWidth) {
  std::vector<BenchRay> rays;
  rays.reserve(kImageSide * kImageSide);
  for (int y = 0; y < kImageSide; y++) {
    for (int x = 0; x < kImageSide; x++) {
      float u = ((x + 0.5f) / kImageSide * 2.0f - 1.0f) * halfWidth;
      float v = ((y + 0.5f) / kImageSide * 2.0f - 1.0f) * halfWidth;
      rays.push_back(BenchRay{eye, normalize(Vector(1.0f, u, v)), 0.0f});
    }
  }
  return rays;
}

// From random points of random triangles in uniformly random directions.
std::vector<BenchRay> secondaryRays(const std::vector<TriangleCorners>& triangles, float tNear, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> pick(0, triangles.size() - 1);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::normal_distribution<float> normal;
  std::vector<BenchRay> rays;
  rays.reserve(kImageSide * kImageSide);
  while (rays.size() < static_cast<size_t>(kImageSide * kImageSide)) {
    const TriangleCorners& triangle = triangles[pick(random)];
    float a = unit(random), b = unit(random);
    if (a + b > 1.0f) {
      a = 1.0f - a;
      b = 1.0f - b;
    }
    Vector p0 = triangle.corner(0);
    Vector point = p0 + (triangle.corner(1) - p0) * a + (triangle.corner(2) - p0) * b;
    Vector direction(normal(random), normal(random), normal(random));
    if (direction.lengthSqr() < 1e-6f) continue;
    rays.push_back(BenchRay{point, normalize(direction), tNear});
  }
  return rays;
}

Scene& sphereScene() {
  static Scene scene = [] {
    Scene s;
    s.triangles = tessellatedSphere(501, 1000, 1.0f, Vector(0, 0, 0));
    s.camera = cameraRays(Vector(-3.5f, 0, 0), 0.36f);
    s.secondary = secondaryRays(s.triangles, 1e-4f, 1);
    return s;
  }();
  return scene;
}

Scene& soupScene() {
  static Scene scene = [] {
    Scene s;
    s.triangles = randomSoup(1000000, 2, 50.0f, 1.5f);
    s.camera = cameraRays(Vector(-120.0f, 0, 0), 0.72f);
    s.secondary = secondaryRays(s.triangles, 1e-2f, 2);
    return s;
  }();
  return scene;
}

Scene& sceneNamed(const std::string& name) { return name == "sphere" ? sphereScene() : soupScene(); }

// Keeps the calling thread, while it lives, on the first processor that it may use when
// threadCount is 1: every 1-thread run takes the same one. Threads made meanwhile stay on it too:
// the trees shared by later runs, and their threads, are made before.
class OneProcessor {
public:
  explicit OneProcessor(int threadCount) {
    if (threadCount != 1 || sched_getaffinity(0, sizeof before_, &before_) != 0) return;
    for (int i = 0; i < CPU_SETSIZE; i++) {
      if (!CPU_ISSET(i, &before_)) continue;
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(i, &one);
      pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
      return;
    }
  }
  ~OneProcessor() {
    if (pinned_) sched_setaffinity(0, sizeof before_, &before_);
  }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;

private:
  cpu_set_t before_;
  bool pinned_ = false;
};

// The system's worker pool, as the renderer hands it to the ray server.
KUtils::ThreadManager* buildThreads() {
  static KUtils::ThreadManager* threads = newThreadManager();
  return threads;
}

// Runs trace(thread, ray) over all rays on threadCount threads taking blocks from a shared count;
// answers how many rays hit. Each thread counts its own hits.
long traceAll(int threadCount, const std::vector<BenchRay>& rays, const std::function<bool(int, const BenchRay&)>& trace) {
  std::atomic<size_t> next{0};
  std::atomic<long> hits{0};
  auto work = [&](int thread) {
    const size_t block = 4096;
    long found = 0;
    for (;;) {
      size_t begin = next.fetch_add(block);
      if (begin >= rays.size()) break;
      size_t end = std::min(rays.size(), begin + block);
      for (size_t i = begin; i < end; i++) found += trace(thread, rays[i]);
    }
    hits += found;
  };
  std::vector<std::thread> helpers;
  for (int thread = 1; thread < threadCount; thread++) helpers.emplace_back(work, thread);
  work(0);
  for (std::thread& helper : helpers) helper.join();
  return hits;
}

class FirstHit : public KUtils::HitReceiver {
public:
  int report(RaycastRecord&, int, int) override { return 0; }
};

class KeloSide {
public:
  explicit KeloSide(const std::vector<TriangleCorners>& triangles) : triangles_(triangles) { collect(); }

  void collect() {
    server_.freeAll();
    server_.setParams(keloParams);
    for (const TriangleCorners& triangle : triangles_) server_.addStaticTriangle(nullptr, server_.newId(), triangle.c);
  }
  void build(int threadCount) {
    server_.build(threadCount, nullptr, nullptr, threadCount > 1 ? buildThreads() : nullptr);
  }
  // The hit distance, or infinity.
  double trace(int thread, const BenchRay& ray) {
    RaycastRecord rc;
    rc.setRay(ray.origin, ray.direction);
    rc.tMin = ray.tNear;
    rc.tMax = 1e30;
    rc.skipId = 0;
    rc.time = 0.0f;
    FirstHit receiver;
    if (!server_.intersect(rc, thread, &receiver, 0.0)) return INFINITY;
    return rc.hit.distance;
  }

private:
  const std::vector<TriangleCorners>& triangles_;
  RayServer server_;
};

class EmbreeSide {
public:
  EmbreeSide(const std::vector<TriangleCorners>& triangles, int threadCount) : triangles_(triangles) {
    std::string config = "threads=" + std::to_string(threadCount);
    device_ = rtcNewDevice(config.c_str());
    rtcSetDeviceMemoryMonitorFunction(
        device_,
        [](void* user, ssize_t bytes, bool) {
          static_cast<std::atomic<long long>*>(user)->fetch_add(bytes, std::memory_order_relaxed);
          return true;
        },
        &bytes_);
  }
  ~EmbreeSide() {
    if (scene_) rtcReleaseScene(scene_);
    rtcReleaseDevice(device_);
  }
  EmbreeSide(const EmbreeSide&) = delete;
  EmbreeSide& operator=(const EmbreeSide&) = delete;

  // Hands the triangles over; build() commits.
  void collect() {
    if (scene_) rtcReleaseScene(scene_);
    scene_ = rtcNewScene(device_);
    rtcSetSceneBuildQuality(scene_, RTC_BUILD_QUALITY_MEDIUM);
    RTCGeometry mesh = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_TRIANGLE);
    rtcSetGeometryBuildQuality(mesh, RTC_BUILD_QUALITY_MEDIUM);
    size_t count = triangles_.size();
    float* vertices = static_cast<float*>(
        rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), 3 * count));
    unsigned* indices = static_cast<unsigned*>(
        rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), count));
    for (size_t i = 0; i < count; i++) {
      std::copy(triangles_[i].c, triangles_[i].c + 9, vertices + 9 * i);
      for (unsigned k = 0; k < 3; k++) indices[3 * i + k] = static_cast<unsigned>(3 * i + k);
    }
    rtcCommitGeometry(mesh);
    rtcAttachGeometry(scene_, mesh);
    rtcReleaseGeometry(mesh);
  }
  void build() { rtcCommitScene(scene_); }
  // What the device holds now, by its memory monitor: buffers, tree and build scratch alike.
  long long bytes() const { return bytes_.load(); }
  double trace(const BenchRay& ray) {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit rayHit;
    rayHit.ray.org_x = ray.origin.x;
    rayHit.ray.org_y = ray.origin.y;
    rayHit.ray.org_z = ray.origin.z;
    rayHit.ray.dir_x = ray.direction.x;
    rayHit.ray.dir_y = ray.direction.y;
    rayHit.ray.dir_z = ray.direction.z;
    rayHit.ray.tnear = ray.tNear;
    rayHit.ray.tfar = INFINITY;
    rayHit.ray.time = 0.0f;
    rayHit.ray.mask = ~0u;
    rayHit.ray.id = 0;
    rayHit.ray.flags = 0;
    rayHit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rayHit.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene_, &context, &rayHit);
    return rayHit.hit.geomID == RTC_INVALID_GEOMETRY_ID ? INFINITY : rayHit.ray.tfar;
  }

private:
  const std::vector<TriangleCorners>& triangles_;
  RTCDevice device_;
  RTCScene scene_ = nullptr;
  std::atomic<long long> bytes_{0};
};

// Both sides built once with all threads, for the tracing runs.
KeloSide& keloBuilt(const std::string& scene) {
  static std::map<std::string, std::unique_ptr<KeloSide>> built;
  std::unique_ptr<KeloSide>& side = built[scene];
  if (!side) {
    side = std::make_unique<KeloSide>(sceneNamed(scene).triangles);
    side->build(kAllThreads);
  }
  return *side;
}

EmbreeSide& embreeBuilt(const std::string& scene) {
  static std::map<std::string, std::unique_ptr<EmbreeSide>> built;
  std::unique_ptr<EmbreeSide>& side = built[scene];
  if (!side) {
    side = std::make_unique<EmbreeSide>(sceneNamed(scene).triangles, kAllThreads);
    side->collect();
    side->build();
  }
  return *side;
}

void buildKelo(benchmark::State& state, const std::string& scene, int threadCount) {
  OneProcessor pinned(threadCount);
  const double triangles = static_cast<double>(sceneNamed(scene).triangles.size());
  if (threadCount > 1) buildThreads();
  const size_t before = heapInUse();
  KeloSide side(sceneNamed(scene).triangles);
  for (auto _ : state) {
    state.PauseTiming();
    side.collect();
    state.ResumeTiming();
    side.build(threadCount);
  }
  state.counters["triangles"] = triangles;
  state.counters["bytes/triangle"] = static_cast<double>(heapInUse() - before) / triangles;
}

void buildEmbree(benchmark::State& state, const std::string& scene, int threadCount) {
  OneProcessor pinned(threadCount);
  EmbreeSide side(sceneNamed(scene).triangles, threadCount);
  for (auto _ : state) {
    state.PauseTiming();
    side.collect();
    state.ResumeTiming();
    side.build();
  }
  const double triangles = static_cast<double>(sceneNamed(scene).triangles.size());
  state.counters["triangles"] = triangles;
  state.counters["bytes/triangle"] = static_cast<double>(side.bytes()) / triangles;
}

const std::vector<BenchRay>& raysNamed(const std::string& scene, const std::string& rays) {
  return rays == "camera" ? sceneNamed(scene).camera : sceneNamed(scene).secondary;
}

void traceKelo(benchmark::State& state, const std::string& scene, const std::string& rayName, int threadCount) {
  KeloSide& side = keloBuilt(scene);
  OneProcessor pinned(threadCount);
  const std::vector<BenchRay>& rays = raysNamed(scene, rayName);
  auto trace = [&](int thread, const BenchRay& ray) {
    benchalloc::counting = true;
    bool hit = side.trace(thread, ray) < INFINITY;
    benchalloc::counting = false;
    return hit;
  };
  traceAll(threadCount, rays, trace);  // warm-up: the first query of each thread and level
  benchalloc::allocations = 0;
  long hits = 0;
  for (auto _ : state) hits += traceAll(threadCount, rays, trace);
  double traced = static_cast<double>(state.iterations()) * rays.size();
  state.SetItemsProcessed(static_cast<int64_t>(traced));
  state.counters["hit_share"] = hits / traced;
  state.counters["allocs_per_ray"] = benchalloc::allocations / traced;
}

void traceEmbree(benchmark::State& state, const std::string& scene, const std::string& rayName, int threadCount) {
  EmbreeSide& side = embreeBuilt(scene);
  OneProcessor pinned(threadCount);
  const std::vector<BenchRay>& rays = raysNamed(scene, rayName);
  auto trace = [&](int, const BenchRay& ray) { return side.trace(ray) < INFINITY; };
  traceAll(threadCount, rays, trace);
  long hits = 0;
  for (auto _ : state) hits += traceAll(threadCount, rays, trace);
  double traced = static_cast<double>(state.iterations()) * rays.size();
  state.SetItemsProcessed(static_cast<int64_t>(traced));
  state.counters["hit_share"] = hits / traced;
}

// Share of rays on which both sides agree: both miss, or both hit within 1e-4 relative.
void printAgreement() {
  for (const char* scene : {"sphere", "soup"}) {
    for (const char* rayName : {"camera", "secondary"}) {
      const std::vector<BenchRay>& rays = raysNamed(scene, rayName);
      long agree = 0;
      long sample = 0;
      for (size_t i = 0; i < rays.size(); i += 7, sample++) {
        double ours = keloBuilt(scene).trace(0, rays[i]);
        double theirs = embreeBuilt(scene).trace(rays[i]);
        if ((ours == INFINITY && theirs == INFINITY) || std::fabs(ours - theirs) <= 1e-4 * std::fabs(theirs)) agree++;
      }
      std::printf("agreement %s/%s: %.4f%% of %ld rays\n", scene, rayName, 100.0 * agree / sample, sample);
    }
  }
}

}  // namespace

// Takes --face_level_coeff=<float> and --max_levels=<int> out of the arguments.
void takeTreeParameters(int& argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; i++) {
    std::string argument = argv[i];
    if (argument.rfind("--face_level_coeff=", 0) == 0)
      keloParams.faceLevelCoeff = std::stof(argument.substr(19));
    else if (argument.rfind("--max_levels=", 0) == 0)
      keloParams.maxLevels = std::stoi(argument.substr(13));
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
}

int main(int argc, char** argv) {
  takeTreeParameters(argc, argv);
  benchmark::Initialize(&argc, argv);
  std::printf("kelo tree parameters: maxLevels %d, faceLevelCoeff %g, minLeafSize %g; %d threads\n",
              keloParams.maxLevels, keloParams.faceLevelCoeff, keloParams.minLeafSize, kAllThreads);
  std::vector<int> threadCounts = {1};
  if (kAllThreads > 1) threadCounts.push_back(kAllThreads);
  for (const std::string scene : {"sphere", "soup"}) {
    for (int threads : threadCounts) {
      std::string suffix = "/threads:" + std::to_string(threads);
      benchmark::RegisterBenchmark(("build/" + scene + "/kelo" + suffix).c_str(), buildKelo, scene, threads)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("build/" + scene + "/embree" + suffix).c_str(), buildEmbree, scene, threads)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      for (const std::string rays : {"camera", "secondary"}) {
        std::string name = "trace/" + scene + "/" + rays;
        benchmark::RegisterBenchmark((name + "/kelo" + suffix).c_str(), traceKelo, scene, rays, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((name + "/embree" + suffix).c_str(), traceEmbree, scene, rays, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
  }
  RatioReporter reporter("/kelo/", "/embree/", "kelo/Embree ratios (above 1: kelo is faster)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  printAgreement();
  benchmark::Shutdown();
  return 0;
}
