/*
 * Renders small frames of a sphere through the bucket renderer and checks the pixels as well as
 * the order and number of calls it makes to the ray server, callback, sinks and progress. Most
 * tests build a SphereScene, change its parameters or hang a hook on its shader, callback or
 * renderer, call renderFrame, then read the recorded pixels, event log and returned image data.
 * Hooks run on the render threads, so counters shared by several threads are atomic. The ray
 * server factory is shared by the tests, so those that replace or withdraw it register it again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "coretestscene.h"
#include "raycast/rayserver.h"
#include "sobrane/bucketrenderer.h"
#include "sobrane/imagefilter.h"
#include "sobrane/kelocontext.h"
#include "winhooks.h"

using namespace coretest;

namespace {

// Must equal the side of the frame that a SphereScene renders when given only a thread count,
// since the tests loop over the pixels and place the disc's centre at 32 with it.
constexpr int imageSize = 64;

// Whether the whole footprint of pixel (x, y) lies on the sphere, or entirely off it.
bool pixelInside(int x, int y) {
  Vector n;
  // The four corners are enough here: the silhouette is a convex disc, so a square with all its
  // corners on it lies on it entirely.
  for (double dx : {0.0, 1.0})
    for (double dy : {0.0, 1.0})
      if (!sphereNormalAt(x + dx, y + dy, imageSize, n)) return false;
  return true;
}

bool pixelOutside(int x, int y) {
  Vector n;
  // Corners alone would not do for the outside, because the round edge can bulge into a pixel
  // between two corners. The 3 x 3 grid also tests the middle of each side and the centre.
  for (double dx : {0.0, 0.5, 1.0})
    for (double dy : {0.0, 0.5, 1.0})
      if (sphereNormalAt(x + dx, y + dy, imageSize, n)) return false;
  return true;
}

// Rows follow one another from y = 0, so (3, 2) in a frame 64 wide is entry 2 * 64 + 3 = 131. The
// reference points into the callback's own vector and lasts only as long as that storage.
const AColor& pixel(const RecordingCallback& callback, int x, int y) {
  return callback.pixels[static_cast<size_t>(y) * callback.width + x];
}

}  // namespace

TEST(KeloRenderer, RendersSphereShadedByItsNormal) {
  SphereScene scene(4);
  int result = 0;
  KeloImageData image = scene.renderFrame(&result);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(image.aborted, 0);
  // Four samples in each of the 64 * 64 pixels make 16384.
  EXPECT_EQ(image.sampleCount, static_cast<uint64_t>(imageSize * imageSize * 4));

  int inside = 0, outside = 0;
  for (int y = 0; y < imageSize; y++)
    for (int x = 0; x < imageSize; x++) {
      const AColor& c = pixel(scene.callback, x, y);
      if (pixelInside(x, y)) {
        // The normal varies little across a pixel of a sphere 22 pixels in radius: the pixel's mean is
        // its centre's colour to well within 0.01.
        Vector n;
        sphereNormalAt(x + 0.5, y + 0.5, imageSize, n);
        // Normal components run from -1 to 1 and are mapped to 0 to 1: a normal of (0, 0, 1)
        // becomes the colour (0.5, 0.5, 1).
        EXPECT_NEAR(c.r, n.x * 0.5f + 0.5f, 0.01f) << x << "," << y;
        EXPECT_NEAR(c.g, n.y * 0.5f + 0.5f, 0.01f) << x << "," << y;
        EXPECT_NEAR(c.b, n.z * 0.5f + 0.5f, 0.01f) << x << "," << y;
        EXPECT_FLOAT_EQ(c.a, 1.0f);
        inside++;
      } else if (pixelOutside(x, y)) {
        EXPECT_FLOAT_EQ(c.r, 0.1f);
        EXPECT_FLOAT_EQ(c.g, 0.2f);
        EXPECT_FLOAT_EQ(c.b, 0.3f);
        EXPECT_FLOAT_EQ(c.a, 0.0f);
        outside++;
      }
    }
  // The silhouette's radius is 32 * tan(asin(1/5)) / 0.3 = 21.9 pixels.
  EXPECT_GT(inside, 1300);
  // The disc covers about pi * 21.9^2 = 1507 of the 4096 pixels, which leaves 2589. Both bounds
  // sit lower because pixels crossed by the silhouette count as neither inside nor outside.
  EXPECT_GT(outside, 2300);
  // Every context taken out during the frame must have been given back by its end.
  EXPECT_EQ(scene.renderer.contextsOut(), 0);
}

TEST(KeloRenderer, GivesTheSamePixelsOnOneAndEightThreads) {
  SphereScene one(1), eight(8);
  one.renderFrame();
  eight.renderFrame();
  ASSERT_EQ(one.callback.pixels.size(), eight.callback.pixels.size());
  for (size_t i = 0; i < one.callback.pixels.size(); i++) {
    const AColor& a = one.callback.pixels[i];
    const AColor& b = eight.callback.pixels[i];
    // Exact equality, not a tolerance: which thread renders a region, and when, must not change
    // even the last bit of a pixel.
    ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a) << "pixel " << i;
  }
  EXPECT_EQ(eight.rayServer.lastBuildThreads, 8);
}

TEST(KeloRenderer, HandsEveryRegionToTheCallbackAndTheSinksOnce) {
  SphereScene scene(3);
  scene.data.params.system_region_x = 16;
  scene.data.params.system_region_y = 24;  // rows of 24, 24 and 16 pixels
  KeloImageData image = scene.renderFrame();
  // Four columns of 16 pixels times three rows make 12 regions.
  EXPECT_EQ(image.regionCount, 12);
  EXPECT_EQ(image.regionsDone, 12);
  ASSERT_EQ(scene.callback.regionsDone.size(), 12u);
  for (const auto& entry : scene.callback.regionsDone) EXPECT_EQ(entry.second, 1);
  // The sinks must have seen the same rectangles, each as often, as were reported done.
  EXPECT_EQ(scene.callback.sinkRects, scene.callback.regionsDone);
  EXPECT_EQ(scene.callback.pixelsAdded, imageSize * imageSize);
  // One sink for each of the three render threads, not one for each region.
  EXPECT_EQ(scene.log.count("newRegionSink"), 3);
  EXPECT_EQ(scene.log.count("deleteRegionSink"), 3);
  for (const AColor& c : scene.callback.pixels) ASSERT_GE(c.a, 0.0f) << "a pixel was never delivered";
}

TEST(KeloRenderer, CallsTheFrameStepsInOrder) {
  SphereScene scene(2);
  scene.data.params.system_raycaster_maxLevels = 33;
  scene.data.params.system_raycaster_faceLevelCoeff = 1.5f;
  scene.data.params.system_raycaster_minLeafSize = 0.25f;
  scene.renderFrame();
  scene.renderFrame();
  // Only the start of the frame has a fixed order. Once the two threads have their sinks, one
  // each, the regions finish in whatever order the threads reach them, so the comparison stops
  // there.
  std::vector<std::string> frame = {"setParams", "prepareFrame", "build", "enterRendering", "init", "start",
                                    "beginImage", "newRegionSink", "newRegionSink"};
  std::vector<std::string> events = scene.log.events();
  ASSERT_GT(events.size(), frame.size());
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + frame.size()), frame);
  // The end of the first frame, then the second frame's start.
  std::vector<std::string> tail = {"regionDone", "deleteRegionSink", "deleteRegionSink", "endImage", "done",
                                   "leaveRendering", "finishFrame", "freeFrameData", "freeAll", "setParams"};
  // The tail must occur as one unbroken run: after the last region both sinks go before endImage,
  // and the first frame's data is freed before the second frame sets its parameters.
  auto at = std::search(events.begin(), events.end(), tail.begin(), tail.end());
  EXPECT_NE(at, events.end());
  // Two frames of 16 regions each.
  EXPECT_EQ(scene.log.count("regionDone"), 32);
  EXPECT_EQ(scene.rayServer.lastParams.maxLevels, 33);
  EXPECT_FLOAT_EQ(scene.rayServer.lastParams.faceLevelCoeff, 1.5f);
  EXPECT_FLOAT_EQ(scene.rayServer.lastParams.minLeafSize, 0.25f);
  EXPECT_EQ(scene.rayServer.lastBuildThreads, 2);
}

TEST(KeloRenderer, DoesNothingForAFrameThatWasNotBegun) {
  SphereScene scene(1);
  KeloImageData image;
  // Without beginFrame, both calls must return 0 and leave no trace in the log, so not even part
  // of a frame was started.
  EXPECT_EQ(scene.renderer.renderImage(image), 0);
  EXPECT_EQ(scene.renderer.endFrame(), 0);
  EXPECT_TRUE(scene.log.events().empty());
}

TEST(KeloRenderer, SuppliesTheRegisteredRayServerAndTakesItBack) {
  EventLog log;
  TestRenderer renderer(log);
  KeloSequenceData data;
  data.numThreads = 1;
  // Static so that the lambda can use it without a capture.
  static EventLog factoryLog;
  setRayServerFactory([]() -> RayServerInterface* { return new RecordingRayServer(factoryLog); });
  EXPECT_EQ(renderer.beginSequence(data), 1);
  EXPECT_NE(dynamic_cast<RecordingRayServer*>(data.rayServer), nullptr);
  EXPECT_NE(data.qmcSampler, nullptr);
  renderer.endSequence();
  // Later tests need the usual factory again. The sequence has already ended, so its own server
  // came from the recording factory from start to finish.
  registerRayServer();
  EXPECT_EQ(data.rayServer, nullptr);
  EXPECT_EQ(data.qmcSampler, nullptr);

  // A sequence that brings its own server keeps it, with or without a factory.
  RecordingRayServer own(log);
  // This server lives on the stack, so endSequence must neither delete it nor clear the pointer.
  data.rayServer = &own;
  EXPECT_EQ(renderer.beginSequence(data), 1);
  renderer.endSequence();
  EXPECT_EQ(data.rayServer, &own);
}

TEST(KeloRenderer, RefusesToBeginASequenceWithoutARayServer) {
  EventLog log;
  TestRenderer renderer(log);
  RecordingProgress progress;
  KeloSequenceData data;
  data.numThreads = 1;
  data.progress = &progress;
  withdrawRayServer();
  EXPECT_EQ(renderer.beginSequence(data), 0);
  // Registered again straight after the refused call, since the factory is shared with the other
  // tests.
  registerRayServer();
  EXPECT_EQ(data.rayServer, nullptr);
  EXPECT_EQ(renderer.getSequenceData(), nullptr);
  EXPECT_EQ(progress.getAbort(), 1);
  EXPECT_EQ(progress.lines(),
            std::vector<std::string>({"Cannot begin the render: no ray server is registered with the core"}));
  KeloFrameData frame;
  KeloImageData image;
  // After a refused sequence the frame calls must fail quietly with 0, while endSequence still
  // returns 1, so a caller may run its usual clean-up.
  EXPECT_EQ(renderer.beginFrame(frame), 0);
  EXPECT_EQ(renderer.renderImage(image), 0);
  EXPECT_EQ(renderer.endFrame(), 0);
  EXPECT_EQ(renderer.endSequence(), 1);
}

TEST(KeloRenderer, AdaptiveSamplerSpendsMoreSamplesOnTheEdgeThanOnTheMiddle) {
  SphereScene scene(4);
  scene.data.params.imageSampler_type = 1;
  // One base subdivision gives 1 sample, raised to 2 so that there is something to compare; four
  // fine subdivisions give at most 16.
  scene.data.params.twoLevel_baseSubdivs = 1;
  scene.data.params.twoLevel_fineSubdivs = 4;
  scene.data.params.twoLevel_threshold = 0.05f;
  // Atomic because four render threads count at once.
  std::vector<std::atomic<int>> counts(imageSize * imageSize);
  scene.renderer.onScreenRay = [&](double x, double y) {
    // Clamping keeps a position on or past the frame's border from indexing outside counts.
    int px = std::clamp(static_cast<int>(x), 0, imageSize - 1), py = std::clamp(static_cast<int>(y), 0, imageSize - 1);
    counts[py * imageSize + px]++;
  };
  scene.renderFrame();
  auto samples = [&](int x, int y) { return counts[y * imageSize + x].load(); };
  // The middle of the disc is flat to the eye: the two samples of the first pass agree.
  EXPECT_EQ(samples(32, 32), 2);
  EXPECT_EQ(samples(2, 2), 2);
  // Flat pixels, inside the disc or off it, never take the fine rate; two samples find the
  // silhouette in a good share of the pixels it crosses, and those take the fine rate.
  int edge = 0, edgeSamples = 0, mostSamples = 0;
  for (int y = 0; y < imageSize; y++)
    for (int x = 0; x < imageSize; x++) {
      double r = std::hypot(x + 0.5 - 32.0, y + 0.5 - 32.0);
      // The disc's radius is 21.9 pixels. Inside pixels 15 or more from the centre are left
      // unchecked, because the normal turns faster towards the silhouette and their samples may
      // differ by more than the threshold.
      if (pixelOutside(x, y) || r < 15.0) {
        EXPECT_EQ(samples(x, y), 2) << x << "," << y;
      } else if (!pixelInside(x, y)) {
        edge++;
        edgeSamples += samples(x, y);
        mostSamples = std::max(mostSamples, samples(x, y));
      }
    }
  // An average above 4 means that more than one crossed pixel in seven was refined: with a share p
  // refined to at most 16 samples the average is at most 2 + 14p, which is 4 at p = 1/7.
  EXPECT_GT(edgeSamples, 4 * edge);
  EXPECT_EQ(mostSamples, 16);
}

// A round filter that is zero beyond half a pixel, though its footprint is three pixels wide.
class RoundFilter : public ImageFilter {
public:
  // Half the footprint's width, so samples spread 1.5 pixels to each side of the pixel's centre.
  double getSupport() override { return 1.5; }
  float getWeight(float x, float y) override { return x * x + y * y < 0.25f ? 1.0f : 0.0f; }
};

TEST(KeloRenderer, NoPixelIsLeftEmptyWhenItsSamplesFallWhereTheFilterIsZero) {
  SphereScene scene(4);
  RoundFilter filter;
  scene.data.imageFilter = &filter;
  // The filter is nonzero on a disc of area pi / 4 = 0.79 within a footprint of area 9. A single
  // sample therefore lands where the weight is zero about nine times in ten, and a pixel would
  // often have no weight to divide by.
  for (int subdivs : {1, 2}) {
    scene.data.params.fixedRate_subdivs = subdivs;
    scene.renderFrame();
    int empty = 0;
    for (int y = 0; y < imageSize; y++)
      for (int x = 0; x < imageSize; x++) {
        const AColor& c = pixel(scene.callback, x, y);
        // Neither the sphere nor the background can give this value: the sphere has alpha 1 and
        // the background colour is (0.1, 0.2, 0.3).
        if (c.r == 0.0f && c.g == 0.0f && c.b == 0.0f && c.a == 0.0f) empty++;
      }
    EXPECT_EQ(empty, 0) << subdivs << " x " << subdivs << " samples";
  }
}

TEST(KeloRenderer, StopsTheFrameWhenTheProgressCallbackAborts) {
  SphereScene scene(1);
  scene.callback.onRegionDone = [&](int done) {
    if (done != 3) return;
    scene.progress.setAbort(1);
    // Let the pool's poll hand the abort to the render thread before it takes the next region.
    for (int i = 0; i < 2000 && scene.pool.abortsHandedOn.load() == 0; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  // Starts at 1 so that the 0 expected below can only come from the render.
  int result = 1;
  KeloImageData image = scene.renderFrame(&result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(image.aborted, 1);
  EXPECT_EQ(image.regionsDone, 3);
  EXPECT_EQ(scene.log.count("regionDone"), 3);
  // An aborted frame still goes through its closing steps, each once, so nothing taken for the
  // frame stays behind.
  EXPECT_EQ(scene.log.count("endImage"), 1);
  EXPECT_EQ(scene.log.count("done"), 1);
  EXPECT_EQ(scene.log.count("finishFrame"), 1);
  EXPECT_EQ(scene.renderer.contextsOut(), 0);
}

TEST(KeloRenderer, CountsFinishedRegionsAsProgress) {
  SphereScene scene(3);
  KeloImageData image = scene.renderFrame();
  // The total counts regions, not pixels or samples, and the last count reported must reach it.
  EXPECT_EQ(scene.progress.getTotal(), static_cast<unsigned>(image.regionCount));
  EXPECT_EQ(scene.pool.lastProgressCount.load(), image.regionCount);
}

TEST(KeloRenderer, StopsWithinAPixelWhoseSamplesWouldTakeLong) {
  SphereScene scene(1, 4);
  // Four million samples for each pixel: stopping between rows, or even between pixels, would
  // take at least that many.
  scene.data.params.imageSampler_type = 0;
  scene.data.params.fixedRate_subdivs = 2000;
  std::thread cancel([&] {
    // Gives the render time to get into its first pixel before the abort.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    scene.progress.setAbort(1);
  });
  int result = 1;
  KeloImageData image = scene.renderFrame(&result);
  // Joined before the checks: the thread refers to locals of this test, and destroying a joinable
  // std::thread ends the program.
  cancel.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(image.aborted, 1);
  EXPECT_EQ(image.regionsDone, 0);
  // Less than the 2000 * 2000 samples of one pixel, so the render stopped inside it.
  EXPECT_LT(image.sampleCount, 4000000u);
  EXPECT_EQ(scene.renderer.contextsOut(), 0);
}

TEST(KeloRenderer, ReportsAShadingExceptionAndAbortsTheFrame) {
  SphereScene scene(1);
  std::atomic<int> shaded{0};
  scene.shader.onShade = [&](KeloContext&) {
    // Only the 500th call throws, so the frame fails part of the way through.
    if (++shaded == 500) throw std::runtime_error("material failed");
  };
  int result = 1;
  KeloImageData image = scene.renderFrame(&result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(image.aborted, 1);
  EXPECT_LT(image.regionsDone, image.regionCount);
  // The exception must not leave renderFrame: it becomes one report, raises the abort flag and
  // makes the result 0.
  EXPECT_EQ(scene.progress.exceptionReports(), std::vector<std::string>{"Rendering region"});
  EXPECT_EQ(scene.progress.getAbort(), 1);
  EXPECT_EQ(scene.log.count("done"), 1);
  EXPECT_EQ(scene.log.count("finishFrame"), 1);
  EXPECT_EQ(scene.renderer.contextsOut(), 0);
}

TEST(KeloRenderer, ReportsExceptionsOfEveryRenderThreadWithoutLeavingIt) {
  SphereScene scene(4);
  scene.progress.passOnFirstReport = true;
  scene.shader.onShade = [](KeloContext&) { throw std::runtime_error("material failed"); };
  int result = 1;
  scene.renderFrame(&result);
  EXPECT_EQ(result, 0);
  std::vector<std::string> reports = scene.progress.exceptionReports();
  EXPECT_GE(reports.size(), 1u);
  // One thread's failure aborts the frame, which may stop the others before they shade anything.
  // Any count from one report to one per thread is therefore right.
  EXPECT_LE(reports.size(), 4u);
  EXPECT_EQ(scene.renderer.contextsOut(), 0);
}

TEST(KeloRenderer, LetsAnExceptionOfPrepareFramePassToTheCaller) {
  SphereScene scene(2);
  scene.renderer.throwInPrepare = true;
  KeloImageData image;
  // The three steps are called by hand so that the throw is expected from renderImage alone.
  // endFrame is still called afterwards, as a caller has to do after a failure.
  scene.renderer.beginFrame(scene.frame);
  EXPECT_THROW(scene.renderer.renderImage(image), std::runtime_error);
  scene.renderer.endFrame();
  EXPECT_EQ(scene.log.count("init"), 0);
  EXPECT_EQ(scene.log.count("enterRendering"), 0);

  scene.renderer.throwInPrepare = false;
  int result = 0;
  scene.renderFrame(&result);
  EXPECT_EQ(result, 1);
  // The failed frame's collection is released before the next one begins.
  EXPECT_LT(scene.log.first("freeAll"), scene.log.last("setParams"));
}

TEST(KeloRenderer, RendersOnOneThreadPerProcessorWhenTheSequenceNamesNoCount) {
  KeloSequenceData data;
  // Fixes the processor count, so the result does not depend on the machine that runs the test.
  kwin32::hooks::setProcessorCount(3);
  EXPECT_EQ(BucketRenderer::threadCount(data), 3);
  kwin32::hooks::setProcessorCount(0);
  data.numThreads = 5;
  EXPECT_EQ(BucketRenderer::threadCount(data), 5);
}

namespace {

// Being final, it can be deleted through a LoadedSphere pointer whatever kind of destructor Sphere
// has.
class LoadedSphere final : public Sphere {
public:
  using Sphere::Sphere;
};

// A sphere that exists only while its generator is compiled: compiling makes it, collapsing frees it.
class OnDemandSphere : public GeometryGenerator {
public:
  // The shader is borrowed and must outlive this generator; only the compiled sphere is owned.
  OnDemandSphere(const Vector& centre, SurfaceShader* shader) : centre(centre), shader(shader) {}
  ~OnDemandSphere() { delete made; }
  // Null while the generator is collapsed.
  LoadedSphere* made = nullptr;
  int collapses = 0;

  int isGenerator() override { return 1; }
  // Computed from the centre and the radius of 1 alone, so the bounds are known while no sphere
  // exists.
  void getBBox(Box& out) override { out = Box(centre - Vector(1.0f, 1.0f, 1.0f), centre + Vector(1.0f, 1.0f, 1.0f)); }
  int compile(GeometryCollector* collector, int threadIndex) override {
    made = new LoadedSphere(centre, 1.0f, shader);
    collector->add(threadIndex, made, this, collector->newId());
    return 1000;
  }
  int releaseCompiled(GeometryCollector* collector, int threadIndex) override {
    // The collector must let go of the primitive before it is deleted, or it would keep a dangling
    // pointer.
    collector->releasePrimitive(threadIndex, made);
    delete made;
    made = nullptr;
    collapses++;
    return 1000;
  }

private:
  Vector centre;
  SurfaceShader* shader;
};

}  // namespace

// Under a memory limit that every search exceeds, the end of each search unloads whatever is not
// pinned. The shader of the near sphere first traces a ray behind it to the far one, then reads
// its own hit's primitive: the near sphere must still be loaded then.
TEST(KeloRenderer, KeepsAHitsGeometryLoadedUntilTheHitIsShaded) {
  SphereScene scene(1, 8);
  scene.data.params.system_raycaster_memLimit = 1;
  ConstantShader farShader(Color(0.0f, 0.0f, 1.0f));
  OnDemandSphere nearSphere(Vector(0.0f, 0.0f, 0.0f), &scene.shader), farSphere(Vector(0.0f, 0.0f, -10.0f), &farShader);
  int shaded = 0, unloadedWhileShading = 0;
  scene.shader.onShade = [&](KeloContext& context) {
    const int before = nearSphere.collapses;
    // Starts at z = -1.5, behind the near sphere's back at z = -1, and runs away from it to the
    // far sphere's surface at z = -9. This search does not touch the near sphere, so only the pin
    // of the hit being shaded keeps it loaded.
    Color seen = context.traceRay(Ray(Vector(0.0f, 0.0f, -1.5f), Vector(0.0f, 0.0f, -1.0f)),
                                  Color(1.0f, 1.0f, 1.0f), rayFlagReflection, 0.0, 1e18);
    EXPECT_FLOAT_EQ(seen.b, 1.0f);
    // Adds 1 when the trace above collapsed the near sphere.
    unloadedWhileShading += nearSphere.collapses != before;
    Box bounds;
    // Reads through the hit's own pointer, which would dangle if the sphere had been freed. The
    // near sphere has radius 1 about the origin, so its top is at z = 1.
    context.hit.primitive->getBBox(bounds);
    EXPECT_FLOAT_EQ(bounds.pmax.z, 1.0f);
    shaded++;
  };
  scene.renderer.scene = [&](RayServerInterface& server) {
    server.addStaticGenerator(&nearSphere, nullptr, server.newId());
    server.addStaticGenerator(&farSphere, nullptr, server.newId());
  };
  int result = 0;
  scene.renderFrame(&result);
  EXPECT_EQ(result, 1);
  EXPECT_GT(shaded, 0);
  EXPECT_GT(nearSphere.collapses, 0) << "the limit unloads the sphere between hits";
  EXPECT_EQ(unloadedWhileShading, 0);
  EXPECT_EQ(scene.renderer.contextsOut(), 0);
  // The frame's log says how often the limit unloaded geometry.
  const std::vector<std::string> lines = scene.progress.lines();
  const auto report = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& line) { return line.rfind("On-demand geometry: ", 0) == 0; });
  ASSERT_NE(report, lines.end());
  // The prefix is 20 characters long, so the count starts at index 20, and stol stops at the first
  // character that is not part of it.
  EXPECT_GT(std::stol(report->substr(20)), 0) << *report;
  EXPECT_NE(report->find(", limit 1 MB"), std::string::npos) << *report;
}
