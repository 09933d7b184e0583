// The bitmap filter map as the host meets it: bilinear reads in texel space with wrapping and
// flips, the mapping channel, loading its bitmap, and its scene chunks.
#include "materials/kelobmpfilter.h"

#include "host/bitarray.h"
#include "host/iload.h"
#include "host/isave.h"
#include "host/paramblock.h"
#include "host/pbbitmap.h"
#include "host/remapdir.h"
#include "host/tests/testshadecontext.h"
#include "materials/tests/kelomtltesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace {

using Ptr = std::unique_ptr<KeloBmpFilter, kelomtltest::DeleteTarget>;

// Texture coordinates per mapping channel.
class ChannelContext : public TestShadeContext {
public:
  // Looking up a channel the test has not filled inserts a value-initialized point, so a map that
  // asks for the wrong channel reads at that point and not at the coordinates the test set.
  std::map<int, Point3> channels;
  Point3 UVW(int channel) override { return channels[channel]; }
};

// Texel (x, y) of the test bitmaps: red x, green y, blue 1, alpha 0.5 + x.
AColor texelValue(int x, int y) { return AColor(float(x), float(y), 1.0f, 0.5f + float(x)); }

// A float bitmap of the given size holding texelValue, as the value of the map's bitmap parameter.
PBBitmap *gridValue(int width, int height) {
  // The name only labels the bitmap. The pixels are put in by hand below and no file of this name
  // is written.
  BitmapInfo bi("grid.exr");
  bi.SetWidth(width);
  bi.SetHeight(height);
  // Float channels keep texel values above 1, such as a red of 3 or an alpha of 3.5, exactly and
  // without clamping.
  bi.SetType(BMM_FLOAT_RGBA_32);
  auto *value = new PBBitmap(bi);
  // With the bitmap already attached to the value, the map can read it after Update alone, without
  // LoadMapFiles.
  value->bm = TheManager->Create(&bi);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const AColor c = texelValue(x, y);
      BMM_Color_fl p{c.r, c.g, c.b, c.a};
      value->bm->PutPixels(x, y, 1, &p);
    }
  return value;
}

// The parameter is set before Update, because Update is the step that takes it over for reading. A
// null value gives a map without a bitmap.
Ptr mapWith(PBBitmap *value) {
  Ptr map(new KeloBmpFilter());
  map->GetParamBlock(0)->SetValue(KeloBmpFilter::bitmap, 0, value);
  Interval valid = FOREVER;
  map->Update(0, valid);
  return map;
}

// The default channel 1 is also the parameter's default, so maps whose channel was left alone read
// exactly (u, v).
AColor readAt(KeloBmpFilter &map, float u, float v, int channel = 1) {
  ChannelContext sc;
  sc.channels[channel] = Point3(u, v, 0.0f);
  return map.EvalColor(sc);
}

void expectColor(const AColor &got, const AColor &want) {
  EXPECT_FLOAT_EQ(got.r, want.r);
  EXPECT_FLOAT_EQ(got.g, want.g);
  EXPECT_FLOAT_EQ(got.b, want.b);
  EXPECT_FLOAT_EQ(got.a, want.a);
}

TEST(KeloBmpFilter, DescribesTheClassWithItsParameters) {
  ClassDesc2 *desc = GetKeloBmpFilterDesc();
  EXPECT_EQ(desc->ClassID(), Class_ID(0x37d77cee, 0x78261c3a));
  EXPECT_EQ(desc->SuperClassID(), TEXMAP_CLASS_ID);
  EXPECT_STREQ(desc->InternalName(), "KeloBmpFilter");
  // The description hands out a plain pointer to a new map, so the test takes it into a Ptr at
  // once and releases it through the same deleter as the others.
  Ptr map(static_cast<KeloBmpFilter *>(desc->Create(FALSE)));
  IParamBlock2 *block = map->GetParamBlock(0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->GetDesc()->ID, 0);
  EXPECT_STREQ(block->GetDesc()->int_name, "params");
  EXPECT_EQ(block->GetDesc()->dlg_template, 9);
  EXPECT_FLOAT_EQ(block->GetFloat(KeloBmpFilter::u_offset), -0.5f);
  EXPECT_FLOAT_EQ(block->GetFloat(KeloBmpFilter::v_offset), -0.5f);
  EXPECT_EQ(block->GetInt(KeloBmpFilter::channel), 1);
  EXPECT_EQ(block->GetReferenceTarget(KeloBmpFilter::bitmap), nullptr);
  EXPECT_EQ(map->GetInterface(I_SUBMAP), static_cast<void *>(static_cast<ISubMap *>(map->GetInterface(I_SUBMAP))));
  EXPECT_EQ(map->GetInterface(0x66b073eaul), map.get());
  EXPECT_EQ(map->GetInterface(0x2f96f73ul), map.get());
  EXPECT_EQ(map->GetTextureTiling(), U_WRAP | V_WRAP);
}

TEST(KeloBmpFilter, ReadsTexelCentresExactlyAndBlendsBetween) {
  Ptr map = mapWith(gridValue(4, 4));
  // With the default offsets of -0.5 a coordinate u becomes x = u * width - 0.5. Here 0.625 * 4 -
  // 0.5 = 2 and 0.125 * 4 - 0.5 = 0, so the read falls on texel (2, 0) with no blending.
  expectColor(readAt(*map, 0.625f, 0.125f), texelValue(2, 0));
  // Halfway between the last and the first texel in both directions.
  const AColor corner = readAt(*map, 0.0f, 0.0f);
  // Both positions are 0 * 4 - 0.5 = -0.5, between texel -1, which wraps to 3, and texel 0. The
  // four corners get equal weights: red and green are 1.5 and alpha is 2.
  AColor want = (texelValue(3, 3) + texelValue(0, 3) + texelValue(3, 0) + texelValue(0, 0)) * 0.25f;
  expectColor(corner, want);
  // A quarter of the way from texel (1, 2) to texel (2, 2).
  want = texelValue(1, 2) * 0.75f + texelValue(2, 2) * 0.25f;
  // x = 1.75 - 0.5 = 1.25 and y = 2.5 - 0.5 = 2, so red is 1.25 and only the columns blend.
  expectColor(readAt(*map, (1.5f + 0.25f) / 4.0f, 2.5f / 4.0f), want);
}

TEST(KeloBmpFilter, WrapsAndFlipsColumns) {
  Ptr map = mapWith(gridValue(3, 1));
  IParamBlock2 *block = map->GetParamBlock(0);
  // With zero offsets texel i starts at x = i: the read at x = -1 and 3 lands on one texel.
  block->SetValue(KeloBmpFilter::u_offset, 0, 0.0f);
  block->SetValue(KeloBmpFilter::v_offset, 0, 0.0f);
  Interval valid = FOREVER;
  // The offsets changed after mapWith had already updated the map, so another Update has to come
  // before the reads.
  map->Update(0, valid);
  // -1/3 * 3 gives x = -1, which must wrap to column 2. A plain remainder would stay negative
  // here. Below, 1 * 3 gives x = 3, which wraps to column 0.
  expectColor(readAt(*map, -1.0f / 3.0f, 0.0f), texelValue(2, 0));
  expectColor(readAt(*map, 1.0f, 0.0f), texelValue(0, 0));

  Ptr flipped = mapWith(gridValue(4, 2));
  flipped->GetParamBlock(0)->SetValue(KeloBmpFilter::u_flip, 0, 1);
  flipped->GetParamBlock(0)->SetValue(KeloBmpFilter::v_flip, 0, 1);
  flipped->Update(0, valid);
  // Unflipped this is x = 0.125 * 4 - 0.5 = 0 and y = 0.25 * 2 - 0.5 = 0. The flips turn column 0
  // into 3 and row 0 into 1.
  expectColor(readAt(*flipped, 0.125f, 0.25f), texelValue(3, 1));
}

TEST(KeloBmpFilter, HugeOrNonFiniteCoordinatesStayInRange) {
  Ptr map = mapWith(gridValue(4, 4));
  const float inf = std::numeric_limits<float>::infinity();
  // An infinite or NaN coordinate has no texel, so the result is the same transparent black as
  // without a bitmap.
  expectColor(readAt(*map, inf, 0.5f), AColor(0.0f, 0.0f, 0.0f, 0.0f));
  expectColor(readAt(*map, std::nanf(""), 0.5f), AColor(0.0f, 0.0f, 0.0f, 0.0f));
  // 3e30 is finite but far beyond any integer type's range, so the position has to be wrapped
  // before it becomes an index. Blue is 1 in every texel, so a blue of exactly 1 shows that the
  // read used texels of the bitmap with weights adding up to 1.
  const AColor far = readAt(*map, 3e30f, -3e30f);
  EXPECT_TRUE(std::isfinite(far.r) && far.b == 1.0f);
}

TEST(KeloBmpFilter, ReadsAndReportsItsMappingChannel) {
  Ptr map = mapWith(gridValue(4, 4));
  map->GetParamBlock(0)->SetValue(KeloBmpFilter::channel, 0, 2);
  Interval valid = FOREVER;
  map->Update(0, valid);
  ChannelContext sc;
  // Channel 1 would lead to texel (0, 0), while channel 2 gives 0.875 * 4 - 0.5 = 3 and 0.625 * 4
  // - 0.5 = 2. A mix-up of the channels therefore changes the colour.
  sc.channels[1] = Point3(0.125f, 0.125f, 0.0f);
  sc.channels[2] = Point3(0.875f, 0.625f, 0.0f);
  expectColor(map->EvalColor(sc), texelValue(3, 2));
  BitArray mapreq(100), bumpreq(100);
  // The map must set just the bit of its own channel, here 2, and leave the bump requirements
  // untouched.
  map->MappingsRequired(0, mapreq, bumpreq);
  EXPECT_EQ(mapreq.NumberSet(), 1);
  EXPECT_TRUE(mapreq[2]);
  EXPECT_EQ(bumpreq.NumberSet(), 0);
}

TEST(KeloBmpFilter, WithoutABitmapReadsTransparentBlack) {
  Ptr empty = mapWith(nullptr);
  expectColor(readAt(*empty, 0.5f, 0.5f), AColor(0.0f, 0.0f, 0.0f, 0.0f));
  // Having no bitmap to load is not a failure: the result is 0.
  EXPECT_EQ(empty->LoadMapFiles(0), 0);

  Ptr missing = mapWith(new PBBitmap(BitmapInfo("no such folder/missing.png")));
  // Silent mode belongs to the shared manager, so it is put into a known state first. The check
  // below shows that a failed load restores it as well.
  TheManager->SetSilentMode(FALSE);
  EXPECT_EQ(missing->LoadMapFiles(0), BMMRES_FILENOTFOUND);
  EXPECT_FALSE(TheManager->SilentMode());
  expectColor(readAt(*missing, 0.5f, 0.5f), AColor(0.0f, 0.0f, 0.0f, 0.0f));
}

// Records the silent mode that the manager had while a bitmap was being loaded.
TEST(KeloBmpFilter, LoadMapFilesLoadsSilentlyAndKeepsTheModeBefore) {
  BitmapInfo bi("bmpfilter_test.png");
  bi.SetWidth(2);
  bi.SetHeight(1);
  bi.SetType(BMM_TRUE_64);
  Bitmap *written = TheManager->Create(&bi);
  // One opaque red and one opaque blue texel: channels of 0 and 1 survive the trip through 16-bit
  // integers unchanged.
  BMM_Color_fl pixels[2] = {{1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}};
  written->PutPixels(0, 0, 2, pixels);
  ASSERT_EQ(written->OpenOutput(&bi), BMMRES_SUCCESS);
  ASSERT_EQ(written->Write(&bi), BMMRES_SUCCESS);
  written->DeleteThis();

  // This value has a file name and no bitmap yet. The test keeps the pointer to see what the load
  // stores in it.
  auto *value = new PBBitmap(BitmapInfo("bmpfilter_test.png"));
  Ptr map = mapWith(value);
  // Both earlier modes are tried, since a load that simply switched silent mode off at its end
  // would pass with FALSE alone.
  for (BOOL before : {FALSE, TRUE}) {
    TheManager->SetSilentMode(before);
    EXPECT_EQ(map->LoadMapFiles(3 * GetTicksPerFrame()), BMMRES_SUCCESS);
    EXPECT_EQ(TheManager->SilentMode(), before);
  }
  ASSERT_NE(value->bm, nullptr);
  // The load time of 3 * GetTicksPerFrame() is turned into a frame number and left in the value's
  // bitmap info.
  EXPECT_EQ(value->bi.CurrentFrame(), 3);
  expectColor(readAt(*map, 0.25f, 0.5f), AColor(1.0f, 0.0f, 0.0f, 1.0f));
  expectColor(readAt(*map, 0.75f, 0.5f), AColor(0.0f, 0.0f, 1.0f, 1.0f));
  // The context has no coordinates set, so the read is at u = 0, x = 0 * 2 - 0.5 = -0.5, halfway
  // between the wrapped blue texel and the red one. Mono is the mean of the three colour channels
  // (0.5, 0, 0.5).
  EXPECT_FLOAT_EQ(map->EvalMono(*std::make_unique<ChannelContext>()), (0.5f + 0.0f + 0.5f) / 3.0f);

  // RenderBegin forgets the value until the next load.
  EXPECT_EQ(map->RenderBegin(0, 0), 1);
  expectColor(readAt(*map, 0.25f, 0.5f), AColor(0.0f, 0.0f, 0.0f, 0.0f));
  EXPECT_EQ(map->LoadMapFiles(0), BMMRES_SUCCESS);
  expectColor(readAt(*map, 0.25f, 0.5f), AColor(1.0f, 0.0f, 0.0f, 1.0f));
  // ... or an update outside the cached interval.
  map->RenderBegin(0, 0);
  // The channel is already 1, so the reading stays the same. The write is there to end the cached
  // interval, which makes the next Update fetch the bitmap value again.
  map->GetParamBlock(0)->SetValue(KeloBmpFilter::channel, 0, 1);
  Interval valid = FOREVER;
  map->Update(0, valid);
  expectColor(readAt(*map, 0.75f, 0.5f), AColor(0.0f, 0.0f, 1.0f, 1.0f));
  std::remove("bmpfilter_test.png");
}

TEST(KeloBmpFilter, SavesItsNameInChunk0x10AndStopsLoadingAtTheFirstError) {
  Ptr map(new KeloBmpFilter());
  map->SetName("checker");
  ISave isave;
  ASSERT_EQ(map->Save(&isave), IO_OK);
  std::vector<uint8_t> bytes = isave.bytes();
  {
    // This reader is used up by opening the first chunk, so the real load below starts with a new
    // one on the same bytes.
    ILoad iload(bytes.data(), bytes.size());
    ASSERT_EQ(iload.OpenChunk(), IO_OK);
    EXPECT_EQ(iload.CurChunkID(), 0x10);
  }
  ILoad iload(bytes.data(), bytes.size());
  Ptr loaded(new KeloBmpFilter());
  EXPECT_EQ(loaded->Load(&iload), IO_OK);
  EXPECT_STREQ(loaded->GetName(), "checker");

  // Whatever byte the output stops at, the failure has to reach the caller. An error dropped by
  // any one of the writes would show as IO_OK at some capacity.
  for (std::size_t capacity = 0; capacity < bytes.size(); ++capacity) {
    ISave small(capacity);
    EXPECT_EQ(map->Save(&small), IO_ERROR) << capacity;
  }
  // A base chunk whose name is cut short fails the load.
  ISave cut;
  cut.BeginChunk(0x10);
  // The chunk announces a length of 100 and then ends without a single character.
  writeI32(&cut, 100);
  cut.EndChunk();
  ILoad broken(cut.bytes().data(), cut.bytes().size());
  EXPECT_NE(Ptr(new KeloBmpFilter())->Load(&broken), IO_OK);
}

TEST(KeloBmpFilter, CloneCopiesNameAndParameters) {
  Ptr map(new KeloBmpFilter());
  map->SetName("tiles");
  map->GetParamBlock(0)->SetValue(KeloBmpFilter::u_offset, 0, 0.25f);
  RemapDir remap;
  Ptr copy(static_cast<KeloBmpFilter *>(map->Clone(remap)));
  EXPECT_STREQ(copy->GetName(), "tiles");
  // The copy needs a parameter block of its own, otherwise changing one map would change the
  // other.
  ASSERT_NE(copy->GetParamBlock(0), map->GetParamBlock(0));
  EXPECT_FLOAT_EQ(copy->GetParamBlock(0)->GetFloat(KeloBmpFilter::u_offset), 0.25f);
  copy->Reset();
  // 0.25 differs from the default of -0.5, so the check before Reset proves copying and this one
  // proves that Reset restores the default.
  EXPECT_FLOAT_EQ(copy->GetParamBlock(0)->GetFloat(KeloBmpFilter::u_offset), -0.5f);
}

}  // namespace
