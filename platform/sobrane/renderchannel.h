// A per-pixel buffer that the core clears, fills from shading samples and hands back with each
// finished region: the renderer's colour, alpha and G-buffer channels and every render element.
#pragma once

#include "foundation/interfaceholder.h"
#include "sobrane/color.h"

namespace KUtils {

class ColorMapper;
class ShadeFragment;

// Kinds of channel values; getChannelTypeSize gives their element sizes.
enum ChannelValueType {
  channelTypeNone = 0,
  channelTypeFloat = 1,
  channelTypeColor = 2,     // three floats
  channelTypeTwoFloats = 3,
  channelTypeId = 4,        // int
  channelTypeVector = 5,    // three floats
};

// How a channel's pixel values come about.
enum ChannelKind {
  channelKindAccumulated = 0,  // summed from the samples' values through addWeighted; the filtered
                               // fragment holds the sum multiplied by 1 / weight
  channelKindFragment = 1,     // read from the filtered fragment's own fields
  channelKindFrameBuffer = 2,  // the renderer's G-buffer channels: accumulated, read back per weight
};

// The slot order is binding: InterfaceHolder's five, then the twelve below.
class RenderChannel : public InterfaceHolder {
public:
  // Writes the cleared value into count consecutive elements of buffer.
  virtual void clearBuffer(void* buffer, int count) = 0;
  // Sets one sample value to the channel's start value; mode 1 asks for the value of an opaque
  // first layer where the channel distinguishes it.
  virtual void zeroValue(void* value, int mode) = 0;
  // Takes a value that shading hands to the sample through its channel sink into the sample's value.
  virtual void addValue(void* accumulator, const void* value) = 0;
  // Merges one sample into a pixel's accumulator with the filter weight; notFirst is 0 for the
  // pixel's first sample. Mode 0 sums, mode 1 composes layers.
  virtual void addWeighted(void* accumulator, const void* value, const Color* weight, int notFirst,
                           int mode) = 0;
  virtual void multiply(void* accumulator, const Color* weight, int mode) = 0;
  // Colour-maps a final value; mapper may be null.
  virtual void mapValue(void* value, const ShadeFragment* fragment, ColorMapper* mapper, int mode,
                        double a, double b) = 0;
  virtual void reserved(void* a, void* b) = 0;
  // The pixel's final value into out: from the accumulated fragment (its channel values summed over
  // weight) or from the filtered fragment, as the channel's kind says.
  virtual void getValue(int x, int y, void* out, const ShadeFragment* accumulated,
                        const ShadeFragment* fragment, float weight, int channelIndex) = 0;
  virtual int getValueType() = 0;
  virtual int getChannelId() = 0;
  virtual const char* getName() = 0;
  virtual int getKind() = 0;
};

}  // namespace KUtils
