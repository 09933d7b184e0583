// The renderer's ten channels as the core drives them: buffers cleared, samples started, merged
// and scaled, and final pixel values read back from the accumulated or the filtered fragment.
#include "renderer/gbufferchannel.h"

#include "foundation/channeltypes.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/shadefragment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using KUtils::Color;
using KUtils::RenderChannel;
using KUtils::ShadeFragment;

namespace {

// The channels receive these as untyped memory, so the two floats must stay adjacent, in this
// order, with no other member ahead of them.
struct TwoFloats {
  float u, v;
};

// One expected channel. Besides being compared directly, valueType gives other tests the element
// size and tells them which byte a cleared buffer should hold.
struct ChannelRow {
  const char* name;
  int channelId;
  int valueType;
  int flags;
};

// The renderer's order.
const ChannelRow channelRows[] = {
    {"Node ID", 9193, 4, 2},
    {"Material ID", 9194, 4, 2},
    {"Material color", 9195, 2, 2},
    {"Material transparency", 9196, 2, 2},
    {"Velocity", 9199, 3, 2},
    {"Sub-pixel weight", 9202, 2, 2},
    {"Unclamped color", 9198, 2, 2},
    {"UV Coords", 9203, 3, 2},
    {"RGB color", 126, 2, 1},
    {"Alpha", 125, 2, 1},
};

// Non-fatal checks, so one wrong component still lets the other two be reported. The comparison
// allows a few units of rounding, which products such as 2 * 0.6f need.
void expectColor(const Color& c, float r, float g, float b) {
  EXPECT_FLOAT_EQ(c.r, r);
  EXPECT_FLOAT_EQ(c.g, g);
  EXPECT_FLOAT_EQ(c.b, b);
}

// A fragment whose value block lays out one channel at index 0, as the core's fragments do.
class OneChannelFragment {
public:
  // The order matters: the layout can only be computed once the channel is in the list, the block
  // size is known only after init, and the fragment is bound last because assign may move the
  // vector's storage. Nothing may resize values afterwards. The fragment is bound to this object's
  // own layout and bytes, so a copy would not get a fragment bound to its own.
  explicit OneChannelFragment(RenderChannel* channel) {
    list.append(channel);
    layout.init(list);
    values.assign(layout.getBlockSize(), 0);
    fragment.bind(&layout, values.data());
  }
  // Only an address reaches writeByIndex, so T must have the size of the channel's value. Each
  // call overwrites the previous value and returns the same fragment, which is valid no longer
  // than this object.
  template <class T>
  ShadeFragment* with(const T& value) {
    fragment.writeByIndex(0, &value);
    return &fragment;
  }

private:
  KUtils::RenderChannelList list;
  KUtils::ChannelLayout layout;
  std::vector<unsigned char> values;
  ShadeFragment fragment;
};

// GoogleTest builds a new fixture for each test, so no test sees channels another one has used.
class GBufferChannelTest : public ::testing::Test {
protected:
  // A fatal ASSERT cannot be used in a function that returns a value, so a failed lookup is
  // reported here with its id and the null pointer is still returned.
  RenderChannel* channel(int channelId) {
    RenderChannel* found = channels.find(channelId);
    EXPECT_NE(found, nullptr) << channelId;
    return found;
  }

  GBufferChannels channels;
  // Three different components, so a result shows whether a channel weighted each component by its
  // own factor or used their mean, 0.6.
  const Color weight{0.3f, 0.6f, 0.9f};
};

}  // namespace

// The loop runs to GBufferChannels::count while indexing channelRows, so the table needs a row for
// each channel, in the same order. Adding or moving a channel means changing both.
TEST_F(GBufferChannelTest, HoldsTheTenChannelsInTheRenderersOrder) {
  for (int i = 0; i < GBufferChannels::count; i++) {
    RenderChannel* c = channels.get(i);
    // Fatal, because the lines below dereference the pointer.
    ASSERT_NE(c, nullptr) << i;
    EXPECT_STREQ(c->getName(), channelRows[i].name);
    EXPECT_EQ(c->getChannelId(), channelRows[i].channelId) << channelRows[i].name;
    EXPECT_EQ(c->getValueType(), channelRows[i].valueType) << channelRows[i].name;
    EXPECT_EQ(c->getKind(), channelRows[i].flags) << channelRows[i].name;
    // Lookup by id must return the very object found by position, not an equal one.
    EXPECT_EQ(channels.find(channelRows[i].channelId), c) << channelRows[i].name;
  }
  // One step past either end of the range gives null instead of a channel.
  EXPECT_EQ(channels.get(GBufferChannels::count), nullptr);
  EXPECT_EQ(channels.get(-1), nullptr);
  // These ids are the gaps in the run from 9193 to 9203, so a lookup that computed a position from
  // the id instead of matching it would be caught here.
  for (int unused : {9197, 9200, 9201}) EXPECT_EQ(channels.find(unused), nullptr) << unused;
}

TEST_F(GBufferChannelTest, ClearsExactlyCountElementsToTheClearedValue) {
  for (const ChannelRow& row : channelRows) {
    int size = getChannelTypeSize(row.valueType);
    // The filler 0xAB differs from both cleared bytes, 0xFF and 0x00, so a byte that was skipped
    // and a byte written too far both show. For a 12-byte colour the buffer has 48 bytes: the
    // first 36 must be cleared and the last 12 must still hold the filler.
    std::vector<unsigned char> buffer(4 * size, 0xAB);
    channel(row.channelId)->clearBuffer(buffer.data(), 3);
    // Ids clear to -1 (every byte 0xFF), everything else to zero; the fourth element is untouched.
    unsigned char cleared = row.valueType == 4 ? 0xFF : 0x00;
    for (int i = 0; i < 4 * size; i++)
      ASSERT_EQ(buffer[i], i < 3 * size ? cleared : 0xAB) << row.name << " byte " << i;
  }
}

TEST_F(GBufferChannelTest, StartsSamplesAtTheChannelsStartValue) {
  // Starts from a real-looking id, so the -1 below can only come from the call.
  int id = 7;
  channel(nodeIdChannelId)->zeroValue(&id, 0);
  EXPECT_EQ(id, -1);

  Color c(0.5f, 0.5f, 0.5f);
  // The second argument is the mode: 0 for a weighted sum, 1 for layers. Material color starts
  // black even in layer mode, unlike transparency below.
  channel(materialColorChannelId)->zeroValue(&c, 1);
  expectColor(c, 0.0f, 0.0f, 0.0f);

  // An opaque first layer starts fully transparent in transparency's layer mode only.
  channel(materialTransparencyChannelId)->zeroValue(&c, 1);
  expectColor(c, 1.0f, 1.0f, 1.0f);
  channel(materialTransparencyChannelId)->zeroValue(&c, 0);
  expectColor(c, 0.0f, 0.0f, 0.0f);

  TwoFloats velocity{3.0f, 4.0f};
  channel(velocityChannelId)->zeroValue(&velocity, 0);
  EXPECT_EQ(velocity.u, 0.0f);
  EXPECT_EQ(velocity.v, 0.0f);

  // Colour and alpha are read from the fragment's own terms: their sample values stay as they are.
  c = Color(0.5f, 0.25f, 0.125f);
  // Both channels work on the same variable, so the one check afterwards catches a write by
  // either.
  channel(rgbColorChannelId)->zeroValue(&c, 0);
  channel(alphaChannelId)->zeroValue(&c, 0);
  expectColor(c, 0.5f, 0.25f, 0.125f);
}

// Source and destination are four bytes longer than the value, and no source byte is zero. For a
// 12-byte colour the source holds 1 to 16: bytes 0 to 11 must arrive, and byte 12 must stay 0,
// where copying too much would leave 13.
TEST_F(GBufferChannelTest, AddValueCopiesOneValueOfTheChannelsType) {
  for (const ChannelRow& row : channelRows) {
    int size = getChannelTypeSize(row.valueType);
    std::vector<unsigned char> source(size + 4), destination(size + 4, 0);
    for (int i = 0; i < size + 4; i++) source[i] = static_cast<unsigned char>(i + 1);
    channel(row.channelId)->addValue(destination.data(), source.data());
    EXPECT_EQ(memcmp(destination.data(), source.data(), size), 0) << row.name;
    EXPECT_EQ(destination[size], 0) << row.name;
  }
}

// Ids name things, so a blend of 5 and 8 would name neither. The fourth argument is 0 for the
// first sample and 1 for later ones. The first call replaces -1 with 5, the second leaves it, in
// both modes, and scaling by a weight does not touch it either.
TEST_F(GBufferChannelTest, IdChannelsKeepTheFirstSamplesId) {
  for (int channelId : {nodeIdChannelId, materialIdChannelId}) {
    for (int mode : {0, 1}) {
      int id = -1, first = 5, second = 8;
      channel(channelId)->addWeighted(&id, &first, &weight, 0, mode);
      channel(channelId)->addWeighted(&id, &second, &weight, 1, mode);
      EXPECT_EQ(id, 5) << channelId << " mode " << mode;
      channel(channelId)->multiply(&id, &weight, 0);
      EXPECT_EQ(id, 5) << channelId;
    }
  }
}

TEST_F(GBufferChannelTest, ColorChannelsSumByWeightOrKeepTheFirstLayer) {
  for (int channelId : {materialColorChannelId, subPixelWeightChannelId, unclampedColorChannelId,
                        materialTransparencyChannelId}) {
    RenderChannel* c = channel(channelId);
    Color sum(1.0f, 2.0f, 3.0f), sample(1.0f, 1.0f, 1.0f);
    // Mode 0 adds sample times weight per component, onto what is already there: 1 + 0.3, 2 + 0.6
    // and 3 + 0.9. Transparency behaves like the others in this mode.
    c->addWeighted(&sum, &sample, &weight, 1, 0);
    expectColor(sum, 1.3f, 2.6f, 3.9f);

    Color layer(0.0f, 0.0f, 0.0f), top(0.5f, 0.25f, 0.75f);
    // In layer mode the first layer is copied and the weight ignored. Starting from zero matters
    // for transparency: had it multiplied here, the result would be black.
    c->addWeighted(&layer, &top, &weight, 0, 1);
    expectColor(layer, 0.5f, 0.25f, 0.75f);

    // Modes other than 0 and 1 leave the value alone.
    c->addWeighted(&layer, &sample, &weight, 0, 2);
    expectColor(layer, 0.5f, 0.25f, 0.75f);

    Color scaled(1.0f, 2.0f, 3.0f);
    // Scaling is per component, so the last one gives 3 * 0.9 = 2.7.
    c->multiply(&scaled, &weight, 0);
    expectColor(scaled, 0.3f, 1.2f, 2.7f);
  }
  // Transparency is left out because its later layers do change the value, which the next test
  // covers. For these three, a layer flagged as not the first is dropped.
  for (int channelId : {materialColorChannelId, subPixelWeightChannelId, unclampedColorChannelId}) {
    Color layer(0.5f, 0.25f, 0.75f), under(0.1f, 0.1f, 0.1f);
    channel(channelId)->addWeighted(&layer, &under, &weight, 1, 1);
    expectColor(layer, 0.5f, 0.25f, 0.75f);
  }
}

TEST_F(GBufferChannelTest, TransparencyMultipliesEveryLayerAfterTheFirst) {
  RenderChannel* c = channel(materialTransparencyChannelId);
  Color value;
  // Layer mode starts at 1, the neutral value for a product. Two half-transparent layers then give
  // 1 to 0.5 to 0.25, and the weight plays no part.
  c->zeroValue(&value, 1);
  Color half(0.5f, 0.5f, 0.5f);
  c->addWeighted(&value, &half, &weight, 0, 1);
  c->addWeighted(&value, &half, &weight, 1, 1);
  expectColor(value, 0.25f, 0.25f, 0.25f);
}

TEST_F(GBufferChannelTest, TwoFloatChannelsSumWithTheWeightsMean) {
  for (int channelId : {velocityChannelId, uvCoordsChannelId}) {
    RenderChannel* c = channel(channelId);
    // The mean of (0.3, 0.6, 0.9) is 0.6.
    TwoFloats sum{1.0f, -1.0f}, sample{2.0f, 4.0f};
    // Two floats cannot take a three-component weight one by one, so both use its mean: 1 + 2 *
    // 0.6 = 2.2 and -1 + 4 * 0.6 = 1.4.
    c->addWeighted(&sum, &sample, &weight, 1, 0);
    EXPECT_FLOAT_EQ(sum.u, 2.2f);
    EXPECT_FLOAT_EQ(sum.v, 1.4f);

    TwoFloats layer{0.0f, 0.0f};
    c->addWeighted(&layer, &sample, &weight, 0, 1);
    // The second layer carries (2.2, 1.4) and must be ignored. The checks below compare exactly
    // because the first layer is copied, not computed.
    c->addWeighted(&layer, &sum, &weight, 1, 1);
    EXPECT_EQ(layer.u, 2.0f);
    EXPECT_EQ(layer.v, 4.0f);

    c->multiply(&layer, &weight, 0);
    EXPECT_FLOAT_EQ(layer.u, 1.2f);
    EXPECT_FLOAT_EQ(layer.v, 2.4f);
  }
}

// Both merge modes and the scaling must leave the value as it was. What these two channels output
// comes from the fragment's own colour, background and alpha instead, as a later test shows.
TEST_F(GBufferChannelTest, ColourAndAlphaAccumulateNothing) {
  for (int channelId : {rgbColorChannelId, alphaChannelId}) {
    Color value(0.5f, 0.25f, 0.125f), sample(1.0f, 1.0f, 1.0f);
    channel(channelId)->addWeighted(&value, &sample, &weight, 0, 0);
    channel(channelId)->addWeighted(&value, &sample, &weight, 0, 1);
    channel(channelId)->multiply(&value, &weight, 0);
    expectColor(value, 0.5f, 0.25f, 0.125f);
  }
}

TEST_F(GBufferChannelTest, IdValueIsTheAccumulatedFragmentsOrMinusOne) {
  RenderChannel* c = channel(nodeIdChannelId);
  OneChannelFragment accumulated(c), fragment(c);
  int out = 0;
  // Dividing 12 by the weight 4 would give 3, and so would reading the filtered fragment, so 12
  // rules out both mistakes at once.
  c->getValue(0, 0, &out, accumulated.with(12), fragment.with(3), 4.0f, 0);
  EXPECT_EQ(out, 12);
  // Without an accumulated fragment the result is -1, even though the filtered one holds an id.
  c->getValue(0, 0, &out, nullptr, fragment.with(3), 4.0f, 0);
  EXPECT_EQ(out, -1);
}

TEST_F(GBufferChannelTest, ColorValueIsPerUnitWeightElseTheFragmentsElseBlack) {
  for (int channelId : {materialColorChannelId, materialTransparencyChannelId, unclampedColorChannelId}) {
    RenderChannel* c = channel(channelId);
    OneChannelFragment accumulated(c), fragment(c);
    Color out;
    // The accumulated sum wins over the filtered fragment's 9s and is divided by the total weight:
    // (2, 4, 6) / 2 = (1, 2, 3).
    c->getValue(0, 0, &out, accumulated.with(Color(2.0f, 4.0f, 6.0f)), fragment.with(Color(9.0f, 9.0f, 9.0f)), 2.0f,
                0);
    expectColor(out, 1.0f, 2.0f, 3.0f);
    // The fallback value is a finished one, so it is not divided by the weight: 0.1 stays 0.1, not
    // 0.05.
    c->getValue(0, 0, &out, nullptr, fragment.with(Color(0.1f, 0.2f, 0.3f)), 2.0f, 0);
    expectColor(out, 0.1f, 0.2f, 0.3f);
    c->getValue(0, 0, &out, nullptr, nullptr, 2.0f, 0);
    expectColor(out, 0.0f, 0.0f, 0.0f);
  }
}

TEST_F(GBufferChannelTest, WeightAndTwoFloatValuesComeOnlyFromTheAccumulatedFragment) {
  RenderChannel* weightChannel = channel(subPixelWeightChannelId);
  OneChannelFragment accumulated(weightChannel), fragment(weightChannel);
  Color out;
  weightChannel->getValue(0, 0, &out, accumulated.with(Color(1.0f, 2.0f, 4.0f)), nullptr, 4.0f, 0);
  expectColor(out, 0.25f, 0.5f, 1.0f);
  // The filtered fragment holds ones, yet the result is black: this channel has no fallback, which
  // is why the previous test leaves it out.
  weightChannel->getValue(0, 0, &out, nullptr, fragment.with(Color(1.0f, 1.0f, 1.0f)), 4.0f, 0);
  expectColor(out, 0.0f, 0.0f, 0.0f);

  for (int channelId : {velocityChannelId, uvCoordsChannelId}) {
    RenderChannel* c = channel(channelId);
    OneChannelFragment sum(c), filtered(c);
    TwoFloats value;
    // Both components are divided by the total weight: 3 / 3 = 1 and -6 / 3 = -2.
    c->getValue(0, 0, &value, sum.with(TwoFloats{3.0f, -6.0f}), nullptr, 3.0f, 0);
    EXPECT_FLOAT_EQ(value.u, 1.0f);
    EXPECT_FLOAT_EQ(value.v, -2.0f);
    c->getValue(0, 0, &value, nullptr, filtered.with(TwoFloats{3.0f, -6.0f}), 3.0f, 0);
    EXPECT_EQ(value.u, 0.0f);
    EXPECT_EQ(value.v, 0.0f);
  }
}

TEST_F(GBufferChannelTest, ColourAndAlphaAreTheFilteredFragmentsTermsUnweighted) {
  ShadeFragment accumulated, fragment;
  // The 9s are decoys: any trace of them in the output would mean the accumulated fragment had
  // been read.
  accumulated.colour = accumulated.background = accumulated.alpha = Color(9.0f, 9.0f, 9.0f);
  fragment.colour = Color(0.25f, 0.5f, 0.0f);
  fragment.background = Color(0.25f, 0.0f, 0.5f);
  fragment.alpha = Color(0.75f, 0.75f, 0.75f);
  Color out;
  // The result is colour plus background, 0.25 + 0.25, 0.5 + 0 and 0 + 0.5, with no division by
  // the weight 4.
  channel(rgbColorChannelId)->getValue(0, 0, &out, &accumulated, &fragment, 4.0f, 0);
  expectColor(out, 0.5f, 0.5f, 0.5f);
  channel(alphaChannelId)->getValue(0, 0, &out, &accumulated, &fragment, 4.0f, 0);
  expectColor(out, 0.75f, 0.75f, 0.75f);
}

// One pixel of three samples with filter weights 1, 2 and 1, driven the way the core's bucket loop
// drives every channel: cleared accumulator, started samples, weighted merge, final value.
TEST_F(GBufferChannelTest, APixelOfSeveralSamplesGivesTheWeightedMeanAndTheFirstId) {
  KUtils::RenderChannelList list;
  list.append(channels.find(nodeIdChannelId));
  list.append(channels.find(materialColorChannelId));
  list.append(channels.find(velocityChannelId));
  KUtils::ChannelLayout layout;
  layout.init(list);
  // The sizes come from the layout, so init has to run first. The fragments are then bound to this
  // storage, so neither vector may be resized afterwards.
  std::vector<unsigned char> sumValues(layout.getBlockSize()), sampleValues(layout.getBlockSize());
  ShadeFragment sum, sample;
  sum.bind(&layout, sumValues.data());
  sample.bind(&layout, sampleValues.data());

  struct Sample {
    float weight;
    int nodeId;
    Color color;
    TwoFloats velocity;
  };
  const Sample samples[] = {
      {1.0f, 4, Color(1.0f, 0.0f, 0.0f), {2.0f, 0.0f}},
      {2.0f, 9, Color(0.0f, 1.0f, 0.0f), {0.0f, 2.0f}},
      {1.0f, 9, Color(0.0f, 0.0f, 1.0f), {2.0f, 2.0f}},
  };
  // Clearing the accumulator sets the id to -1 and the sums to zero, the state the weighted merge
  // builds on.
  for (int i = 0; i < layout.getNumChannels(); i++) layout.getChannel(i)->clearBuffer(sum.channelValue(i), 1);
  float totalWeight = 0.0f;
  for (int s = 0; s < 3; s++) {
    // Start values go in before the sample's own values, since the other order would wipe what was
    // just written.
    for (int i = 0; i < layout.getNumChannels(); i++) layout.getChannel(i)->zeroValue(sample.channelValue(i), 0);
    sample.writeById(nodeIdChannelId, &samples[s].nodeId);
    sample.writeById(materialColorChannelId, &samples[s].color);
    sample.writeById(velocityChannelId, &samples[s].velocity);
    // With the same weight in all three components, the mean used for velocity equals the sample's
    // weight.
    Color w(samples[s].weight, samples[s].weight, samples[s].weight);
    for (int i = 0; i < layout.getNumChannels(); i++)
      layout.getChannel(i)->addWeighted(sum.channelValue(i), sample.channelValue(i), &w, s > 0, 0);
    totalWeight += samples[s].weight;
  }

  int id;
  Color color;
  TwoFloats velocity;
  // The last argument is the channel's index in the layout, which is how getValue finds its value
  // inside a fragment that holds several channels.
  layout.getChannel(0)->getValue(0, 0, &id, &sum, nullptr, totalWeight, 0);
  layout.getChannel(1)->getValue(0, 0, &color, &sum, nullptr, totalWeight, 1);
  layout.getChannel(2)->getValue(0, 0, &velocity, &sum, nullptr, totalWeight, 2);
  // The first sample's id wins although id 9 carries three quarters of the weight. The colour sums
  // to (1, 2, 1), divided by 4. Velocity sums to u = 2 + 0 + 2 = 4 and v = 0 + 4 + 2 = 6, giving 1
  // and 1.5.
  EXPECT_EQ(id, 4);
  expectColor(color, 0.25f, 0.5f, 0.25f);
  EXPECT_FLOAT_EQ(velocity.u, 1.0f);
  EXPECT_FLOAT_EQ(velocity.v, 1.5f);
}

TEST(OutputExtensions, StartWithTheirDefaults) {
  KUtils::KeloSequenceData data;
  const KUtils::OutputChannelsExtension& channels = data.renderChannels;
  EXPECT_EQ(channels.channels.count, 0);
  EXPECT_EQ(channels.channels.step, 100);

  KUtils::OutputOptionsExtension& options = data.outputOptions;
  EXPECT_EQ(options.imageWidth, 640);
  EXPECT_EQ(options.imageHeight, 480);
  EXPECT_EQ(options.pixelAspect, 1.0f);
  EXPECT_EQ(options.reserved0, 0);
  EXPECT_EQ(options.frameTimeScale, 30.0f);
  // Fatal, because the next line reads the first element of the sample list.
  ASSERT_EQ(options.numTimeSamples, 1);
  EXPECT_EQ(options.timeSamples[0], 0);
  EXPECT_EQ(options.reserved1, 0);
  EXPECT_EQ(options.reserved2, 0);
  EXPECT_EQ(options.rawImageFileName, nullptr);
}

TEST(OutputExtensions, AreFoundOnTheSequenceDataByTheirIdsAndNameIt) {
  KUtils::KeloSequenceData data;
  OwnedInterface* channels = data.findInterface(2005131001);
  OwnedInterface* options = data.findInterface(2005052501);
  // Address equality shows that the lookup returns the members of the sequence data themselves, so
  // the pointers last only as long as data does.
  ASSERT_EQ(channels, &data.renderChannels);
  ASSERT_EQ(options, &data.outputOptions);
  EXPECT_EQ(channels->getID(), 2005131001u);
  EXPECT_EQ(options->getID(), 2005052501u);
  EXPECT_STREQ(channels->getName(), "EXT_SDATA_OUTPUT_CHANNELS");
  EXPECT_STREQ(options->getName(), "EXT_SDATA_OUTPUT_OPTIONS");
  EXPECT_EQ(channels->getOwner(), &data);
  EXPECT_EQ(options->getOwner(), &data);
  // All 64 bits count: a high word makes it another interface, which the holder's list lacks.
  EXPECT_EQ(data.findInterface((1ull << 32) | 2005131001u), nullptr);
}

TEST(OutputExtensions, ReleasingOnlyTellsTheOwner) {
  class RecordingSequenceData : public KUtils::KeloSequenceData {
  public:
    // Records the call instead of acting on it, which makes both the fact and the order of the
    // releases checkable.
    void interfaceReleased(OwnedInterface* released) override { this->released.push_back(released); }
    std::vector<OwnedInterface*> released;
  };
  RecordingSequenceData data;
  data.renderChannels.release();
  data.outputOptions.release();
  ASSERT_EQ(data.released.size(), 2u);
  EXPECT_EQ(data.released[0], &data.renderChannels);
  EXPECT_EQ(data.released[1], &data.outputOptions);
  // Reading the extension after its release shows that it still exists. It is a member of the
  // sequence data and must not delete itself.
  EXPECT_EQ(data.outputOptions.timeSamples[0], 0);
}

TEST(OutputExtensions, CarryTheRenderersColourAndAlphaToTheCoresLayout) {
  // Declared before data, so it is destroyed after the list that points to its channels.
  GBufferChannels channels;
  KUtils::KeloSequenceData data;
  // The lookup returns the general interface type. The cast is valid because this id belongs to
  // the output channels extension.
  auto* list = static_cast<KUtils::OutputChannelsExtension*>(data.findInterface(2005131001));
  list->channels.append(channels.find(rgbColorChannelId));
  list->channels.append(channels.find(alphaChannelId));

  KUtils::ChannelLayout layout;
  // Reads the member directly, while the channels were appended through the looked-up pointer, so
  // this also proves that both are one list.
  layout.init(data.renderChannels.channels);
  ASSERT_EQ(layout.getNumChannels(), 2);
  // Indices follow the order of appending, not the ids: 126 comes before 125. Each value takes 12
  // bytes, which makes the block 24.
  EXPECT_EQ(layout.findIndex(126), 0);
  EXPECT_EQ(layout.findIndex(125), 1);
  EXPECT_EQ(layout.getSize(0), 12);
  EXPECT_EQ(layout.getBlockSize(), 24);
}
