// The core's irradiance maps over a render: registered owners, maps created before the first
// sample and built after each frame, lookups that compute every sample, and each map deleted
// through its owner at the sequence's end.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "coretestscene.h"
#include "sobrane/bruteforceirradiancemap.h"
#include "sobrane/defaultirradiancemap.h"
#include "sobrane/irradiancemapowner.h"
#include "sobrane/kelocontext.h"

using namespace coretest;

namespace {

// An owner as a material holds one: it makes the core's default map and builds it in full.
class RecordingOwner : public IrradianceMapOwner {
public:
  RecordingOwner(EventLog& log, std::string name) : log(log), name(std::move(name)) {}

  IrradianceMap* newMap() override {
    log.add(name + " newMap");
    made.push_back(newDefaultIrradianceMap());
    return made.back();
  }
  void deleteMap(IrradianceMap* map) override {
    log.add(name + " deleteMap");
    deleted.push_back(map);
    deleteDefaultIrradianceMap(map);
  }
  void reserved1() override {}
  void reserved2() override {}
  int buildMap(IrradianceMapBuildRecord& record) override {
    log.add(name + " buildMap");
    built.push_back(record.map);
    return record.map->build(0x7fff);
  }

  std::vector<IrradianceMap*> made, deleted, built;

private:
  EventLog& log;
  std::string name;
};

// Computes a sample of one colour and counts the calls.
class CountingSample : public IrradianceSampleCallback {
public:
  void computeSample(Color* out, KeloContext&, void*, IrradianceSample*) override {
    calls++;
    *out = Color(0.25f, 0.5f, 0.75f);
  }
  float reserved() override { return 0.0f; }

  std::atomic<int> calls{0};
};

TEST(IrradianceMaps, LiveFromTheFirstSampleToTheSequencesEndAndComputeEveryLookup) {
  SphereScene scene(2, 32);
  RecordingOwner first(scene.log, "first"), second(scene.log, "second");
  EXPECT_EQ(scene.renderer.registerIrradianceMap(nullptr), -1);
  ASSERT_EQ(scene.renderer.registerIrradianceMap(&first), 0);
  ASSERT_EQ(scene.renderer.registerIrradianceMap(&second), 1);

  // Every hit looks its value up in the first map; the maps of other indices are none.
  CountingSample callback;
  std::atomic<int> lookups{0}, wrong{0}, mismatched{0};
  scene.shader.onShade = [&](KeloContext& context) {
    KeloRenderer& renderer = *context.getRenderer();
    IrradianceMap* map = renderer.getIrradianceMap(context, 0);
    if (!map || renderer.getIrradianceMap(context, 2) || renderer.getIrradianceMap(context, -1) ||
        renderer.getIrradianceMap(context, 1) == map) {
      wrong++;
      return;
    }
    const Color c = map->lookup(context, &callback, 0.5f, Color(1.0f, 1.0f, 1.0f), 0);
    lookups++;
    if (c.r != 0.25f || c.g != 0.5f || c.b != 0.75f) mismatched++;
  };

  KeloContext& outside = *scene.renderer.getThreadData(0)->newContext();
  EXPECT_EQ(scene.renderer.getIrradianceMap(outside, 0), nullptr);  // not made before the frame
  scene.renderFrame();
  scene.renderFrame();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(mismatched, 0);
  EXPECT_GT(lookups, 2 * 300);  // the sphere covers over 300 pixels of 32 x 32
  EXPECT_EQ(callback.calls, lookups);

  // One map per owner for the whole sequence, made before the first frame's rendering and built
  // after each frame's, with its owner's settings record untouched by the core.
  ASSERT_EQ(first.made.size(), 1u);
  ASSERT_EQ(second.made.size(), 1u);
  EXPECT_EQ(scene.renderer.getIrradianceMap(outside, 0), first.made[0]);
  EXPECT_EQ(scene.renderer.getIrradianceMap(outside, 1), second.made[0]);
  EXPECT_LT(scene.log.first("first newMap"), scene.log.first("enterRendering"));
  EXPECT_LT(scene.log.first("second newMap"), scene.log.first("enterRendering"));
  EXPECT_GT(scene.log.first("first buildMap"), scene.log.first("leaveRendering"));
  EXPECT_EQ(first.built, std::vector<IrradianceMap*>(2, first.made[0]));
  EXPECT_EQ(second.built, std::vector<IrradianceMap*>(2, second.made[0]));
  EXPECT_EQ(static_cast<BruteForceIrradianceMap*>(first.made[0])->lastBuildFlags, 0x7fff);
  EXPECT_TRUE(first.deleted.empty());

  outside.releaseContext();
  scene.renderer.endSequence();
  EXPECT_EQ(first.deleted, first.made);
  EXPECT_EQ(second.deleted, second.made);
  // A new render registers from index 0 again.
  KeloContext& after = *scene.renderer.getThreadData(0)->newContext();
  EXPECT_EQ(scene.renderer.getIrradianceMap(after, 0), nullptr);
  after.releaseContext();
  scene.renderer.beginSequence(scene.data);
  EXPECT_EQ(scene.renderer.registerIrradianceMap(&second), 0);
}

}  // namespace
