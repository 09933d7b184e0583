// Element sizes of the frame-buffer channel data types.
#pragma once

// Bytes per element of channel data type 0 to 5 (0 for type 0, which carries no data); 0 for a
// type outside that range.
int getChannelTypeSize(int type);
