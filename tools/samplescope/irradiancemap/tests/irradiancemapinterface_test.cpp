// Maps made and freed through the factory pair and driven through the interface alone.
#include "samplescope/irradiancemap/irradiancemap.h"

#include "mapfixtures.h"
#include "sobrane/testing/recordwords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace maptest;
using KUtils::IrradianceMap;

// Callers reach maps through the table, so the order of the operations is binding.
TEST(IrradianceMapFactory, OperationsKeepTheirSlots) {
  // Listed in the order the table must have. An operation moved or inserted in the interface
  // shifts the numbers of those after it, and the comparison with i below fails.
  const std::uintptr_t slots[] = {
      slotOf(&IrradianceMap::setParameters),        slotOf(&IrradianceMap::freeMem),
      slotOf(&IrradianceMap::lookupColor),          slotOf(&IrradianceMap::lookupColor2),
      slotOf(&IrradianceMap::buildLookup),          slotOf(&IrradianceMap::load),
      slotOf(&IrradianceMap::getFileParameters),    slotOf(&IrradianceMap::save),
      slotOf(&IrradianceMap::merge),                slotOf(&IrradianceMap::getErrorText),
      slotOf(&IrradianceMap::getParameters),        slotOf(&IrradianceMap::iterateSamples),
      slotOf(&IrradianceMap::addSample),            slotOf(&IrradianceMap::newSampleReadStream),
      slotOf(&IrradianceMap::releaseSampleReadStream), slotOf(&IrradianceMap::newSampleWriteStream),
      slotOf(&IrradianceMap::releaseSampleWriteStream), slotOf(&IrradianceMap::loadAndMerge),
  };
  for (std::uintptr_t i = 0; i < 18; i++) EXPECT_EQ(slots[i], i);
  EXPECT_EQ(slotOf(&KUtils::IrradianceSampleCallback::processSample), 0u);
}

TEST(IrradianceMapFactory, MakesAnEmptyMapWithTheDefaults) {
  IrradianceMap* map = KUtils::newDefaultIrradianceMap();
  ASSERT_NE(map, nullptr);
  // With no callback, iterateSamples just answers the number of samples, which is how these tests
  // count through the interface.
  EXPECT_EQ(map->iterateSamples(0, nullptr), 0);
  IrradianceMapParams defaults;
  defaults.setDefaults();
  for (int i = 0; i < 22; i++) {
    EXPECT_EQ(recordWord(*map->getParameters(), i), recordWord(defaults, i)) << "working word " << i;
    EXPECT_EQ(recordWord(*map->getFileParameters(), i), recordWord(defaults, i)) << "file word " << i;
  }
  // The working and the file parameters are two records, so changing one cannot change the other.
  EXPECT_NE(map->getParameters(), map->getFileParameters());
  KUtils::deleteDefaultIrradianceMap(map);
  // A null map is accepted and does nothing.
  KUtils::deleteDefaultIrradianceMap(nullptr);
}

TEST(IrradianceMapFactory, DrivesTheMapThroughItsInterface) {
  IrradianceMap* map = KUtils::newDefaultIrradianceMap();
  IrradianceMapParams params;
  params.setDefaults();
  params.sizeSamples = 1;
  // Set before the samples go in, since the last argument of 1 clears the map.
  map->setParameters(1, &params, 1);
  std::mt19937 random(5);
  for (const IrradianceSample& s : randomSamples(12, random)) map->addSample(&s);
  EXPECT_EQ(map->iterateSamples(0, nullptr), 12);
  map->buildLookup(IrradianceMap::buildAll);
  // Set by setParameters from the default minRate; params itself was never given this value.
  EXPECT_EQ(map->getParameters()->minRateFactor, 8.0f);
  // Drops the samples but not the map, which can still be asked for its count and must still be
  // deleted.
  EXPECT_EQ(map->freeMem(), 0);
  EXPECT_EQ(map->iterateSamples(0, nullptr), 0);
  KUtils::deleteDefaultIrradianceMap(map);
}

TEST(IrradianceMapFactory, LookupsAnswerBlackWhateverTheSamples) {
  IrradianceMap* map = KUtils::newDefaultIrradianceMap();
  std::mt19937 random(9);
  for (const IrradianceSample& s : randomSamples(30, random)) map->addSample(&s);
  // Built first, so the black answers below do not come from a missing lookup.
  map->buildLookup(IrradianceMap::buildAll);
  // The map never looks at the context or the evaluator.
  alignas(16) unsigned char unused[16] = {};
  KUtils::KeloContext& context = *reinterpret_cast<KUtils::KeloContext*>(unused);
  const KUtils::Color filter(1.0f, 1.0f, 1.0f);
  // Covers both lookups, with and without a filter, and a null evaluator in each. The colours must
  // be exactly 0 although the map holds 30 samples.
  for (const KUtils::Color& c : {map->lookupColor(context, nullptr, 0.0f, &filter, 0),
                                 map->lookupColor2(context, nullptr, 0.5f, nullptr, 1)}) {
    EXPECT_EQ(c.r, 0.0f);
    EXPECT_EQ(c.g, 0.0f);
    EXPECT_EQ(c.b, 0.0f);
  }
  KUtils::deleteDefaultIrradianceMap(map);
}

TEST(IrradianceMapFactory, EveryErrorCodeHasItsText) {
  // Codes 0 to -5 have texts of their own. The neighbours on both sides, 1 and -6, and the largest
  // int check that a code outside that range gets the general text and not a null pointer.
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {0, "No error"},          {-1, "Empty file name"}, {-2, "Error opening file"}, {-3, "File format error"},
      {-4, "File read error"},  {-5, "File write error"}, {1, "Unknown error"},      {-6, "Unknown error"},
      {0x7fffffff, "Unknown error"},
  };
  IrradianceMap* map = KUtils::newDefaultIrradianceMap();
  for (const auto& c : cases) {
    // Checked for null before the comparison, as making a std::string from a null pointer is
    // undefined.
    const char* text = map->getErrorText(c.code);
    ASSERT_NE(text, nullptr) << c.code;
    EXPECT_EQ(std::string(text), c.text) << c.code;
  }
  // Ties the named constant to the number used in the table above.
  EXPECT_EQ(IrradianceMap::fileReadError, -4);
  KUtils::deleteDefaultIrradianceMap(map);
}

}  // namespace
