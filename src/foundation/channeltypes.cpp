#include "foundation/channeltypes.h"

namespace {

// Indexed by channel data type: none, one 32-bit value, three, two, one, three.
constexpr int channelTypeSizes[] = {0, 4, 12, 8, 4, 12};
constexpr int channelTypeCount = sizeof(channelTypeSizes) / sizeof(channelTypeSizes[0]);

}  // namespace

int getChannelTypeSize(int type) { return type >= 0 && type < channelTypeCount ? channelTypeSizes[type] : 0; }
