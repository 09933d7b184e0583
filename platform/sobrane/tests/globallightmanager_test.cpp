#include <gtest/gtest.h>

#include "coretestscene.h"
#include "sobrane/globallightmanager.h"
#include "sobrane/kelocontext.h"

using namespace coretest;

namespace {

// A point at the origin facing +z under a constant sky, optionally with a black wall that hides
// the half of the sky where x > 0.
class GIScene {
public:
  EventLog log;
  TestRenderer renderer{log};
  KeloSequenceData data;
  KeloFrameData frame;
  ConstantShader black{Color(0.0f, 0.0f, 0.0f)};
  ShadedOwner wallOwner{&black};
  DefaultGlobalLightManager manager;
  KeloContext* context = nullptr;

  explicit GIScene(bool wall, int giOn = 1) {
    data.numThreads = 1;
    data.params.gi_on = giOn;
    data.params.qmcgi_subdivs = 8;
    data.params.qmcgi_depth = 1;
    data.globalLightManager = &manager;
    renderer.background = Color(0.8f, 0.4f, 0.2f);
    renderer.beginSequence(data);
    renderer.beginFrame(frame);
    if (wall) {
      const float a[9] = {0.001f, -1e4f, -1.0f, 0.001f, 1e4f, -1.0f, 0.001f, -1e4f, 1e4f};
      const float b[9] = {0.001f, 1e4f, -1.0f, 0.001f, 1e4f, 1e4f, 0.001f, -1e4f, 1e4f};
      data.rayServer->addStaticTriangle(&wallOwner, 1, a);
      data.rayServer->addStaticTriangle(&wallOwner, 2, b);
    }
    data.rayServer->build(1, nullptr, nullptr, nullptr);
    context = renderer.threadData[0]->newContext();
    context->clear(0, rayFlagCamera, nullptr, 0);
    context->hitFound = 1;
    context->hit.point = Vector(0.0f, 0.0f, 0.0f);
    context->hit.normal = context->hit.geomNormal = Vector(0.0f, 0.0f, 1.0f);
    context->viewDir = Vector(0.0f, 0.0f, -1.0f);
  }
  ~GIScene() {
    context->releaseContext();
    renderer.endFrame();
    renderer.endSequence();
  }
};

}  // namespace

TEST(DefaultGlobalLightManager, SeesTheWholeSkyFromAnOpenPoint) {
  GIScene scene(false);
  Color e = scene.manager.evalIndirect(*scene.context, Color(1.0f, 0.5f, 2.0f));
  EXPECT_NEAR(e.r, 0.8f, 1e-5f);
  EXPECT_NEAR(e.g, 0.2f, 1e-5f);
  EXPECT_NEAR(e.b, 0.4f, 1e-5f);
  EXPECT_EQ(scene.renderer.contextsOut(), 1);
}

// A wall through the normal hides half the cosine-weighted sky.
TEST(DefaultGlobalLightManager, LosesTheSkyBehindAWall) {
  GIScene scene(true);
  Color e = scene.manager.evalIndirect(*scene.context, Color(1.0f, 1.0f, 1.0f));
  EXPECT_NEAR(e.r, 0.4f, 0.03f);
  EXPECT_NEAR(e.g, 0.2f, 0.015f);
  Color without, with;
  scene.manager.evalMatte(*scene.context, without, with);
  EXPECT_NEAR(without.r, 0.8f, 1e-5f);
  EXPECT_NEAR(with.r, 0.4f, 0.03f);
}

TEST(DefaultGlobalLightManager, AnswersBlackWithGIOffOrTooManyBouncesDeep) {
  GIScene off(false, 0);
  Color e = off.manager.evalIndirect(*off.context, Color(1.0f, 1.0f, 1.0f));
  EXPECT_EQ(e.r + e.g + e.b, 0.0f);
  Color without, with;
  off.manager.evalMatte(*off.context, without, with);
  EXPECT_EQ(without.r + with.r, 0.0f);

  GIScene deep(false);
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
