/*
 * Checks how the channel values of one shading sample are stored, and the interfaces around them.
 * A ChannelLayout sizes one byte block from the frame's channel list; a ShadeFragment bound to
 * that layout and block takes values by index or by identifier and leaves it to the channel's
 * addValue whether they replace or add up. So the layout is set up first, then the block, then the
 * binding, and only then come writes. The other tests cover the sink that a KeloContext carries,
 * the extension lookup of KeloSequenceData and the way BSDFSampler combines its sides.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/channeltypes.h"
#include "sobrane/bsdfsampler.h"
#include "sobrane/kelocontext.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/renderchannel.h"
#include "sobrane/shadefragment.h"

using namespace KUtils;

namespace {

// Its identity and value type matter here; a handed value is kept as the renderer's channels keep
// it.
class TypedChannel : public RenderChannel {
public:
  TypedChannel(int id, int type) : id(id), type(type) {}
  void clearBuffer(void*, int) override {}
  void zeroValue(void*, int) override {}
  // Overwrites instead of accumulating, so of several values handed over the last one stays. The
  // type decides how many bytes are read, so value must point to at least that many.
  void addValue(void* accumulator, const void* value) override {
    memcpy(accumulator, value, getChannelTypeSize(type));
  }
  void addWeighted(void*, const void*, const Color*, int, int) override {}
  void multiply(void*, const Color*, int) override {}
  void mapValue(void*, const ShadeFragment*, ColorMapper*, int, double, double) override {}
  void reserved(void*, void*) override {}
  void getValue(int, int, void*, const ShadeFragment*, const ShadeFragment*, float, int) override {}
  int getValueType() override { return type; }
  int getChannelId() override { return id; }
  const char* getName() override { return "typed"; }
  int getKind() override { return channelKindAccumulated; }

private:
  int id, type;
};

}  // namespace

TEST(ShadeFragment, KeepsOneValueOfItsTypePerChannel) {
  TypedChannel colour(9195, channelTypeColor), id(9193, channelTypeId), uv(9203, channelTypeTwoFloats),
      laterColour(9195, channelTypeColor);
  KeloSequenceData data;
  RenderChannelList& list = data.renderChannels.channels;
  list.append(&colour);
  list.append(&id);
  list.append(&uv);
  list.append(&laterColour);
  ChannelLayout layout;
  layout.init(list);
  // The values lie packed: each colour takes 12 bytes, the id 4 and the two floats 8, which makes
  // 36. The second colour gets room of its own although it repeats 9195.
  EXPECT_EQ(layout.getBlockSize(), 12 + 4 + 8 + 12);
  // Of two channels with one identifier the later one is found.
  EXPECT_EQ(layout.findIndex(9195), 3);
  EXPECT_EQ(layout.findIndex(1234), -1);

  std::vector<unsigned char> values(layout.getBlockSize(), 0);
  ShadeFragment fragment;
  fragment.bind(&layout, values.data());
  Color c(0.25f, 0.5f, 0.75f);
  int objectId = 42;
  fragment.writeById(9195, &c);
  fragment.writeByIndex(1, &objectId);
  // findIndex answers -1 for a missing channel, so its result can be passed on as it is. This
  // write and the next must leave the block alone, or the 42 read back below could be lost.
  fragment.writeByIndex(-1, &c);  // a channel that the frame lacks
  fragment.writeById(1234, &c);
  Color read(0, 0, 0);
  // Every channel of the identifier takes the value.
  fragment.getChannelValue(3, &read);
  EXPECT_EQ(read.b, 0.75f);
  fragment.getChannelValue(0, &read);
  EXPECT_EQ(read.b, 0.75f);
  int readId = 0;
  fragment.getChannelValue(1, &readId);
  EXPECT_EQ(readId, 42);
}

namespace {

// A colour channel that sums what it is handed, as render elements do.
class SummingChannel : public TypedChannel {
public:
  SummingChannel() : TypedChannel(104, channelTypeColor) {}
  void addValue(void* accumulator, const void* value) override {
    *static_cast<Color*>(accumulator) += *static_cast<const Color*>(value);
  }
};

}  // namespace

// The sink hands each value to its channel, which decides how values of one sample add up.
TEST(ChannelSink, HandsEveryValueToItsChannel) {
  SummingChannel summing;
  TypedChannel copying(9195, channelTypeColor);
  KeloSequenceData data;
  data.renderChannels.channels.append(&summing);
  data.renderChannels.channels.append(&copying);
  ChannelLayout layout;
  layout.init(data.renderChannels.channels);
  // The sums below build on these zeros: red becomes 0 + 0.25 + 1 = 1.25 and blue 0 + 1 + 1 = 2,
  // while the copying channel ends with the red of b alone, 1.
  std::vector<unsigned char> values(layout.getBlockSize(), 0);
  ShadeFragment fragment;
  ChannelSink& sink = fragment;
  sink.bind(&layout, values.data());
  const Color a(0.25f, 0.5f, 1.0f), b(1.0f, 1.0f, 1.0f);
  sink.writeByIndex(0, &a);
  sink.writeById(104, &b);
  sink.writeByIndex(1, &a);
  sink.writeById(9195, &b);
  Color summed, copied;
  fragment.getChannelValue(0, &summed);
  fragment.getChannelValue(1, &copied);
  EXPECT_EQ(summed.r, 1.25f);
  EXPECT_EQ(summed.b, 2.0f);
  EXPECT_EQ(copied.r, 1.0f);

  // A context carries the sink of the sample it was cleared for.
  KeloContext context;
  context.clear(0, 0, &fragment, 1);
  EXPECT_EQ(context.getChannelSink(), &sink);
  context.clear(0, 0, nullptr, 0);
  EXPECT_EQ(context.getChannelSink(), nullptr);
  data.renderChannels.channels.setCount(0);
}

TEST(KeloSequenceData, AnswersItsExtensionsByIdentifier) {
  KeloSequenceData data;
  OwnedInterface* channels = data.findInterface(2005131001);
  OwnedInterface* options = data.findInterface(2005052501);
  // Both pointers are dereferenced below, so a wrong answer ends the test here. They point at
  // members of data and live no longer than it does.
  ASSERT_EQ(channels, &data.renderChannels);
  ASSERT_EQ(options, &data.outputOptions);
  EXPECT_STREQ(channels->getName(), "EXT_SDATA_OUTPUT_CHANNELS");
  EXPECT_STREQ(options->getName(), "EXT_SDATA_OUTPUT_OPTIONS");
  EXPECT_EQ(channels->getOwner(), &data);
  EXPECT_EQ(data.outputOptions.imageWidth, 640);
  EXPECT_EQ(data.outputOptions.numTimeSamples, 1);
  // The low 32 bits equal the identifier of the channels and only bit 32 differs, so a lookup that
  // cut the number to 32 bits would find them here.
  EXPECT_EQ(data.findInterface(2005131001ull | (1ull << 32)), nullptr);
}

namespace {

// A side that shades the context with its own colour and lets through a fixed transparency.
class TintBRDF : public BRDFSampler {
public:
  TintBRDF(const Color& colour, const Color& transparency) : colour(colour), transparency(transparency) {}
  Color getDiffuseColor(Color& w) override { return w; }
  Vector getNormal() override { return Vector(0, 0, 1); }
  Color getLightingColor(Color& w) override { return w; }
  Color eval(KeloContext&, const Vector&, Color& l, Color&, float, int) override { return l; }
  void scaleLight(float) override {}
  void flushLight(int) override {}
  int useIrradianceMap() override { return 0; }
  // Adds to the result, so the colours of several sides sum up and the caller has to set
  // resultColor beforehand.
  void shade(KeloContext& context, int) override { context.resultColor += colour; }
  int reserved1(int, int) override { return 0; }
  Color getTransparency(const KeloContext&) override { return transparency; }
  Color filterColor(int, Color c) override { return c; }
  Color getOpacity(const KeloContext&, int) override { return Color(1, 1, 1); }
  int reserved2(int, int, int) override { return 0; }
  float reserved3(int, int, int, int) override { return 0.0f; }
  void* reserved4() override { return nullptr; }

private:
  Color colour, transparency;
};

// Side 0 is front and any other number is back. A null pointer means that the side is absent; the
// sides stay owned by the test.
class TwoSided : public BSDFSampler {
public:
  TintBRDF* front = nullptr;
  TintBRDF* back = nullptr;
  BRDFSampler* getBRDF(int side) override { return side == 0 ? front : back; }
};

}  // namespace

TEST(BSDFSampler, ShadesThroughEverySideAndLetsShadowsThroughTheFirst) {
  TintBRDF red(Color(1, 0, 0), Color(0.2f, 0.5f, 1.5f)), blue(Color(0, 0, 1), Color(0, 0, 0));
  TwoSided bsdf;
  KeloContext context;
  context.resultColor = Color(0, 0, 0);
  EXPECT_EQ(bsdf.getBSDFTransparency(context).r, 1.0f);  // no side at all
  bsdf.back = &blue;
  bsdf.traceBSDFForward(context, 1);
  EXPECT_EQ(context.resultColor.b, 1.0f);
  EXPECT_EQ(bsdf.getBSDFTransparency(context).g, 0.0f);
  bsdf.front = &red;
  // Without this reset, blue would add to the 1 left by the trace before and reach 2.
  context.resultColor = Color(0, 0, 0);
  bsdf.traceBSDFForward(context, 1);
  EXPECT_EQ(context.resultColor.r, 1.0f);
  EXPECT_EQ(context.resultColor.b, 1.0f);
  // The 1.5 of the front side comes back unclamped and not combined with the back, whose zero
  // would have made a product 0.
  EXPECT_EQ(bsdf.getBSDFTransparency(context).b, 1.5f);
}
