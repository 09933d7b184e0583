/*
 * Lays out one value per render channel in a flat block and routes shaders' writes to the channel
 * that owns the slot.
 */
#include "sobrane/channelsink.h"

#include "foundation/channeltypes.h"
#include "sobrane/renderchannel.h"

#include <cstring>

namespace KUtils {

// A null channel keeps its index with size 0 and identifier -1. Sizes 12, 4 and 12 give offsets 0,
// 12 and 16 and a block of 28 bytes.
void ChannelLayout::init(const RenderChannelList& channels) {
  entries.clear();
  blockSize = 0;
  for (int i = 0; i < channels.count; i++) {
    RenderChannel* channel = channels[i];
    int size = channel ? getChannelTypeSize(channel->getValueType()) : 0;
    entries.push_back({channel, channel ? channel->getChannelId() : -1, blockSize, size});
    // Keep every value 4-byte aligned; all value types are made of 4-byte words.
    blockSize += (size + 3) & ~3;
  }
}

// Searches backwards, so that the last of several channels sharing an identifier wins.
int ChannelLayout::findIndex(int channelId) const {
  for (int i = getNumChannels() - 1; i >= 0; i--)
    if (entries[i].channel && entries[i].channelId == channelId) return i;
  return -1;
}

void ChannelSink::bind(const ChannelLayout* newLayout, unsigned char* newValues) {
  layout = newLayout;
  values = newValues;
}

void ChannelSink::writeByIndex(int channelIndex, const void* value) {
  if (!layout || channelIndex < 0 || channelIndex >= layout->getNumChannels()) return;
  // A null channel has no storage, so the write is dropped.
  if (RenderChannel* channel = layout->getChannel(channelIndex)) channel->addValue(channelValue(channelIndex), value);
}

void ChannelSink::writeById(int channelId, const void* value) {
  if (!layout) return;
  // No early exit: the identifier may occur again further on.
  for (int i = 0; i < layout->getNumChannels(); i++)
    if (layout->getChannelId(i) == channelId) writeByIndex(i, value);
}

void ChannelSink::getChannelValue(int channelIndex, void* out) const {
  if (!layout || channelIndex < 0 || channelIndex >= layout->getNumChannels()) return;
  memcpy(out, channelValue(channelIndex), layout->getSize(channelIndex));
}

}  // namespace KUtils
