// A render server's finished-region message on arbitrary bytes, decoded as the client decodes it
// against the region it handed out and its own channels (two with one identifier, one absent):
// each payload is refused or gives an image of exactly that region whose colours and channel
// values all lie in the decoded buffers; anything else is a finding.
#include "sobrane/regionsequence.h"
#include "sobrane/remoteregion.h"
#include "sobrane/shadefragment.h"
#include "sobrane/testing/stubchannel.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace KUtils;

namespace {

StubChannel colour(9195, channelTypeColor), id(9193, channelTypeId), uv(9203, channelTypeTwoFloats),
    laterColour(9195, channelTypeColor);
ChannelLayout layout;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  RenderChannelList channels;
  for (RenderChannel *channel : {static_cast<RenderChannel *>(&colour), static_cast<RenderChannel *>(&id),
                                 static_cast<RenderChannel *>(nullptr), static_cast<RenderChannel *>(&uv),
                                 static_cast<RenderChannel *>(&laterColour)})
    channels.append(channel);
  layout.init(channels);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  SequenceRegion given{};
  given.x0 = 8, given.y0 = 4, given.x1 = 12, given.y1 = 6;
  ReceivedRegion received;
  if (!received.decode(std::vector<uint8_t>(data, data + size), given, layout))
    return 0;
  const RegionImage &image = received.image;
  if (image.x0 != given.x0 || image.y0 != given.y0 || image.x1 != given.x1 || image.y1 != given.y1 ||
      image.numChannels != layout.getNumChannels())
    std::abort();
  volatile uint8_t sink = 0;
  for (int y = image.y0; y < image.y1; y++)
    for (int x = image.x0; x < image.x1; x++) {
      sink = sink + static_cast<uint8_t>(image.getColor(x, y).a > 0.0f);
      for (int c = 0; c < image.numChannels; c++) {
        const uint8_t *value = static_cast<const uint8_t *>(image.getValue(c, layout.getSize(c), x, y));
        for (int b = 0; b < layout.getSize(c); b++)
          sink = sink + value[b];
      }
    }
  return 0;
}
