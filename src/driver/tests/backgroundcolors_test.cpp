/*
 * Checks which environment the driver's three background queries choose for a ray, what the
 * environment map sees during the lookup, and that lookups from several threads do not disturb
 * each other. The fixture gives every map and frame colour its own red value, so the red of a
 * result tells which source was taken. A table of cases covers the choice; single tests cover the
 * lookup context, camera space, the crash marker and the host's own entry points. The concurrency
 * test builds its own driver and has to join its threads before it ends the frame.
 */
#include "driver/kelo.h"

#include "driver/genthreaddata.h"
#include "foundation/threadcrashmarker.h"
#include "drivertestdoubles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace drivertest {
namespace {

using KUtils::Vector;

// Which colour source a case expects; every map and every frame colour differs from the others.
enum Source { backgroundMap, backgroundColour, giMap, giColour, reflectMap, reflectColour, refractMap,
              refractColour, overrideMap };

class BackgroundTest : public DriverFixture {
protected:
  void SetUp() override {
    DriverFixture::SetUp();
    frame.background = KUtils::Color(0.1f, 0.0f, 0.0f);
    frame.giColor = KUtils::Color(0.2f, 0.0f, 0.0f);
    frame.reflectColor = KUtils::Color(0.3f, 0.0f, 0.0f);
    frame.refractColor = KUtils::Color(0.4f, 0.0f, 0.0f);
    // The hit point and view direction differ from what the escaping ray leads to, so a lookup
    // that read or changed the calling context would show up in the tests.
    context->hit.point = Vector(1.0f, 1.0f, 1.0f);
    context->viewDir = Vector(0.0f, 0.0f, 1.0f);
  }

  // The four environments are set or cleared together; with null maps the frame colours are what
  // remains to choose. The override map is not part of the sequence data, so a test has to set it
  // on the context.
  void useMaps(bool present) {
    data.environmentMap = present ? &maps[backgroundMap] : nullptr;
    data.giEnvironment = present ? &maps[giMap] : nullptr;
    data.reflectEnvironment = present ? &maps[reflectMap] : nullptr;
    data.refractEnvironment = present ? &maps[refractMap] : nullptr;
  }

  // The red component names the source: maps 0.5 and up, colours below.
  static float redOf(Source source) {
    switch (source) {
      case backgroundMap: return 0.5f;
      case giMap: return 0.6f;
      case reflectMap: return 0.7f;
      case refractMap: return 0.8f;
      case overrideMap: return 0.9f;
      case backgroundColour: return 0.1f;
      case giColour: return 0.2f;
      case reflectColour: return 0.3f;
      case refractColour: return 0.4f;
    }
    // Not reached for a listed source; the negative value equals none of the reds above.
    return -1.0f;
  }

  // Indexed by Source, so the order here must follow the enum: the maps sit at 0, 2, 4, 6 and 8,
  // and the black entries between them fill the places of the colour sources.
  ConstantMap maps[9] = {
      ConstantMap(AColor(0.5f, 0.0f, 0.0f)), ConstantMap(AColor()), ConstantMap(AColor(0.6f, 0.0f, 0.0f)),
      ConstantMap(AColor()), ConstantMap(AColor(0.7f, 0.0f, 0.0f)), ConstantMap(AColor()),
      ConstantMap(AColor(0.8f, 0.0f, 0.0f)), ConstantMap(AColor()), ConstantMap(AColor(0.9f, 0.0f, 0.0f))};
  // The direction has length 2, so a map that sees (0, 0, 1) proves that the lookup normalises it.
  KUtils::Ray escaping{Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 2.0f)};
};

enum Operation { maxColour, keloColour, giBgColour };

// One row of the decision table. The name becomes part of the test's name, so it has to be unique
// and made of letters and digits.
struct BackgroundCase {
  const char* name;
  Operation operation;
  int giDepth;
  unsigned rayFlags;
  bool withOverride;
  bool withMaps;
  Source expected;
};

class BackgroundDecisionTest : public BackgroundTest, public ::testing::WithParamInterface<BackgroundCase> {};

// The maps, the depth, the flags and the override are put in place before the query runs.
// Comparing red is enough to name the source: GI depth 1 with the refraction flag and maps present
// must give 0.6, the GI map, and not 0.8.
TEST_P(BackgroundDecisionTest, ChoosesTheEnvironmentOfTheRay) {
  const BackgroundCase& c = GetParam();
  useMaps(c.withMaps);
  context->giDepth = c.giDepth;
  context->rayFlags = c.rayFlags;
  if (c.withOverride) context->setEnvironmentOverride(&maps[overrideMap], 3, false);
  KUtils::Color colour = c.operation == maxColour    ? driver->getMaxBgColor(escaping, *context)
                         : c.operation == keloColour ? driver->getKeloBgColor(escaping, *context)
                                                     : driver->getGIBgColor(escaping, *context);
  EXPECT_FLOAT_EQ(colour.r, redOf(c.expected));
}

constexpr unsigned reflection = KUtils::rayFlagReflection, refraction = KUtils::rayFlagRefraction;

// The rows fix the order of choice for getKeloBgColor: the override first, then a GI depth above
// 0, then refraction, reflection and the plain background. getMaxBgColor takes the background
// whatever the override, depth or flags, and getGIBgColor takes the GI environment even at depth 0
// unless there is an override.
INSTANTIATE_TEST_SUITE_P(
    Rays, BackgroundDecisionTest,
    ::testing::Values(
        BackgroundCase{"CameraRayMap", keloColour, 0, 0, false, true, backgroundMap},
        BackgroundCase{"CameraRayColour", keloColour, 0, 0, false, false, backgroundColour},
        BackgroundCase{"ReflectionMap", keloColour, 0, reflection, false, true, reflectMap},
        BackgroundCase{"ReflectionColour", keloColour, 0, reflection, false, false, reflectColour},
        BackgroundCase{"RefractionMap", keloColour, 0, refraction, false, true, refractMap},
        BackgroundCase{"RefractionColour", keloColour, 0, refraction, false, false, refractColour},
        BackgroundCase{"BothKindsTakeRefraction", keloColour, 0, reflection | refraction, false, true, refractMap},
        BackgroundCase{"GIDepthBeforeRefraction", keloColour, 1, refraction, false, true, giMap},
        BackgroundCase{"GIDepthColour", keloColour, 2, refraction, false, false, giColour},
        BackgroundCase{"OverrideBeforeTheTable", keloColour, 1, refraction, true, false, overrideMap},
        BackgroundCase{"HostViewIgnoresOverride", maxColour, 0, reflection, true, true, backgroundMap},
        BackgroundCase{"HostViewColour", maxColour, 1, reflection, true, false, backgroundColour},
        BackgroundCase{"GIViewOverride", giBgColour, 0, 0, true, true, overrideMap},
        BackgroundCase{"GIViewMap", giBgColour, 0, reflection, false, true, giMap},
        BackgroundCase{"GIViewColour", giBgColour, 0, 0, false, false, giColour}),
    [](const auto& info) { return std::string(info.param.name); });

// The map looks far out along the ray through a lookup context of the ray's own thread, which
// is back in the pool afterwards; the calling context is not touched.
TEST_F(BackgroundTest, LookupSeesTheDirectionFarOutAndLeavesTheCallerAsItWas) {
  useMaps(true);
  ConstantMap& map = maps[backgroundMap];
  context->rayFlags = KUtils::rayFlagCamera;
  context->setEnvironmentOverride(&maps[overrideMap], 4, false);
  driver->getMaxBgColor(escaping, *context);

  EXPECT_EQ(map.seenClass, RayContextClassId);
  EXPECT_EQ(map.seenV, Point3(0.0f, 0.0f, 1.0f));
  // The point lies 100 units along the unit direction from the ray's origin: (0, 0, 0) + 100 * (0,
  // 0, 1).
  EXPECT_EQ(map.seenP, Point3(0.0f, 0.0f, 100.0f));
  EXPECT_EQ(map.seenPObj, Point3(0.0f, 0.0f, 100.0f));
  EXPECT_EQ(map.seenUVW, Point3(0.0f, 0.0f, 100.0f));
  EXPECT_NE(map.seen, static_cast<ShadeContext*>(context));

  EXPECT_EQ(context->rayFlags, KUtils::rayFlagCamera);
  EXPECT_EQ(context->hit.point.x, 1.0f);
  EXPECT_EQ(context->viewDir.z, 1.0f);
  EXPECT_EQ(context->getEnvironmentOverride(nullptr), &maps[overrideMap]);
  // If the lookup gave its context back, the next request receives that same one. It is released
  // again so that the test leaves the pool as it found it.
  RayContext* next = threadData().newContext();
  EXPECT_EQ(static_cast<ShadeContext*>(next), map.seen);
  next->releaseContext();
}

TEST_F(BackgroundTest, LookupInCameraSpaceSeesCameraSpaceValues) {
  data.workInCameraSpace = 1;
  useMaps(true);
  // The changed space setting is followed by restart() before the lookup, whereas tests that
  // merely swap maps go without it.
  restart();
  driver->getMaxBgColor(escaping, *context);
  const ConstantMap& map = maps[backgroundMap];
  EXPECT_EQ(map.seenV, cameraVector(Point3(0.0f, 0.0f, 1.0f)));
  EXPECT_EQ(map.seenP, cameraVector(Point3(0.0f, 0.0f, 100.0f)));
  // Object space knows no camera.
  EXPECT_EQ(map.seenPObj, Point3(0.0f, 0.0f, 100.0f));
}

// Render threads ask the background at once: each marks its own thread's marker only.
TEST_F(BackgroundTest, EachColourMarksItsThreadsCrashSite) {
  // The label is a sentinel: finding it unchanged at the end shows that the background queries
  // write to the thread's marker and not to the progress object.
  progress.markerLabel = "before";
  driver->getGIBgColor(escaping, *context);
  EXPECT_STREQ(threadCrashMarker.file, ".\\src\\kelo");
  EXPECT_STREQ(threadCrashMarker.label, "Kelo::getGIBgColor()");
  driver->getKeloBgColor(escaping, *context);
  EXPECT_STREQ(threadCrashMarker.label, "Kelo::getKeloBgColor()");
  EXPECT_STREQ(progress.markerLabel, "before");
}

TEST_F(BackgroundTest, HostSideAsksTheBackgroundOfItsOwnRay) {
  useMaps(true);
  // The direction has length 3 and is still seen as (0, 1, 0), so this path normalises too. The
  // transparency starts at white so that the black expected below must have been written by the
  // call.
  context->ray = KUtils::Ray(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 3.0f, 0.0f));
  Color background, transparency(1.0f, 1.0f, 1.0f);
  context->GetBGColor(background, transparency);
  EXPECT_EQ(background, Color(0.5f, 0.0f, 0.0f));
  EXPECT_EQ(transparency, Color(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(maps[backgroundMap].seenV, Point3(0.0f, 1.0f, 0.0f));
}

// The host gives the direction in camera space; the map sees it in shading space, in both spaces.
TEST_F(BackgroundTest, GlobalEnvironmentLooksAlongTheCameraDirection) {
  useMaps(true);
  // The world's y axis is handed over in camera space. In world shading the map must see it turned
  // back to (0, 1, 0); in camera-space shading it must see the given direction unchanged.
  Point3 cameraDirection = cameraVector(Point3(0.0f, 1.0f, 0.0f));
  AColor colour = context->EvalGlobalEnvironMap(cameraDirection);
  EXPECT_EQ(colour.r, 0.5f);
  EXPECT_EQ(colour.a, 1.0f);
  EXPECT_EQ(maps[backgroundMap].seenV, Point3(0.0f, 1.0f, 0.0f));
  data.workInCameraSpace = 1;
  restart();
  context->EvalGlobalEnvironMap(cameraDirection);
  EXPECT_EQ(maps[backgroundMap].seenV, cameraDirection);
}

// Shows the view direction it is evaluated along; keeps no state, so threads may share it.
class DirectionMap : public Texmap {
public:
  AColor EvalColor(ShadeContext& sc) override {
    Point3 v = sc.V();
    return AColor(v.x, v.y, v.z, 1.0f);
  }
};

// Render threads look up the environment at once, each through the contexts of its own thread
// data, while they read the driver's global context.
TEST(BackgroundConcurrency, RenderThreadsLookUpTheEnvironmentThroughTheirOwnPools) {
  constexpr int threadCount = 4;
  Kelo driver;
  TestProgress progress;
  DirectionMap map;
  KUtils::SequenceData data;
  data.progress = &progress;
  data.numThreads = threadCount;
  // A material-editor render sends no NOTIFY_PRE_RENDER and leaves the X-Refs alone, which keeps
  // host-wide state out of this test.
  data.mtlEditRender = 1;
  // This is the one environment that is set, so the threads flag their rays as reflections to
  // reach it.
  data.reflectEnvironment = &map;
  KUtils::FrameData frame;
  driver.beginSequence(data);
  driver.beginFrame(frame);

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; t++) {
    // t is captured by value because the loop goes on changing it; the other variables are
    // captured by reference and outlive the threads, which are joined below.
    threads.emplace_back([&, t] {
      GenThreadData& own = *static_cast<GenThreadData*>(driver.getThreadData(t));
      RayContext* context = own.newContext();
      context->rayFlags = KUtils::rayFlagReflection;
      for (int i = 0; i < 500; i++) {
        // x is fixed for a thread and differs between threads, so a context shared by mistake
        // would return another thread's direction. For t = 2 and i = 4 the ray is (3, 4, 0), its
        // length 5 and the expected colour (0.6, 0.8).
        float x = static_cast<float>(t + 1), y = static_cast<float>(i % 7);
        KUtils::Ray ray(Vector(0.0f, 0.0f, 0.0f), Vector(x, y, 0.0f));
        KUtils::Color seen = driver.getKeloBgColor(ray, *context);
        float length = std::sqrt(x * x + y * y);
        if (std::fabs(seen.r - x / length) > 1e-6f || std::fabs(seen.g - y / length) > 1e-6f) wrong++;
        // Reads the global context while other threads do the same; both values are 0 because the
        // sequence has neither a scene nor a filter kernel.
        if (driver.NumRenderInstances() != 0 || driver.GetAAFilterSize() != 0.0f) wrong++;
      }
      context->releaseContext();
    });
  }
  // The threads use the driver's thread data, so they have to finish before the frame and the
  // sequence end.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  driver.endFrame();
  driver.endSequence();
}

}  // namespace
}  // namespace drivertest
