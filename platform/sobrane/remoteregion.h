// A finished region as it travels from a render server to its client: the rectangle, the
// filtered colour and every render channel by its identifier, so the client can lay it out for
// its own channels.
#pragma once

#include <cstdint>
#include <vector>

#include "sobrane/color.h"
#include "sobrane/rendercallback.h"

namespace KUtils {

class ChannelLayout;
class SequenceRegion;

// Appends region (rendered in layout) to out.
void encodeRegion(const RegionImage& region, const ChannelLayout& layout, std::vector<uint8_t>& out);

// A region received from a server, laid out in the client's channels.
class ReceivedRegion {
public:
  // False when payload is not a region of exactly the expected rectangle, or its sizes do not
  // add up. A client channel the payload lacks stays zero.
  bool decode(const std::vector<uint8_t>& payload, const SequenceRegion& expected, const ChannelLayout& layout);
  RegionImage image;

private:
  std::vector<AColor> rgba;
  std::vector<std::vector<uint8_t>> buffers;
  std::vector<void*> bufferPointers;
  std::vector<RenderChannel*> channels;
};

}  // namespace KUtils
