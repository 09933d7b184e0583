// The values of one shading sample, or the accumulated or filtered values of one pixel: the colour
// terms that the colour and alpha channels read, the G-buffer data, and one value per render
// channel of the frame. During shading the ray context carries the sample's fragment, and shaders
// write channel values into it by index or by channel identifier.
#pragma once

#include <vector>

#include "sobrane/color.h"
#include "sobrane/table.h"
#include "sobrane/vector.h"

namespace KUtils {

class RenderChannel;

// The sequence's channels; a channel's position in it is its channel index.
using RenderChannelList = Table<RenderChannel*, 100>;

// Where each channel's value lives inside a fragment's value block.
class ChannelLayout {
public:
  // Lays out the channels of the list; runs before rendering and may allocate.
  void init(const RenderChannelList& channels);
  int getNumChannels() const { return static_cast<int>(entries.size()); }
  RenderChannel* getChannel(int index) const { return entries[index].channel; }
  int getOffset(int index) const { return entries[index].offset; }
  int getSize(int index) const { return entries[index].size; }
  // Bytes of one fragment's value block.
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

class ShadeFragment {
public:
  Color colour{0.0f, 0.0f, 0.0f};      // what the surfaces add
  Color background{0.0f, 0.0f, 0.0f};  // what the background adds through their transparency
  Color alpha{0.0f, 0.0f, 0.0f};
  float weight = 0.0f;                 // filter weight; a sample's fragment starts at 1
  float depth = 0.0f;                  // camera-ray hit distance; -1e30 for the background
  int renderId = -1;                   // negative for the background
  int objectIndex = -1;
  Vector normal{0.0f, 0.0f, 0.0f};
  const ShadeFragment* next = nullptr;  // the pixel's next layer
  int noAtmosphere = 0;                 // the sample carries no atmosphere

  // Tells the fragment whether its sample carries no atmosphere (on non-zero).
  void setNoAtmosphere(int on) { noAtmosphere = on; }
  // Makes the fragment use values (getBlockSize bytes, owned by the caller) laid out by layout.
  void bind(const ChannelLayout* layout, unsigned char* values);
  const ChannelLayout* getLayout() const { return layout; }
  // Writes a value in the channel's own type; an index outside the layout (such as -1 for a channel
  // that the frame lacks) is ignored.
  void writeByIndex(int channelIndex, const void* value);
  // writeByIndex for the channel with that identifier; ignored when the frame has none.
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
