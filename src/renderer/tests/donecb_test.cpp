// The region-done callback: regions copied into the host bitmap for frames and fields, the dirty
// rectangle, bucket markers, the window's callback, and the G-buffer layers with their blocks.
#include "renderer/donecb.h"

#include "foundation/winthreadmanager.h"
#include "host/bitmap.h"
#include "host/gbuffer.h"
#include "renderer/gbufferchannel.h"
#include "renderer/gbufferlayerstore.h"
#include "rendererfixture.h"
#include "sobrane/defaultkelovfb.h"
#include "sobrane/keloframedata.h"
#include "sobrane/regionsequence.h"
#include "sobrane/shadefragment.h"

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace settings;

using rendertest::BitmapPtr;

BMM_Color_fl pixel(Bitmap* bitmap, int x, int y) {
  BMM_Color_fl p;
  bitmap->GetPixels(x, y, 1, &p);
  return p;
}

// The regions below write coordinates and 0.5, none of them negative, so a pixel that still reads
// -1 was not written. This needs a float bitmap, which can hold negative values.
constexpr BMM_Color_fl untouched{-1.0f, -1.0f, -1.0f, -1.0f};

bool isUntouched(const BMM_Color_fl& p) { return p.r == -1.0f && p.a == -1.0f; }
bool isWhite(const BMM_Color_fl& p) { return p.r == 1.0f && p.g == 1.0f && p.b == 1.0f && p.a == 1.0f; }
bool isBlack(const BMM_Color_fl& p) { return p.r == 0.0f && p.g == 0.0f && p.b == 0.0f && p.a == 0.0f; }

// A region's image as the core hands it over: colour (x, y, 0.5) and alpha 0.75 at every pixel,
// in the sequence's two built-in channels.
struct Region {
  // The end coordinates are exclusive. The image points into this object's own vectors, so a
  // Region must outlive the call that uses it, and a copy would still point at the original's
  // memory.
  Region(const KUtils::RenderChannelList& list, int x0, int y0, int x1, int y1) {
    const size_t pixels = static_cast<size_t>(x1 - x0) * (y1 - y0);
    rgb.resize(pixels);
    alpha.assign(pixels, KUtils::Color(0.75f, 0.75f, 0.75f));
    // Rows lie one after the other from the region's own corner. In a region from (2, 3) to (6,
    // 5), pixel (4, 3) is element 0 * 4 + 4 - 2 = 2.
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++)
        rgb[static_cast<size_t>(y - y0) * (x1 - x0) + x - x0] = KUtils::Color(x, y, 0.5f);
    for (int i = 0; i < list.count; i++) channels.push_back(list[i]);
    // There is one buffer entry per channel of the sequence, null where the region brings no data.
    // The list needs at least the two built-in channels, since entries 0 and 1 are filled without
    // a check.
    buffers.assign(channels.size(), nullptr);
    buffers[0] = rgb.data();
    buffers[1] = alpha.data();
    image.x0 = image.imageX0 = x0;
    image.y0 = image.imageY0 = y0;
    image.x1 = x1;
    image.y1 = y1;
    image.rowStride = x1 - x0;
    image.numChannels = static_cast<int>(channels.size());
    image.channels = channels.data();
    image.buffers = buffers.data();
  }
  std::vector<KUtils::Color> rgb, alpha;
  std::vector<KUtils::RenderChannel*> channels;
  std::vector<void*> buffers;
  KUtils::RegionImage image;
};

// An open sequence with a frame begun in the driver, and the callback bound to a 24 x 48 float
// bitmap that starts at `untouched`.
class DoneCbTest : public rendertest::RendererFixture {
protected:
  // The order counts: the option is set before the sequence opens, the frame is filled in before
  // the driver begins it, and the callback is bound before it gets the driver. A failed ASSERT
  // returns with begun still false, so TearDown does not call end.
  void begin(int fieldMask = 3, bool frameBufferOutput = false) {
    block(frameBufferBlockId)->SetValue(output_on, 0, frameBufferOutput ? 1 : 0);
    ASSERT_EQ(open(), 1);
    KUtils::FrameData& frame = frameRecord();
    frame.imageWidth = bitmap->Width();
    // A single field has half the rows: the image is 24 high while the bitmap stays at 48.
    frame.imageHeight = fieldMask == 3 ? bitmap->Height() : bitmap->Height() / 2;
    frame.bitmapWidth = bitmap->Width();
    frame.bitmapHeight = bitmap->Height();
    // Taken from the bitmap as it is now, so a test that wants G-buffer channels has to create
    // them before it calls begin.
    frame.gbufferChannelMask = static_cast<int>(bitmap->ChannelsPresent());
    frame.fieldMask = fieldMask;
    frame.firstPass = 1;
    ASSERT_EQ(getRenderDriver()->beginFrame(frame), 1);
    callback.bind(bitmap.get(), 0, fieldMask, &rendererLog());
    callback.init(getRenderDriver());
    begun = true;
  }
  // Ends the frame and the sequence; a new begin may follow with a fresh bitmap.
  void end() {
    // The callback finishes before the driver ends the frame and the sequence closes. The bitmap
    // is replaced last, because the callback was bound to the old one by a plain pointer.
    callback.done(0);
    getRenderDriver()->endFrame();
    close();
    begun = false;
    bitmap = rendertest::filledBitmap(24, 48, BMM_FLOAT_RGBA_32, untouched);
  }
  void TearDown() override {
    if (begun) end();
    RendererFixture::TearDown();
  }
  // The region and its buffers die when this returns, so the callback has to take the pixels
  // during the call and may not keep the image.
  void regionDone(int x0, int y0, int x1, int y1) {
    Region region(record().renderChannels.channels, x0, y0, x1, y1);
    callback.regionDone(&region.image, 0);
  }

  BitmapPtr bitmap = rendertest::filledBitmap(24, 48, BMM_FLOAT_RGBA_32, untouched);
  DoneCb& callback = doneCallback();
  bool begun = false;
};

TEST_F(DoneCbTest, CopiesAWholeFramesRegionWithAlphaAndMarksItDirty) {
  begin();
  EXPECT_FALSE(callback.isDirty());
  regionDone(2, 3, 6, 5);
  const BMM_Color_fl p = pixel(bitmap.get(), 4, 3);
  EXPECT_EQ(p.r, 4.0f);
  EXPECT_EQ(p.g, 3.0f);
  EXPECT_EQ(p.b, 0.5f);
  EXPECT_FLOAT_EQ(p.a, 0.75f);
  // Column 6 and row 5 are the exclusive ends of the region and must stay as they were.
  EXPECT_TRUE(isUntouched(pixel(bitmap.get(), 6, 3)));
  EXPECT_TRUE(isUntouched(pixel(bitmap.get(), 4, 5)));
  EXPECT_TRUE(callback.isDirty());
  const RECT dirty = callback.getDirtyRect();
  EXPECT_EQ(dirty.left, 2);
  EXPECT_EQ(dirty.top, 3);
  EXPECT_EQ(dirty.right, 6);
  EXPECT_EQ(dirty.bottom, 5);
  // The dirty rectangle grows to cover both regions: top goes from 3 to 1 and right from 6 to 12.
  regionDone(10, 1, 12, 2);
  EXPECT_EQ(callback.getDirtyRect().top, 1);
  EXPECT_EQ(callback.getDirtyRect().right, 12);
}

// A region without an alpha buffer leaves nothing of an earlier region's pixels in its own.
TEST_F(DoneCbTest, WritesBlackForARegionWithoutAlpha) {
  begin();
  regionDone(2, 3, 6, 5);
  Region region(record().renderChannels.channels, 2, 10, 6, 12);
  // The colour buffer is still present, yet the pixels must come out black in colour and alpha
  // alike.
  region.buffers[1] = nullptr;
  callback.regionDone(&region.image, 0);
  for (int x = 2; x < 6; x++) EXPECT_TRUE(isBlack(pixel(bitmap.get(), x, 10))) << x;
  // The black rows begin at 10, so a pixel of the first region keeps its colour.
  EXPECT_EQ(pixel(bitmap.get(), 4, 4).r, 4.0f);
}

TEST_F(DoneCbTest, PutsTheRowsOfAFieldOnEverySecondBitmapRow) {
  for (int mask : {1, 2}) {
    SCOPED_TRACE(mask);
    begin(mask);
    regionDone(2, 10, 6, 20);
    for (int row = 10; row < 20; row++) {
      // Field 1 takes the even bitmap rows and field 2 the odd ones: image row 10 goes to row 20
      // or 21, and image row 19 to row 38 or 39.
      const int written = mask == 1 ? 2 * row : 2 * row + 1;
      EXPECT_EQ(pixel(bitmap.get(), 3, written).g, static_cast<float>(row)) << written;
      // The neighbouring row belongs to the other field, and writing it would destroy that field's
      // image.
      EXPECT_TRUE(isUntouched(pixel(bitmap.get(), 3, mask == 1 ? written + 1 : written - 1)));
    }
    const RECT dirty = callback.getDirtyRect();
    EXPECT_EQ(dirty.top, mask == 1 ? 20 : 21);
    // The exclusive end is mapped like a row: 20 becomes 40 or 41, two past the last row written.
    EXPECT_EQ(dirty.bottom, mask == 1 ? 40 : 41);
    // Also brings a fresh bitmap, so the second field is not checked against rows that the first
    // one wrote.
    end();
  }
}

TEST_F(DoneCbTest, DropsWhatLiesOutsideTheBitmap) {
  begin();
  // Of this region of 10 by 4 pixels only the corner of 4 by 2 lies in the bitmap. The pixels kept
  // must still carry their own coordinates, so reading the source has to step by the full 10 even
  // though 4 are copied.
  regionDone(20, 46, 30, 50);
  EXPECT_EQ(pixel(bitmap.get(), 23, 47).r, 23.0f);
  EXPECT_EQ(pixel(bitmap.get(), 20, 46).g, 46.0f);
  end();
  begin(2);
  regionDone(0, 22, 4, 30);  // rows 45 and 47 exist, 49 and on do not
  EXPECT_EQ(pixel(bitmap.get(), 1, 47).g, 23.0f);
}

TEST_F(DoneCbTest, LeavesTheBitmapToTheWindowWhenTheFrameBufferTakesTheImage) {
  // With the renderer's own frame buffer on, the window gets the image through its own callback,
  // and regions, bucket marks and fills must all leave the host's bitmap alone.
  begin(3, true);
  EXPECT_FALSE(callback.writesBitmap());
  ASSERT_NE(callback.getVFBCallback(), nullptr);
  callback.start(0);
  EXPECT_EQ(static_cast<KUtils::DefaultKeloVFB*>(renderer->getVFB())->isShown(), 1);
  regionDone(0, 0, 8, 8);
  callback.markRegion(KUtils::SequenceRegion{0, 0, 8, 8, 8, 8, 0, 0}, nullptr);
  callback.fillRect(KUtils::Color(1, 1, 1), KUtils::Color(1, 1, 1), 0, 0, 8, 8);
  EXPECT_TRUE(isUntouched(pixel(bitmap.get(), 3, 3)));
  EXPECT_FALSE(callback.isDirty());
}

TEST_F(DoneCbTest, SavingTheHostsOutputKeepsTheBitmapWritten) {
  // The host's file is made from the bitmap, so the bitmap must be filled even though the frame
  // buffer window is on.
  host->SetRendSaveFile(TRUE);
  begin(3, true);
  EXPECT_TRUE(callback.writesBitmap());
  // The host is shared, so the switch goes back for the tests that follow.
  host->SetRendSaveFile(FALSE);
}

TEST_F(DoneCbTest, MarksStartingBuckets) {
  begin();
  // The bucket is 8 wide and 3 high. The horizontal ticks from the corners cover the whole of rows
  // 4 and 6 in white, and a black line runs inside them on row 5, from x = 5 to 10.
  callback.markRegion(KUtils::SequenceRegion{4, 4, 12, 7, 8, 3, 0, 0}, nullptr);
  for (int x = 4; x < 12; x++) {
    EXPECT_TRUE(isWhite(pixel(bitmap.get(), x, 4))) << x;
    EXPECT_TRUE(isWhite(pixel(bitmap.get(), x, 6))) << x;
  }
  for (int x = 5; x < 11; x++) EXPECT_TRUE(isBlack(pixel(bitmap.get(), x, 5))) << x;
  // Three rows high: the vertical ticks are one pixel long.
  EXPECT_TRUE(isUntouched(pixel(bitmap.get(), 4, 5)));
  EXPECT_TRUE(isUntouched(pixel(bitmap.get(), 11, 5)));
  EXPECT_EQ(callback.getDirtyRect().bottom, 7);

  // A bucket one pixel wide has no room for a horizontal tick. The vertical one is still drawn,
  // and the columns on both sides stay untouched.
  callback.markRegion(KUtils::SequenceRegion{16, 20, 17, 30, 1, 10, 0, 0}, nullptr);
  EXPECT_TRUE(isWhite(pixel(bitmap.get(), 16, 20)));
  EXPECT_TRUE(isUntouched(pixel(bitmap.get(), 17, 20))) << "no horizontal marker";
  EXPECT_TRUE(isUntouched(pixel(bitmap.get(), 15, 20)));
}

TEST_F(DoneCbTest, FillsRectanglesClampedToTheBitmap) {
  begin();
  // The part left of and above the bitmap is cut off, leaving columns 0 to 2 and rows 0 and 1. The
  // second colour supplies the alpha: (0, 0.5, 1) gives 0.5.
  callback.fillRect(KUtils::Color(0.25f, 0.5f, 1.0f), KUtils::Color(0.0f, 0.5f, 1.0f), -5, -5, 3, 2);
  const BMM_Color_fl p = pixel(bitmap.get(), 2, 1);
  EXPECT_EQ(p.r, 0.25f);
  EXPECT_EQ(p.b, 1.0f);
  EXPECT_FLOAT_EQ(p.a, 0.5f);
  EXPECT_TRUE(isUntouched(pixel(bitmap.get(), 3, 1)));
  EXPECT_TRUE(isUntouched(pixel(bitmap.get(), 2, 2)));
  // Unlike a region or a bucket mark, a fill does not add to the dirty rectangle.
  EXPECT_FALSE(callback.isDirty());
}

// Three fragments of a pixel, nearest first as the core lists them.
struct Fragments {
  Fragments() {
    // The farthest fragment sits in the middle of the list, so picking layers by position instead
    // of by depth would give the wrong ones.
    const float depths[] = {1.0f, 5.0f, 3.0f};
    for (int i = 0; i < 3; i++) {
      // A fragment's depth is a sum over its samples, so it is given multiplied by the weight of
      // 2; the layers must show 1, 5 or 3 again after the division.
      list[i].depth = 2.0f * depths[i];
      list[i].weight = 2.0f;
      list[i].renderId = i;
      list[i].objectIndex = i;
      if (i < 2) list[i].next = &list[i + 1];
    }
  }
  KUtils::ShadeFragment list[3];
};

TEST_F(DoneCbTest, KeepsTheFarthestFragmentsAsGBufferLayers) {
  // Comes before begin, which copies the bitmap's channels into the frame record.
  bitmap->CreateChannels(BMM_CHAN_Z | BMM_CHAN_NODE_RENDER_ID);
  begin();
  // Allows two layers a pixel, so one of the three fragments has to go. The limit is global and is
  // set back to 1 below.
  SetMaximumGBufferLayerDepth(2);
  KUtils::KeloImageData image;
  callback.start(0);
  callback.beginImage(&image);
  KUtils::RegionSink* sink = callback.newRegionSink(0);
  Fragments pixel0, pixel1;
  sink->addPixel(1, 1, pixel0.list);
  // The two farthest fragments are chosen first and this one is left out afterwards. Its place is
  // not given to the nearest fragment: pixel (2, 1) ends with one layer, the fragment with id 2.
  pixel1.list[1].objectIndex = -2;  // the farthest is not stored
  sink->addPixel(2, 1, pixel1.list);
  KUtils::ShadeFragment weightless;
  // A weight this small counts as none; dividing the sums by it would give useless values.
  weightless.weight = 1e-13f;
  sink->addPixel(3, 1, &weightless);
  // The sink goes back before the image ends, and the layers are read from the G-buffer after
  // endImage.
  callback.deleteRegionSink(sink);
  callback.endImage(0);
  SetMaximumGBufferLayerDepth(1);

  GBuffer* gbuffer = bitmap->Storage()->GetGBuffer();
  ASSERT_EQ(gbuffer->NumberLayers(1, 1), 2);
  EXPECT_FLOAT_EQ(gbuffer->GetLayer(1, 1, 0)->z, 5.0f);
  EXPECT_FLOAT_EQ(gbuffer->GetLayer(1, 1, 1)->z, 3.0f);
  ASSERT_EQ(gbuffer->NumberLayers(2, 1), 1);
  EXPECT_EQ(gbuffer->GetLayer(2, 1, 0)->rend_id, 2);
  EXPECT_EQ(gbuffer->NumberLayers(3, 1), 0) << "a fragment without weight gives none";
  // This is pixel (0, 0), which got no fragment; its depth is the very distant background value.
  EXPECT_FLOAT_EQ(*static_cast<float*>(gbuffer->GetChannel(GB_Z)), -1e30f);
}

TEST(GBufferLayerStore, SizesPayloadsByTheRequestedChannels) {
  EXPECT_EQ(GBufferLayerStore::payloadSizeOf(0), 0);
  // Depth takes 4 bytes, the material id 1 and the two texture coordinates 8, which makes 13.
  EXPECT_EQ(GBufferLayerStore::payloadSizeOf(BMM_CHAN_Z | BMM_CHAN_MTL_ID | BMM_CHAN_UV), 13);
  // The twelve channels add up as depth 4, material id 1, node id 2, texture coordinates 8, normal
  // 4, real pixel 4, coverage 1, render id 2, velocity 8, and colour, transparency and weight 3
  // each: 43 bytes.
  EXPECT_EQ(GBufferLayerStore::payloadSizeOf(BMM_CHAN_ALL & ~(BMM_CHAN_BG | BMM_CHAN_MASK)), 43);
}

TEST(GBufferLayerStore, WritesLayersOfAFieldToEverySecondRow) {
  GBuffer gbuffer(4, 4);
  gbuffer.CreateChannels(BMM_CHAN_Z | BMM_CHAN_COVERAGE | BMM_CHAN_NORMAL);
  GBufferLayerStore store;
  store.prepare(&gbuffer, gbuffer.ChannelsPresent(), 4, 4);
  KUtils::ShadeFragment fragment;
  fragment.depth = 6.0f;
  fragment.weight = 0.5f;
  fragment.renderId = 3;
  fragment.normal = KUtils::Vector(0.0f, 0.0f, -0.5f);
  store.addFragment(1, 1, fragment, LayerChannels());
  // Column 4 is one past the last of this store, so the fragment must be dropped and not land in a
  // neighbouring pixel.
  store.addFragment(4, 1, fragment, LayerChannels());
  EXPECT_EQ(store.countRecords(1, 1), 1);
  // Field 2 puts store row 1 on bitmap row 2 * 1 + 1 = 3. Bitmap row 1 belongs to store row 0,
  // which has no records.
  store.writeLayers(2);
  ASSERT_EQ(gbuffer.NumberLayers(1, 3), 1);
  const GBufData* layer = gbuffer.GetLayer(1, 3, 0);
  // The sum of 6 divided by the weight of 0.5 is 12. The same weight gives a coverage of 128, and
  // the normal's -0.5 becomes -1.
  EXPECT_FLOAT_EQ(layer->z, 12.0f);
  EXPECT_EQ(layer->coverage, 128);
  EXPECT_NEAR(DeCompressNormal(layer->normal).z, -1.0f, 1e-3f);
  EXPECT_EQ(gbuffer.NumberLayers(1, 1), 0);
  EXPECT_EQ(store.countRecords(1, 1), 0) << "written and dropped";
}

// Each requested channel comes back in the pixel's layer as the fragment gave it, divided by the
// fragment's weight where it sums over samples; a mask with gaps moves every later channel.
TEST(GBufferLayerStore, WritesEveryRequestedChannelIntoItsLayer) {
  GBufferChannels renderChannels;
  KUtils::RenderChannelList list;
  for (int i = 0; i < GBufferChannels::count; i++) list.append(renderChannels.get(i));
  KUtils::ChannelLayout layout;
  layout.init(list);
  // The fragment writes its channel values into this memory, so the vector has to live as long as
  // the fragment is used.
  std::vector<unsigned char> values(layout.getBlockSize());
  KUtils::ShadeFragment fragment;
  fragment.bind(&layout, values.data());
  LayerChannels channels;
  // The positions are looked up by channel id, so the test does not depend on the order in which
  // the channels were added.
  channels.nodeId = layout.findIndex(nodeIdChannelId);
  channels.materialId = layout.findIndex(materialIdChannelId);
  channels.materialColor = layout.findIndex(materialColorChannelId);
  channels.materialTransparency = layout.findIndex(materialTransparencyChannelId);
  channels.unclampedColor = layout.findIndex(unclampedColorChannelId);
  channels.velocity = layout.findIndex(velocityChannelId);
  channels.subPixelWeight = layout.findIndex(subPixelWeightChannelId);
  channels.uvCoords = layout.findIndex(uvCoordsChannelId);
  fragment.weight = 2.0f;
  fragment.depth = 9.0f;
  fragment.renderId = 11;
  fragment.normal = KUtils::Vector(0.0f, -2.0f, 0.0f);
  // Both ids are too large for the layer's fields and keep their low bits: 70001 becomes 4465 in
  // 16 bits and 300 becomes 44 in 8.
  const int nodeId = 70001, materialId = 300;
  fragment.writeByIndex(channels.nodeId, &nodeId);
  fragment.writeByIndex(channels.materialId, &materialId);
  // With a weight of 2, the colour (1, 0.5, 3) becomes (0.5, 0.25, 1.5) and is stored as 128, 64
  // and 255, the last one clamped. The subpixel weight is not divided: its 0.125 gives 32, the
  // same as a transparency of 0.25 after the division.
  const KUtils::Color materialColor(1.0f, 0.5f, 3.0f), transparency(0.25f, 0.0f, 1.0f), unclamped(4.0f, 0.5f, 2.0f),
      subPixelWeight(0.5f, 1.0f, 0.125f);
  fragment.writeByIndex(channels.materialColor, &materialColor);
  fragment.writeByIndex(channels.materialTransparency, &transparency);
  fragment.writeByIndex(channels.unclampedColor, &unclamped);
  fragment.writeByIndex(channels.subPixelWeight, &subPixelWeight);
  const float velocity[2] = {6.0f, -3.0f}, uv[2] = {1.0f, 0.5f};
  fragment.writeByIndex(channels.velocity, velocity);
  fragment.writeByIndex(channels.uvCoords, uv);

  const ULONG all = BMM_CHAN_Z | BMM_CHAN_NODE_ID | BMM_CHAN_MTL_ID | BMM_CHAN_COLOR | BMM_CHAN_TRANSP |
                    BMM_CHAN_REALPIX | BMM_CHAN_VELOC | BMM_CHAN_NODE_RENDER_ID | BMM_CHAN_COVERAGE |
                    BMM_CHAN_WEIGHT | BMM_CHAN_NORMAL | BMM_CHAN_UV;
  // The second mask leaves out depth, node id, colour and others, so the channels kept lie at
  // other offsets in the payload. Checks without a condition are for channels that both masks
  // hold.
  for (ULONG mask : {all, ULONG(BMM_CHAN_MTL_ID | BMM_CHAN_TRANSP | BMM_CHAN_VELOC | BMM_CHAN_WEIGHT | BMM_CHAN_UV)}) {
    GBuffer gbuffer(3, 2);
    gbuffer.CreateChannels(mask);
    ASSERT_EQ(gbuffer.ChannelsPresent() & mask, mask);
    GBufferLayerStore store;
    store.prepare(&gbuffer, mask, 3, 2);
    GBufferLayerStore::RecordRun run;
    store.addFragment(2, 1, fragment, channels, &run);
    // Mask 3 is the whole frame, so the layer stays on row 1.
    store.writeLayers(3);
    ASSERT_EQ(gbuffer.NumberLayers(2, 1), 1) << "mask " << mask;
    const GBufData& layer = *gbuffer.GetLayer(2, 1, 0);
    auto expectBytes = [](const Color24& c, int r, int g, int b) {
      EXPECT_EQ(c.r, r);
      EXPECT_EQ(c.g, g);
      EXPECT_EQ(c.b, b);
    };
    if (mask & BMM_CHAN_Z) {
      EXPECT_EQ(layer.z, 4.5f);
    }
    if (mask & BMM_CHAN_NODE_ID) {
      EXPECT_EQ(layer.node_id, 70001 & 0xFFFF);
    }
    EXPECT_EQ(layer.mtl_id, 300 & 0xFF);
    if (mask & BMM_CHAN_COLOR) {
      expectBytes(layer.color, 128, 64, 255);
    }
    expectBytes(layer.transp, 32, 0, 128);
    if (mask & BMM_CHAN_REALPIX) {
      // The real pixel keeps the value 2, above 1, where the byte colours clamp. The expected
      // value goes through the same packing, because packing loses precision.
      EXPECT_EQ(layer.realpix, MakeRealPixel(2.0f, 0.25f, 1.0f));
    }
    EXPECT_EQ(layer.vel.x, 3.0f);
    EXPECT_EQ(layer.vel.y, -1.5f);
    if (mask & BMM_CHAN_NODE_RENDER_ID) {
      EXPECT_EQ(layer.rend_id, 11);
    }
    if (mask & BMM_CHAN_COVERAGE) {
      // A weight of 2 is more than full coverage and has to stop at the largest byte value.
      EXPECT_EQ(layer.coverage, 255);
    }
    expectBytes(layer.weight, 128, 255, 32);
    if (mask & BMM_CHAN_NORMAL) {
      const Point3 n = DeCompressNormal(layer.normal);
      EXPECT_NEAR(n.y, -1.0f, 1e-3f);
    }
    EXPECT_EQ(layer.uv.x, 0.5f);
    EXPECT_EQ(layer.uv.y, 0.25f);
  }
}

// Gives -1 unless the pixel has exactly one record, so a lost record and a doubled one both differ
// from the depths of 0 and up that the tests expect. Depth lies first in the payload and is copied
// bytewise, as a payload of odd size need not be aligned.
float firstDepth(const GBufferLayerStore& store, int x, int y) {
  float z = -1.0f;
  if (store.countRecords(x, y) == 1) std::memcpy(&z, store.getPayload(x, y, 0), sizeof z);
  return z;
}

// The second image is larger than the first and lies in the memory the first one left, where the
// threads' last runs of the first image point. Each image fills more than one record block, so
// that threads claim while another moves on to the next block; thread 0 adds one record at a
// time.
TEST(GBufferLayerStore, KeepsTheRecordsOfEveryThreadOverImagesThatReuseItsMemory) {
  constexpr int width = 640, height = 480, threads = 4;
  GBufferLayerStore store;
  // Declared outside the loop over the masks on purpose: the second image starts with runs that
  // still point into the first image's memory.
  std::vector<GBufferLayerStore::RecordRun> runs(threads);
  for (ULONG mask : {ULONG(BMM_CHAN_Z), ULONG(BMM_CHAN_Z | BMM_CHAN_NODE_RENDER_ID)}) {
    store.prepare(nullptr, mask, width, height);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++)
      workers.emplace_back([&, t] {
        KUtils::ShadeFragment fragment;
        fragment.weight = 1.0f;
        fragment.renderId = 0;
        // The threads take rows in turn, thread 1 for example 1, 5, 9 and so on, so no two of them
        // add to the same pixel while they all claim records from the same store.
        for (int y = t; y < height; y += threads)
          for (int x = 0; x < width; x++) {
            // The value names the pixel. The largest, 307199, is still exact in a float, so the
            // comparison can be for equality.
            fragment.depth = static_cast<float>(y * width + x);
            store.addFragment(x, y, fragment, LayerChannels(), t == 0 ? nullptr : &runs[t]);
          }
      });
    // The records are read after every worker has ended, so reading needs no protection against
    // the threads that add.
    for (std::thread& worker : workers) worker.join();
    int wrong = 0;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++)
        wrong += firstDepth(store, x, y) != static_cast<float>(y * width + x);
    EXPECT_EQ(wrong, 0) << "mask " << mask;
  }
}

// The lists are emptied in row ranges on the workers; the second image's rows end elsewhere than
// the first's, whose records every list head still points at.
TEST(GBufferLayerStore, EmptiesEveryListOnTheWorkers) {
  // Declared before the store, so it is destroyed after it.
  WinThreadManager threads;
  GBufferLayerStore store;
  KUtils::ShadeFragment fragment;
  fragment.weight = 1.0f;
  fragment.renderId = 0;
  store.prepare(nullptr, BMM_CHAN_Z, 350, 420, &threads);
  GBufferLayerStore::RecordRun run;
  for (int y = 0; y < 420; y++)
    for (int x = 0; x < 350; x++) store.addFragment(x, y, fragment, LayerChannels(), &run);
  // Emptying must reach every row although the row ranges have changed from 420 rows to 410. A
  // range left out would still list records of the first image, and the sum would not be 0.
  store.prepare(nullptr, BMM_CHAN_Z, 300, 410, &threads);
  int listed = 0;
  for (int y = 0; y < 410; y++)
    for (int x = 0; x < 300; x++) listed += store.countRecords(x, y);
  EXPECT_EQ(listed, 0);
}

TEST(GBufferLayerStore, DropsRunsTakenForThePreviousImage) {
  GBufferLayerStore store;
  GBufferLayerStore::RecordRun earlier, current;
  KUtils::ShadeFragment fragment;
  fragment.weight = 1.0f;
  fragment.renderId = 0;
  store.prepare(nullptr, BMM_CHAN_Z, 8, 8);
  // Leaves this run with a place in the first image's memory, which the second prepare hands out
  // again.
  store.addFragment(0, 0, fragment, LayerChannels(), &earlier);
  store.prepare(nullptr, BMM_CHAN_Z, 8, 8);
  for (int x = 0; x < 8; x++) {
    fragment.depth = static_cast<float>(x + 1);
    store.addFragment(x, 1, fragment, LayerChannels(), &current);
  }
  fragment.depth = 9.0f;
  // If the store went on using the old run, this record could overwrite one of those that the
  // current run just placed. The depths 1 to 8 in row 1 show that it did not, and the 9 shows that
  // the fragment itself was kept.
  store.addFragment(0, 0, fragment, LayerChannels(), &earlier);
  for (int x = 0; x < 8; x++) EXPECT_EQ(firstDepth(store, x, 1), static_cast<float>(x + 1)) << x;
  EXPECT_EQ(firstDepth(store, 0, 0), 9.0f);
}

class LayerBlocks : public ::testing::Test {
protected:
  void SetUp() override {
    source.prepare(nullptr, BMM_CHAN_Z | BMM_CHAN_NODE_RENDER_ID, 8, 8);
    target.prepare(nullptr, BMM_CHAN_Z | BMM_CHAN_NODE_RENDER_ID, 8, 8);
    KUtils::ShadeFragment fragment;
    fragment.weight = 1.0f;
    for (int i = 0; i < 3; i++) {
      fragment.depth = static_cast<float>(i + 1);
      fragment.renderId = i;
      // Fragments 0 and 2 go to column 2 and fragment 1 to column 3, so the two pixels have
      // different numbers of records and a mix-up of the counts shows.
      source.addFragment(2 + i % 2, 3, fragment, LayerChannels());
    }
    // The caller supplies the memory, so its size has to be asked for with the same rectangle
    // before saving.
    block.resize(source.blockSize(2, 3, 4, 4));
    source.saveBlock(2, 3, 4, 4, block.data());
  }
  // Overwrites one word of the saved block. The header is five words: left, top, right and bottom
  // at bytes 0, 4, 8 and 12, then the payload size at 16. The counts of the pixels start at 20.
  void setInt(size_t offset, int32_t value) { std::memcpy(block.data() + offset, &value, 4); }

  GBufferLayerStore source, target;
  std::vector<unsigned char> block;
};

TEST_F(LayerBlocks, CarryTheRecordsOfARectangle) {
  // A header of 20 bytes, two counts of 4 and three records of 6, that is 4 for depth and 2 for
  // the render id, make 46.
  ASSERT_EQ(block.size(), 20u + 2 * 4 + 3 * 6);
  // The result is the number of bytes used, and 0 stands for a refused block.
  EXPECT_EQ(target.loadBlock(block.data(), block.size()), block.size());
  ASSERT_EQ(target.countRecords(2, 3), 2);
  ASSERT_EQ(target.countRecords(3, 3), 1);
  for (int i = 0; i < 2; i++)
    EXPECT_EQ(std::memcmp(target.getPayload(2, 3, i), source.getPayload(2, 3, i), 6), 0);
  target.loadBlock(block.data(), block.size());
  EXPECT_EQ(target.countRecords(2, 3), 2) << "a pixel with records takes no more";
}

TEST_F(LayerBlocks, AreBoundedByTheirRectangleAndCountsBeforeTheyAreRead) {
  struct Case {
    const char* what;
    size_t offset;
    int32_t value;
    size_t size;
  };
  const size_t whole = block.size();
  // In the first two cases the value written is the one already there, so only the size is wrong:
  // 19 is one byte short of the header, and whole - 1 cuts the last record.
  const Case cases[] = {
      {"short header", 0, 2, 19},
      {"cut records", 0, 2, whole - 1},
      {"other payload", 16, 7, whole},
      {"inverted rectangle", 8, 1, whole},
      {"rectangle beyond the bytes", 12, 0x7fffffff, whole},
      {"count beyond the bytes", 20, 0x7fffffff, whole},
      {"negative count", 20, -1, whole},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> saved = block;
    // The huge bottom row makes two columns by more than two thousand million rows, more than a
    // 32-bit int can hold, so the bound has to be worked out in a wider type.
    setInt(c.offset, c.value);
    EXPECT_EQ(target.loadBlock(block.data(), c.size), 0u) << c.what;
    // A refused block must leave the store as it was, without part of its records, since the
    // target is used again for the next case.
    EXPECT_EQ(target.countRecords(2, 3), 0) << c.what;
    block = saved;
  }
  EXPECT_EQ(target.loadBlock(nullptr, 100), 0u);
}

// Without G-buffer channels a record has no payload; its count is still bounded by the bytes.
TEST(LayerBlocksWithoutPayload, RefuseCountsBeyondTheBytes) {
  GBufferLayerStore store;
  store.prepare(nullptr, 0, 8, 8);
  // The rectangle has two pixels, the payload size is 0 and both counts are -1. The length is
  // exactly the 28 bytes that header and counts need, so nothing but the counts can be the reason
  // to refuse.
  const int32_t words[] = {0, 0, 2, 1, 0, -1, -1};
  std::vector<unsigned char> block(sizeof words);
  std::memcpy(block.data(), words, sizeof words);
  EXPECT_EQ(store.loadBlock(block.data(), block.size()), 0u);
}

TEST_F(LayerBlocks, SkipPixelsOutsideTheStore) {
  // Moves the rectangle to columns 7 and 8 of a store 8 wide. It still has two pixels, so the
  // counts and records keep their places in the block.
  setInt(0, 7);
  setInt(8, 9);
  // The record of the pixel outside is stepped over and still counts as used; otherwise a reader
  // going on behind this block would start at the wrong byte.
  EXPECT_EQ(target.loadBlock(block.data(), block.size()), block.size());
  EXPECT_EQ(target.countRecords(7, 3), 2);
  EXPECT_EQ(target.countRecords(8, 3), 0);
}

}  // namespace
