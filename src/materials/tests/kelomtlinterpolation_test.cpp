// The main material's interpolation maps: the settings record of their holders, registration with
// the render driver's core renderer once per render, and the core's maps made through the holders.
#include "materials/kelomtlinterpolation.h"

#include "driver/kelo.h"
#include "driver/sequencedata.h"
#include "foundation/krenderclassid.h"
#include "host/coreinterface.h"
#include "host/paramblock.h"
#include "host/renderer.h"
#include "materials/kelomtl.h"
#include "materials/kelomtlparams.h"
#include "materials/tests/kelomtltesting.h"
#include "sobrane/bruteforceirradiancemap.h"
#include "sobrane/testing/recordwords.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kelomtl;

// Runs the material's reflection and refraction interpolation holders against a live render
// sequence of the global driver. The fixture makes this renderer the current one and begins the
// sequence; glossy() then takes a material through RenderBegin and its first Update, the point at
// which holders register. A registered holder has an index counted across all materials, and -1
// means it is not registered. The tests check the settings handed to the core, the numbering, and
// the conditions under which nothing registers.
class KeloClassRenderer : public Renderer {
public:
  Class_ID ClassID() override { return KRenderClassId; }
};

// While it lives, this renderer is the host's current one and the global driver runs a sequence
// with reflection and refraction on.
class InterpolationTest : public ::testing::Test {
protected:
  void SetUp() override {
    GetCOREInterface()->AssignCurRenderer(&renderer);
    data.numThreads = 3;
    data.params.options_reflectionRefraction = 1;
    data.params.adv_irradmap_useCurrentPassSamples = 1;
    data.params.adv_irradmap_interpolationType = 2;
    // The settings have to be complete before the sequence begins; a test that changes one ends
    // the sequence and begins it again.
    getRenderDriver()->beginSequence(data);
  }
  void TearDown() override {
    getRenderDriver()->endSequence();
    GetCOREInterface()->AssignCurRenderer(nullptr);
  }
  // A material with glossy interpolated reflection and refraction, its render begun and updated.
  kelomtltest::MaterialPtr glossy(float reflection = 0.8f, float refraction = 0.8f) {
    auto mtl = kelomtltest::newMaterial();
    IParamBlock2 *basic = mtl->GetParamBlockByID(basicBlockId);
    basic->SetValue(reflection_glossiness, 0, reflection);
    basic->SetValue(refraction_glossiness, 0, refraction);
    basic->SetValue(reflection_useInterpolation, 0, 1);
    basic->SetValue(refraction_useInterpolation, 0, 1);
    // RenderBegin has to come first, because registration happens at the first Update after it.
    mtl->RenderBegin(0, 0);
    Interval valid = FOREVER;
    mtl->Update(0, valid);
    return mtl;
  }

  KeloClassRenderer renderer;
  KUtils::SequenceData data;
};

TEST_F(InterpolationTest, CreateFillsTheRecordWordByWordAndBuildAsksForAllOfIt) {
  auto mtl = kelomtltest::newMaterial();
  IParamBlock2 *block = mtl->GetParamBlockByID(refractInterpolationBlockId);
  block->SetValue(refract_colorThreshold, 0, 0.35f);
  block->SetValue(refract_normalThreshold, 0, 0.45f);
  block->SetValue(refract_interpSamples, 0, 25);
  block->SetValue(refract_minRate, 0, -2);
  block->SetValue(refract_maxRate, 0, 1);

  KUtils::IrradianceMap *made = mtl->refractInterpolation().newMap();
  ASSERT_NE(made, nullptr);
  // The holder hands out the core's base type; the cast reaches the fields that record what it was
  // made with.
  auto *map = static_cast<KUtils::BruteForceIrradianceMap *>(made);
  EXPECT_EQ(map->threads, 3);
  const KUtils::IrradianceMapParams &record = map->params;
  EXPECT_FLOAT_EQ(recordWord<float>(record, 0), 0.35f);
  EXPECT_FLOAT_EQ(recordWord<float>(record, 1), 0.45f);
  EXPECT_FLOAT_EQ(recordWord<float>(record, 2), 0.0f);
  EXPECT_FLOAT_EQ(recordWord<float>(record, 3), 0.8f);
  // Pairs of word position and value. Words 5, 13 and 14 carry the 25, -2 and 1 set above; words
  // 17 and 18 are not checked.
  const int ints[][2] = {{4, 0}, {5, 25}, {6, 15}, {7, 1}, {8, 0},   {9, 2},   {10, 2}, {11, 0},
                         {12, 1}, {13, -2}, {14, 1}, {15, 0}, {16, 0}, {19, 0}, {20, 0}, {21, 0}};
  for (const auto &[word, value] : ints) EXPECT_EQ(recordWord<int>(record, word), value) << word;

  KUtils::IrradianceMapBuildRecord build{made};
  EXPECT_EQ(mtl->refractInterpolation().buildMap(build), 1);
  // All fifteen low bits are set.
  EXPECT_EQ(map->lastBuildFlags, 0x7fff);
  // The map goes back to the holder that made it; the test does not delete it itself.
  mtl->refractInterpolation().deleteMap(made);
}

TEST_F(InterpolationTest, HoldersRegisterOnceARenderAtTheFirstUpdate) {
  auto first = glossy();
  EXPECT_EQ(first->reflectInterpolation().index, 0);
  EXPECT_EQ(first->refractInterpolation().index, 1);
  Interval valid = FOREVER;
  // Another frame of the same render must not register again. If it did, the second material would
  // not start at index 2.
  first->Update(4800, valid);
  auto second = glossy();
  EXPECT_EQ(second->reflectInterpolation().index, 2);
  EXPECT_EQ(first->reflectInterpolation().index, 0);

  // A mirror never registers, whatever its interpolation switch.
  auto mirror = glossy(1.0f, 0.5f);
  EXPECT_EQ(mirror->reflectInterpolation().index, -1);
  // The second material took 2 and 3, and the mirror's reflection took none, so its refraction
  // gets 4.
  EXPECT_EQ(mirror->refractInterpolation().index, 4);

  first->RenderEnd(0);
  EXPECT_EQ(first->reflectInterpolation().index, -1);
  EXPECT_EQ(first->refractInterpolation().index, -1);
  second->RenderBegin(0, 0);
  // RenderBegin alone leaves the holder unregistered; the old index 2 is gone until the next
  // Update.
  EXPECT_EQ(second->reflectInterpolation().index, -1);
}

TEST_F(InterpolationTest, NothingRegistersWithoutReflectionRefractionOrForAnotherRenderer) {
  getRenderDriver()->endSequence();
  data.params.options_reflectionRefraction = 0;
  getRenderDriver()->beginSequence(data);
  EXPECT_EQ(glossy()->reflectInterpolation().index, -1);

  data.params.options_reflectionRefraction = 1;
  getRenderDriver()->endSequence();
  getRenderDriver()->beginSequence(data);
  // The same settings with a renderer of another class: the sequence now allows registration, so
  // the -1 comes from the renderer alone.
  Renderer other;
  GetCOREInterface()->AssignCurRenderer(&other);
  EXPECT_EQ(glossy()->reflectInterpolation().index, -1);
  // The other renderer is a local, so the host gets the fixture's renderer back before it goes out
  // of scope.
  GetCOREInterface()->AssignCurRenderer(&renderer);
}

}  // namespace
