/*
 * Tests the default frame buffer window from two sides: the notify callback it calls, and the
 * image it keeps from a render. A recording callback logs the window's calls in order. In the
 * render test the shader fills a colour channel, the window's own render callback collects the
 * regions, and the channel's rows are then compared with the window's pixels. Windows come from
 * newDefaultKeloVFB() and go back through deleteDefaultKeloVFB(); a render callback goes back to
 * the window that made it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coretestscene.h"
#include "foundation/memorystream.h"
#include "sobrane/defaultkelovfb.h"
#include "sobrane/kelocontext.h"
#include "sobrane/renderchannel.h"
#include "sobrane/shadefragment.h"

using namespace coretest;

namespace {

// Logs the calls the tests look for and answers the history ones with fixed numbers; the other
// overrides are inert. lastWindow is a borrowed pointer, kept only to compare it with the window
// under test.
class RecordingNotify : public KeloVFBNotifyCallback {
public:
  std::vector<std::string> calls;
  KeloVFB* lastWindow = nullptr;

  void reserved() override {}
  void save(KeloVFB* window) override {
    calls.push_back("save");
    lastWindow = window;
  }
  void copyToHostFrameBuffer(KeloVFB* window) override {
    calls.push_back("copyToHostFrameBuffer");
    lastWindow = window;
  }
  HWND getParentWindow() override { return nullptr; }
  void getStamp(KeloVFBStampInfo*) override {}
  void setStamp(const KeloVFBStampInfo*) override {}
  int getStampKeywordCount() override { return 0; }
  void getStampKeyword(int, char*) override {}
  void expandStamp(int, char*) override {}
  int readHistory(KeloVFBHistorySettings* settings) override {
    calls.push_back("readHistory");
    // The window has to show this 7 in getHistory() right after its creation, which proves that it
    // reads the record filled in here.
    settings->enabled = 1;
    settings->maxImages = 7;
    return 1;
  }
  int writeHistory(const KeloVFBHistorySettings* settings) override {
    calls.push_back("writeHistory");
    // Accepts only a record with 9 images, so a 1 from changeHistory() means that the changed
    // settings arrived and not the 7 read earlier.
    return settings->maxImages == 9 ? 1 : 0;
  }
};

// A colour channel summed over the samples and read back per weight.
class SummedColorChannel : public RenderChannel {
public:
  static constexpr int id = 500;
  // count is a number of colours, not of bytes.
  void clearBuffer(void* buffer, int count) override { std::fill_n(static_cast<Color*>(buffer), count, Color(0, 0, 0)); }
  void zeroValue(void* value, int) override { *static_cast<Color*>(value) = Color(0, 0, 0); }
  void addValue(void* accumulator, const void* value) override {
    *static_cast<Color*>(accumulator) += *static_cast<const Color*>(value);
  }
  void addWeighted(void* accumulator, const void* value, const Color* weight, int, int) override {
    *static_cast<Color*>(accumulator) += *static_cast<const Color*>(value) * *weight;
  }
  void multiply(void* accumulator, const Color* weight, int) override { *static_cast<Color*>(accumulator) *= *weight; }
  void mapValue(void*, const ShadeFragment*, ColorMapper*, int, double, double) override {}
  void reserved(void*, void*) override {}
  // The buffer holds a plain sum, so the division by weight turns it into the mean: samples of 0.2
  // and 0.6 with a total weight of 2 read back as 0.4.
  void getValue(int, int, void* out, const ShadeFragment* accumulated, const ShadeFragment*, float weight,
                int channelIndex) override {
    Color sum;
    accumulated->getChannelValue(channelIndex, &sum);
    *static_cast<Color*>(out) = sum / weight;
  }
  int getValueType() override { return channelTypeColor; }
  int getChannelId() override { return id; }
  const char* getName() override { return "summed"; }
  int getKind() override { return channelKindFrameBuffer; }
};

}  // namespace

TEST(DefaultKeloVFB, AsksItsNotifyCallbackAndForwardsTheButtons) {
  RecordingNotify notify;
  KeloVFB* window = newDefaultKeloVFB(&notify, 1);
  auto* vfb = static_cast<DefaultKeloVFB*>(window);
  EXPECT_EQ(vfb->getWhich(), 1);
  EXPECT_EQ(vfb->getFeatures(), 6);  // the interface's own answer: bits 1 and 2
  EXPECT_EQ(vfb->getHistory().maxImages, 7u);
  vfb->pressSave();
  vfb->pressCopyToHost();
  KeloVFBHistorySettings changed;
  changed.maxImages = 9;
  EXPECT_EQ(vfb->changeHistory(changed), 1);
  EXPECT_EQ(vfb->getHistory().maxImages, 9u);
  // The log starts with readHistory although the test never asks for it: creating the window does.
  // It appears once, so changing the history writes the settings without reading them again.
  EXPECT_EQ(notify.calls,
            (std::vector<std::string>{"readHistory", "save", "copyToHostFrameBuffer", "writeHistory"}));
  EXPECT_EQ(notify.lastWindow, window);
  deleteDefaultKeloVFB(window);
  deleteDefaultKeloVFB(nullptr);
}

TEST(DefaultKeloVFB, KeepsTheRenderedImageAndItsChannels) {
  RecordingNotify notify;
  KeloVFB* window = newDefaultKeloVFB(&notify, 0);
  EXPECT_EQ(window->getCurrentImage(), -1);
  // Until something is rendered there is no image to hand out, so callers must expect null here.
  EXPECT_EQ(window->findInterface(KeloVFBImage::imageInterfaceId), nullptr);

  SphereScene scene(4);
  SummedColorChannel channel;
  // The channel has to be in the list before renderFrame(), because the shader finds it there by
  // id while it renders.
  scene.data.renderChannels.channels.append(&channel);
  // The shader writes its normal colour into the channel as well.
  scene.shader.onShade = [](KeloContext& context) {
    // Maps each normal component from -1..1 to 0..1: a z of 1 gives a blue of 1, a z of 0 gives
    // 0.5.
    const Vector& n = context.hit.normal;
    Color c(n.x * 0.5f + 0.5f, n.y * 0.5f + 0.5f, n.z * 0.5f + 0.5f);
    context.channels->writeById(SummedColorChannel::id, &c);
  };
  RenderCallback* callback = window->createRenderCallback(1);
  scene.data.regionDoneCallback = callback;
  scene.renderFrame();
  // The callback is released before the image is read: the pixels belong to the window and outlive
  // it.
  window->releaseRenderCallback(callback);

  auto* vfb = static_cast<DefaultKeloVFB*>(window);
  EXPECT_EQ(window->getCurrentImage(), 0);
  EXPECT_EQ(vfb->isShown(), 1);
  auto* image = static_cast<KeloVFBImage*>(window->findInterface(KeloVFBImage::imageInterfaceId));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->getWidth(), 64);
  EXPECT_EQ(image->getHeight(), 64);
  int index = image->findChannel(SummedColorChannel::id);
  // This is the position in the image's channel list, not the id 500; the row reads below take the
  // position.
  ASSERT_EQ(index, 0);
  EXPECT_EQ(image->getChannelType(index), channelTypeColor);
  EXPECT_EQ(image->findChannel(126), -1);
  std::vector<Color> row(64);
  ASSERT_EQ(image->getRow(index, 32, KeloVFBImage::rowFormatNative, row.data()), 0);
  // Rows run from 0 to 63, so 64 is the first one past the image.
  EXPECT_NE(image->getRow(index, 64, KeloVFBImage::rowFormatNative, row.data()), 0);
  std::vector<Color> rgb(64);
  ASSERT_EQ(image->getRow(index, 32, KeloVFBImage::rowFormatFloatRGB, rgb.data()), 0);
  EXPECT_EQ(rgb[32].b, row[32].b) << "a colour channel reads as it is";
  EXPECT_NE(image->getRow(index, 32, 1, rgb.data()), 0) << "an unknown format";
  // On the sphere the channel holds what the image shows; off it, nothing was written.
  Vector n;
  ASSERT_TRUE(sphereNormalAt(32.5, 32.5, 64, n));
  // The expected normal is taken at the pixel's centre while the channel averages its samples,
  // hence the wider tolerance than in the comparison with getPixel().
  EXPECT_NEAR(row[32].b, n.z * 0.5f + 0.5f, 0.01f);
  EXPECT_NEAR(row[32].b, vfb->getPixel(32, 32).b, 1e-6f);
  EXPECT_EQ(row[1].r, 0.0f);
  EXPECT_FLOAT_EQ(vfb->getPixel(1, 32).b, 0.3f);

  window->clear();
  EXPECT_EQ(window->getCurrentImage(), -1);
  deleteDefaultKeloVFB(window);
}

TEST(DefaultKeloVFB, SavesAndLoadsItsState) {
  KeloVFB* shown = newDefaultKeloVFB(nullptr, 0);
  KeloVFB* other = newDefaultKeloVFB(nullptr, 0);
  shown->show(1);
  MemoryStream stream;
  stream.allocate(64);
  stream.open();
  ASSERT_EQ(shown->saveState(&stream), 0);
  EXPECT_EQ(stream.tell(), 8);
  // Loading starts at the stream's current position, which is at the end after saving.
  stream.seek(0);
  ASSERT_EQ(other->loadState(&stream), 0);
  EXPECT_EQ(static_cast<DefaultKeloVFB*>(other)->isShown(), 1);
  // As long as a real state, so it is the content that gets refused and not a short read.
  unsigned char junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  MemoryStream wrong;
  wrong.setBuffer(junk, 8);
  wrong.open();
  EXPECT_EQ(other->loadState(&wrong), -1);
  deleteDefaultKeloVFB(shown);
  deleteDefaultKeloVFB(other);
}
