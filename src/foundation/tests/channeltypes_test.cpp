/*
 * Checks the byte size of channel types 0 to 5, and 0 just outside that range.
 */
#include "foundation/channeltypes.h"

#include <gtest/gtest.h>

TEST(ChannelTypes, BytesPerElement) {
  const int expected[] = {0, 4, 12, 8, 4, 12};
  for (int type = 0; type < 6; type++) EXPECT_EQ(getChannelTypeSize(type), expected[type]) << "type " << type;
  EXPECT_EQ(getChannelTypeSize(-1), 0);
  EXPECT_EQ(getChannelTypeSize(6), 0);
}
