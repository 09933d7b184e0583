#include <gtest/gtest.h>

#include "coretestscene.h"
#include "sobrane/globallightmanager.h"
#include "sobrane/kelocontext.h"

using namespace coretest;

namespace {

// Lets half the light through and adds none of its own.
class HalfTransparentShader : public SurfaceShader {
public:
  void shade(KeloContext& context) override {
    context.resultColor = context.resultAlpha = Color(0.0f, 0.0f, 0.0f);
    context.resultTransparency = context.resultAlphaTransparency = Color(0.5f, 0.5f, 0.5f);
  }
  const char* getName() override { return "half transparent"; }
};

enum class Blocker {
  none,
  wall,   // a black wall that hides the half of the sky where x > 0
  sheet,  // a black ground through the point and a half-transparent sheet over the whole sky
};

// A point at the origin facing +z under a constant sky, with a blocker.
class GIScene {
public:
  EventLog log;
  TestRenderer renderer{log};
  KeloSequenceData data;
  KeloFrameData frame;
  ConstantShader black{Color(0.0f, 0.0f, 0.0f)};
  ShadedOwner wallOwner{&black};
  HalfTransparentShader half;
  ShadedOwner sheetOwner{&half};
  DefaultGlobalLightManager manager;
  KeloContext* context = nullptr;

  explicit GIScene(Blocker blocker, int giOn = 1) {
    data.numThreads = 1;
    data.params.gi_on = giOn;
    data.params.qmcgi_subdivs = 8;
    data.params.qmcgi_depth = 1;
    data.params.options_transpMaxLevels = 4;
    data.globalLightManager = &manager;
    renderer.background = Color(0.8f, 0.4f, 0.2f);
    renderer.beginSequence(data);
    renderer.beginFrame(frame);
    if (blocker == Blocker::wall) {
      const float a[9] = {0.001f, -1e4f, -1.0f, 0.001f, 1e4f, -1.0f, 0.001f, -1e4f, 1e4f};
      const float b[9] = {0.001f, 1e4f, -1.0f, 0.001f, 1e4f, 1e4f, 0.001f, -1e4f, 1e4f};
      data.rayServer->addStaticTriangle(&wallOwner, 1, a);
      data.rayServer->addStaticTriangle(&wallOwner, 2, b);
    }
    if (blocker == Blocker::sheet) {
      const float sheet[9] = {-1e4f, -1e4f, 1.0f, 3e4f, -1e4f, 1.0f, -1e4f, 3e4f, 1.0f};
      const float ground[9] = {-1e4f, -1e4f, 0.0f, 3e4f, -1e4f, 0.0f, -1e4f, 3e4f, 0.0f};
      data.rayServer->addStaticTriangle(&sheetOwner, 1, sheet);
      data.rayServer->addStaticTriangle(&wallOwner, groundId, ground);
    }
    data.rayServer->build(1, nullptr, nullptr, nullptr);
    context = renderer.threadData[0]->newContext();
    context->clear(0, rayFlagCamera, nullptr, 0);
    context->hitFound = 1;
    context->hitId = groundId;
    context->hitOwner = &wallOwner;
    // Rounding puts a hit point a little off its surface: here just under the ground.
    context->hit.point = Vector(0.0f, 0.0f, blocker == Blocker::sheet ? -1e-4f : 0.0f);
    context->hit.normal = context->hit.geomNormal = Vector(0.0f, 0.0f, 1.0f);
    context->viewDir = Vector(0.0f, 0.0f, -1.0f);
  }
  static constexpr int groundId = 3;

  ~GIScene() {
    context->releaseContext();
    renderer.endFrame();
    renderer.endSequence();
  }
};

}  // namespace

TEST(DefaultGlobalLightManager, SeesTheWholeSkyFromAnOpenPoint) {
  GIScene scene(Blocker::none);
  Color e = scene.manager.evalIndirect(*scene.context, Color(1.0f, 0.5f, 2.0f));
  EXPECT_NEAR(e.r, 0.8f, 1e-5f);
  EXPECT_NEAR(e.g, 0.2f, 1e-5f);
  EXPECT_NEAR(e.b, 0.4f, 1e-5f);
  EXPECT_EQ(scene.renderer.contextsOut(), 1);
}

// A wall through the normal hides half the cosine-weighted sky.
TEST(DefaultGlobalLightManager, LosesTheSkyBehindAWall) {
  GIScene scene(Blocker::wall);
  Color e = scene.manager.evalIndirect(*scene.context, Color(1.0f, 1.0f, 1.0f));
  EXPECT_NEAR(e.r, 0.4f, 0.03f);
  EXPECT_NEAR(e.g, 0.2f, 0.015f);
  Color without, with;
  scene.manager.evalMatte(*scene.context, without, with);
  EXPECT_NEAR(without.r, 0.8f, 1e-5f);
  EXPECT_NEAR(with.r, 0.4f, 0.03f);
}

// Every sample leaves the point's own surface, passes the sheet and sees half the sky: each traced
// direction starts again from the point's hit, whatever the previous direction went through.
TEST(DefaultGlobalLightManager, SeesHalfTheSkyThroughAHalfTransparentSheet) {
  GIScene scene(Blocker::sheet);
  Color e = scene.manager.evalIndirect(*scene.context, Color(1.0f, 1.0f, 1.0f));
  EXPECT_NEAR(e.r, 0.4f, 1e-4f);
  EXPECT_NEAR(e.g, 0.2f, 1e-4f);
  EXPECT_NEAR(e.b, 0.1f, 1e-4f);
  Color without, with;
  scene.manager.evalMatte(*scene.context, without, with);
  EXPECT_NEAR(with.r, 0.4f, 1e-4f);
  EXPECT_NEAR(without.r, 0.8f, 1e-4f);
}

TEST(DefaultGlobalLightManager, AnswersBlackWithGIOffOrTooManyBouncesDeep) {
  GIScene off(Blocker::none, 0);
  Color e = off.manager.evalIndirect(*off.context, Color(1.0f, 1.0f, 1.0f));
  EXPECT_EQ(e.r + e.g + e.b, 0.0f);
  Color without, with;
  off.manager.evalMatte(*off.context, without, with);
  EXPECT_EQ(without.r + with.r, 0.0f);

  GIScene deep(Blocker::none);
  deep.context->giDepth = 1;
  e = deep.manager.evalIndirect(*deep.context, Color(1.0f, 1.0f, 1.0f));
  EXPECT_EQ(e.r, 0.0f);
}

TEST(DefaultGlobalLightManager, AnswersThatItHoldsNoCaches) {
  DefaultGlobalLightManager manager;
  int count = 7;
  unsigned bytes = 7;
  EXPECT_EQ(manager.saveIrradianceMap(0, "map.klmap", nullptr), noCacheHeld);
  EXPECT_EQ(manager.loadIrradianceMap(0, "map.klmap", nullptr), noCacheHeld);
  EXPECT_EQ(manager.resetIrradianceMap(), noCacheHeld);
  EXPECT_EQ(manager.getIrradianceMapInfo(count, bytes), noCacheHeld);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(manager.resetPhotonMaps(), noCacheHeld);
  EXPECT_EQ(manager.saveCausticsPhotonMap("c.klpmap"), noCacheHeld);
  count = 7;
  EXPECT_EQ(manager.getCausticsPhotonMapInfo(count, bytes), noCacheHeld);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(manager.saveGlobalPhotonMap("g.klpmap"), noCacheHeld);
  EXPECT_EQ(manager.resetLightCache(), noCacheHeld);
  EXPECT_EQ(manager.saveLightCache("l.kllmap"), noCacheHeld);
}
