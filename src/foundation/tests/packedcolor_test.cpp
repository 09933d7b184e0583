/*
 * Checks that a colour packs into 32 bits, three signed mantissa bytes below one shared exponent
 * byte, and unpacks again.
 */
#include "foundation/packedcolor.h"

#include <gtest/gtest.h>

namespace {

using KUtils::Color;

TEST(PackedColor, PacksMantissasAndExponentAsTheCoreReadsThem) {
  // A component is mantissa * 2^(exponent - 135): 64 * 2^(129 - 135) = 1, and with the same
  // exponent 32 gives 0.5 and 16 gives 0.25.
  const uint32_t packed = packColor(Color(1.0f, 0.5f, 0.25f));
  EXPECT_EQ(packed & 0xff, 64u);
  EXPECT_EQ(packed >> 8 & 0xff, 32u);
  EXPECT_EQ(packed >> 16 & 0xff, 16u);
  EXPECT_EQ(packed >> 24, 129u);
  EXPECT_EQ(packColor(Color(0.0f, 0.0f, 0.0f)), 0u);
  EXPECT_EQ(packColor(Color(1e-33f, 0.0f, 0.0f)), 0u);
  const Color back = unpackColor(packed);
  EXPECT_EQ(back.r, 1.0f);
  EXPECT_EQ(back.g, 0.5f);
  EXPECT_EQ(back.b, 0.25f);
}

TEST(PackedColor, NegativeComponentsKeepTheirSign) {
  const uint32_t packed = packColor(Color(-1.0f, 0.0f, 0.0f));
  EXPECT_EQ(static_cast<int8_t>(packed & 0xff), -64);
  EXPECT_EQ(packed >> 24, 129u);
  const Color negative = unpackColor(packColor(Color(-3.0f, 6.0f, 0.0f)));
  EXPECT_FLOAT_EQ(negative.r, -3.0f);
  EXPECT_FLOAT_EQ(negative.g, 6.0f);
}

}  // namespace
