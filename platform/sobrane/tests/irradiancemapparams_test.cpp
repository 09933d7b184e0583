/*
 * Pins the layout and the starting values of the irradiance map parameter record, seen as 22 words
 * of four bytes. A new record is all zeros, while setDefaults() writes the working values; both
 * tests first fill the memory with 0xAB so that a word nobody wrote shows up.
 */
#include "sobrane/irradiancemapparams.h"

#include "sobrane/testing/recordwords.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <new>

namespace {

using KUtils::IrradianceMapParams;

// A record with every byte set to byte.
IrradianceMapParams filled(unsigned char byte) {
  unsigned char bytes[sizeof(IrradianceMapParams)];
  std::memset(bytes, byte, sizeof bytes);
  IrradianceMapParams params;
  std::memcpy(&params, bytes, sizeof params);
  return params;
}

TEST(IrradianceMapParams, WordsLieInTheirDocumentedOrder) {
  // An offset divided by 4 is the word's index in the tests below: minRate at 52 is word 13, whose
  // default is -3.
  EXPECT_EQ(offsetof(IrradianceMapParams, param4), 16u);
  EXPECT_EQ(offsetof(IrradianceMapParams, interpSamples), 20u);
  EXPECT_EQ(offsetof(IrradianceMapParams, sizeSamples), 24u);
  EXPECT_EQ(offsetof(IrradianceMapParams, lookupType), 36u);
  EXPECT_EQ(offsetof(IrradianceMapParams, minRate), 52u);
  EXPECT_EQ(offsetof(IrradianceMapParams, minRateFactor), 68u);
  EXPECT_EQ(offsetof(IrradianceMapParams, separateGroups), 76u);
  EXPECT_EQ(offsetof(IrradianceMapParams, param21), 84u);
}

TEST(IrradianceMapParams, DefaultsFillEveryWordButTheRateFactors) {
  IrradianceMapParams params = filled(0xAB);
  params.setDefaults();
  EXPECT_EQ(params.colorThreshold, 0.16f);
  EXPECT_EQ(params.normalThreshold, 0.5f);
  EXPECT_EQ(params.distThreshold, 0.1f);
  EXPECT_EQ(params.param3, 0.8f);
  // The first four entries are unused, as those words are floats and checked above.
  const int ints[22] = {0, 0, 0, 0, 0, 20, 15, 1, 0, 3, 1, 0, 1, -3, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 4; i < 22; i++) {
    if (i == 17 || i == 18)
      EXPECT_EQ(recordWord(params, i), 0xABABABABu) << "word " << i;
    else
      EXPECT_EQ(static_cast<int32_t>(recordWord(params, i)), ints[i]) << "word " << i;
  }
}

// Owners fill only the words they use and rely on zeros in the others.
TEST(IrradianceMapParams, ANewRecordIsAllZeros) {
  alignas(IrradianceMapParams) unsigned char storage[sizeof(IrradianceMapParams)];
  std::memset(storage, 0xAB, sizeof storage);
  // Without parentheses after the type, the language itself zeroes nothing, so the zeros must come
  // from the record's own initialisation.
  const IrradianceMapParams* params = new (storage) IrradianceMapParams;
  for (int i = 0; i < 22; i++) EXPECT_EQ(recordWord(*params, i), 0u) << "word " << i;
}

}  // namespace
