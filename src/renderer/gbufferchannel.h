// The renderer's own render channels: the image's colour and alpha, and the eight G-buffer
// channels that the host's bitmaps ask for. A channel object holds no state: every value lives in
// the buffers and fragments that the core passes in, so one object serves all render threads.
#pragma once

#include "sobrane/renderchannel.h"

// The ChannelIds of the renderer's channels. Colour and alpha keep the ids under which the raw
// image file stores them; 9197, 9200 and 9201 belong to no channel.
enum GBufferChannelId {
  alphaChannelId = 125,
  rgbColorChannelId = 126,
  nodeIdChannelId = 9193,
  materialIdChannelId = 9194,
  materialColorChannelId = 9195,
  materialTransparencyChannelId = 9196,
  unclampedColorChannelId = 9198,
  velocityChannelId = 9199,
  subPixelWeightChannelId = 9202,
  uvCoordsChannelId = 9203,
};

// Zeroes count elements of elementSize bytes; shared with the render elements' channels.
void clearChannelBuffer(void* buffer, int count, int elementSize);
// Sets count ints to -1, the id of no object; shared with the render elements' id channels.
void clearIdBuffer(void* buffer, int count);

// What the ten channels share: buffers start zeroed, a sample's value is copied as it is, final
// values are not colour-mapped, and values accumulate in the frame buffer.
class GBufferChannel : public KUtils::RenderChannel {
public:
  // Zeroes count values of the channel's value type.
  void clearBuffer(void* buffer, int count) override;
  // Copies one value of the channel's value type.
  void addValue(void* accumulator, const void* value) override;
  void mapValue(void*, const KUtils::ShadeFragment*, KUtils::ColorMapper*, int, double, double) override {}
  void reserved(void*, void*) override {}
  int getKind() override { return KUtils::channelKindFrameBuffer; }
};

// An integer id per pixel, taken from the pixel's first sample; -1 where no object was hit.
class IdChannel : public GBufferChannel {
public:
  void clearBuffer(void* buffer, int count) override;
  void zeroValue(void* value, int mode) override;
  // Keeps the first sample's id in every mode.
  void addWeighted(void* accumulator, const void* value, const KUtils::Color* weight, int notFirst,
                   int mode) override;
  void multiply(void*, const KUtils::Color*, int) override {}
  // The accumulated fragment's id, -1 without an accumulated fragment.
  void getValue(int x, int y, void* out, const KUtils::ShadeFragment* accumulated,
                const KUtils::ShadeFragment* fragment, float weight, int channelIndex) override;
  int getValueType() override { return KUtils::channelTypeId; }
};

class NodeIdChannel final : public IdChannel {
public:
  int getChannelId() override { return nodeIdChannelId; }
  const char* getName() override { return "Node ID"; }
};

class MaterialIdChannel final : public IdChannel {
public:
  int getChannelId() override { return materialIdChannelId; }
  const char* getName() override { return "Material ID"; }
};

// A colour per pixel, summed over the samples by filter weight and read back per unit weight.
class ColorChannel : public GBufferChannel {
public:
  void zeroValue(void* value, int mode) override;
  // Mode 0 adds value times weight; mode 1 keeps the first layer's value; other modes change
  // nothing.
  void addWeighted(void* accumulator, const void* value, const KUtils::Color* weight, int notFirst,
                   int mode) override;
  void multiply(void* accumulator, const KUtils::Color* weight, int mode) override;
  // The accumulated value over weight; without an accumulated fragment the fragment's own value;
  // black without either.
  void getValue(int x, int y, void* out, const KUtils::ShadeFragment* accumulated,
                const KUtils::ShadeFragment* fragment, float weight, int channelIndex) override;
  int getValueType() override { return KUtils::channelTypeColor; }
};

class MaterialColorChannel final : public ColorChannel {
public:
  int getChannelId() override { return materialColorChannelId; }
  const char* getName() override { return "Material color"; }
};

class UnclampedColorChannel final : public ColorChannel {
public:
  int getChannelId() override { return unclampedColorChannelId; }
  const char* getName() override { return "Unclamped color"; }
};

// Transparency composes through layers: an opaque first layer starts at white and every later
// layer multiplies into it.
class MaterialTransparencyChannel final : public ColorChannel {
public:
  // White in mode 1, black otherwise.
  void zeroValue(void* value, int mode) override;
  // Mode 0 sums as ColorChannel does; mode 1 takes the first layer and multiplies the others in.
  void addWeighted(void* accumulator, const void* value, const KUtils::Color* weight, int notFirst,
                   int mode) override;
  int getChannelId() override { return materialTransparencyChannelId; }
  const char* getName() override { return "Material transparency"; }
};

// The filter weight that the samples left in the pixel; only an accumulated fragment has one.
class SubPixelWeightChannel final : public ColorChannel {
public:
  // The accumulated value over weight; black without an accumulated fragment.
  void getValue(int x, int y, void* out, const KUtils::ShadeFragment* accumulated,
                const KUtils::ShadeFragment* fragment, float weight, int channelIndex) override;
  int getChannelId() override { return subPixelWeightChannelId; }
  const char* getName() override { return "Sub-pixel weight"; }
};

// Two floats per pixel, summed with the mean of the weight colour.
class TwoFloatChannel : public GBufferChannel {
public:
  void zeroValue(void* value, int mode) override;
  // Mode 0 adds value times the weight's mean; mode 1 keeps the first layer's value.
  void addWeighted(void* accumulator, const void* value, const KUtils::Color* weight, int notFirst,
                   int mode) override;
  // Scales both floats by the weight's mean.
  void multiply(void* accumulator, const KUtils::Color* weight, int mode) override;
  // The accumulated value over weight; (0, 0) without an accumulated fragment.
  void getValue(int x, int y, void* out, const KUtils::ShadeFragment* accumulated,
                const KUtils::ShadeFragment* fragment, float weight, int channelIndex) override;
  int getValueType() override { return KUtils::channelTypeTwoFloats; }
};

class VelocityChannel final : public TwoFloatChannel {
public:
  int getChannelId() override { return velocityChannelId; }
  const char* getName() override { return "Velocity"; }
};

class UVCoordsChannel final : public TwoFloatChannel {
public:
  int getChannelId() override { return uvCoordsChannelId; }
  const char* getName() override { return "UV Coords"; }
};

// The image's colour and alpha: read from the filtered fragment's own colour terms, so nothing is
// accumulated in the channel itself.
class FragmentColorChannel : public GBufferChannel {
public:
  void zeroValue(void*, int) override {}
  void addWeighted(void*, const void*, const KUtils::Color*, int, int) override {}
  void multiply(void*, const KUtils::Color*, int) override {}
  int getValueType() override { return KUtils::channelTypeColor; }
  int getKind() override { return KUtils::channelKindFragment; }
};

class RGBColorChannel final : public FragmentColorChannel {
public:
  // The fragment's surface colour plus its background term, not divided by weight; black
  // without a fragment.
  void getValue(int x, int y, void* out, const KUtils::ShadeFragment* accumulated,
                const KUtils::ShadeFragment* fragment, float weight, int channelIndex) override;
  int getChannelId() override { return rgbColorChannelId; }
  const char* getName() override { return "RGB color"; }
};

class AlphaChannel final : public FragmentColorChannel {
public:
  // The fragment's alpha colour, not divided by weight; black without a fragment.
  void getValue(int x, int y, void* out, const KUtils::ShadeFragment* accumulated,
                const KUtils::ShadeFragment* fragment, float weight, int channelIndex) override;
  int getChannelId() override { return alphaChannelId; }
  const char* getName() override { return "Alpha"; }
};

// One object of each of the ten channels, as a renderer keeps them for its lifetime.
class GBufferChannels {
public:
  static constexpr int count = 10;

  GBufferChannels() = default;
  GBufferChannels(const GBufferChannels&) = delete;
  GBufferChannels& operator=(const GBufferChannels&) = delete;

  // The channel at index 0 .. count - 1, from "Node ID" to "Alpha"; null outside.
  KUtils::RenderChannel* get(int index) const;
  // The channel with that ChannelId; null for an id that no channel of the renderer has.
  KUtils::RenderChannel* find(int channelId) const;

private:
  NodeIdChannel nodeId;
  MaterialIdChannel materialId;
  MaterialColorChannel materialColor;
  MaterialTransparencyChannel materialTransparency;
  VelocityChannel velocity;
  SubPixelWeightChannel subPixelWeight;
  UnclampedColorChannel unclampedColor;
  UVCoordsChannel uvCoords;
  RGBColorChannel rgbColor;
  AlphaChannel alpha;
  KUtils::RenderChannel* const channels[count] = {
      &nodeId, &materialId, &materialColor, &materialTransparency, &velocity,
      &subPixelWeight, &unclampedColor, &uvCoords, &rgbColor, &alpha,
  };
};
