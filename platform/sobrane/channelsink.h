// Where the values of one shading sample go: the core binds a sink to a value block laid out over
// the sequence's render channels, and shaders hand it values by channel index or identifier while
// they shade. The ray context of a camera sample carries its sink (KeloContext::getChannelSink).
#pragma once

#include <vector>

#include "sobrane/table.h"

namespace KUtils {

class RenderChannel;

// The sequence's channels; a channel's position in it is its channel index.
using RenderChannelList = Table<RenderChannel*, 100>;

// Where each channel's value lives inside a value block.
class ChannelLayout {
public:
  // Lays out the channels of the list; runs before rendering and may allocate.
  void init(const RenderChannelList& channels);
  int getNumChannels() const { return static_cast<int>(entries.size()); }
  RenderChannel* getChannel(int index) const { return entries[index].channel; }
  int getOffset(int index) const { return entries[index].offset; }
  int getSize(int index) const { return entries[index].size; }
  int getChannelId(int index) const { return entries[index].channelId; }
  // Bytes of one value block.
  int getBlockSize() const { return blockSize; }
  // The index of the last channel with that identifier, -1 when none has it.
  int findIndex(int channelId) const;

private:
  struct Entry {
    RenderChannel* channel;
    int channelId;
    int offset;
    int size;
  };
  std::vector<Entry> entries;
  int blockSize = 0;
};

class ChannelSink {
public:
  // Makes the sink use values (getBlockSize bytes, owned by the caller) laid out by layout.
  void bind(const ChannelLayout* layout, unsigned char* values);
  const ChannelLayout* getLayout() const { return layout; }
  // Hands value (of the channel's own type) to the channel, which accumulates it into the sample's
  // value through its addValue; an index outside the layout (such as -1 for a channel that the
  // frame lacks) is ignored.
  void writeByIndex(int channelIndex, const void* value);
  // writeByIndex for every channel with that identifier (several elements may share one, such as
  // two ID mattes); ignored when the frame has none.
  void writeById(int channelId, const void* value);
  // Copies the channel's value into out (the channel's element size); nothing outside the layout.
  void getChannelValue(int channelIndex, void* out) const;
  // The value storage of a channel; the index must lie inside the layout.
  void* channelValue(int channelIndex) { return values + layout->getOffset(channelIndex); }
  const void* channelValue(int channelIndex) const { return values + layout->getOffset(channelIndex); }

private:
  const ChannelLayout* layout = nullptr;
  unsigned char* values = nullptr;
};

}  // namespace KUtils
