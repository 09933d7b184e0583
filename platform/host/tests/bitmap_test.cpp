// Bitmaps: storage by type, PNG and EXR files checked with libpng and OpenEXR themselves,
// malformed files, failed writes, and the G-buffer.
#include "host/bitmap.h"
#include "host/color.h"
#include "host/hosthooks.h"
#include "testing/tempfolder.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfRgbaFile.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Bitmaps are released through DeleteThis rather than delete. unique_ptr skips its deleter for
// null, so the result of a failed Create or Load can be wrapped without a check.
struct BitmapDeleter {
  void operator()(Bitmap *b) const { b->DeleteThis(); }
};
using BitmapPtr = std::unique_ptr<Bitmap, BitmapDeleter>;

// A fresh folder of the run's scratch space, which is removed when the run ends.
fs::path freshDir(const char *name) {
  // One scratch folder is made on the first call and shared by the tests of the process; each
  // caller gets its own subfolder by name.
  static TempFolder scratch("kelo-host-bitmap");
  auto dir = fs::path(scratch.path()) / name;
  // Emptying first means a repeated name starts without old files, but it also wipes what an
  // earlier caller put there, so tests use distinct names.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Returns null when the manager refuses the size or type, so callers that dereference the result
// directly must pass values it accepts.
BitmapPtr create(int width, int height, int type, float aspect = 1.0f) {
  BitmapInfo bi;
  bi.SetWidth(width);
  bi.SetHeight(height);
  bi.SetType(type);
  bi.SetAspect(aspect);
  return BitmapPtr(TheManager->Create(&bi));
}

// Runs the whole output sequence of open, write and close, and returns the first failure of
// opening or writing; the result of Close is dropped. The output is closed even after a failed
// write. The type is the one asked of the file and may differ from the bitmap's storage, as when a
// BMM_TRUE_64 bitmap is saved as a BMM_FLOAT_RGBA_16 EXR.
BMMRES save(Bitmap &bm, const std::string &name, int type) {
  BitmapInfo bi(name.c_str());
  bi.SetType(type);
  BMMRES opened = bm.OpenOutput(&bi);
  if (opened != BMMRES_SUCCESS) return opened;
  BMMRES written = bm.Write(&bi, BMM_SINGLEFRAME);
  bm.Close(&bi);
  return written;
}

// Returns null on failure, with the reason in status. Load is handed a local BitmapInfo, which is
// copied out afterwards so that a test can check the size, type and aspect found in the file.
BitmapPtr load(const std::string &name, BMMRES &status, BitmapInfo *info = nullptr) {
  BitmapInfo bi(name.c_str());
  BitmapPtr bm(TheManager->Load(&bi, &status));
  if (info != nullptr) *info = bi;
  return bm;
}

// A PNG as libpng reads it without transformations.
struct PngImage {
  // The zero sizes mark an image that could not be read. The rows hold the file's own bytes, so
  // 16-bit samples have their high byte first.
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0;
  std::vector<std::vector<png_byte>> rows;
};

// libpng reports errors by longjmp back to the setjmp here. Keeping both in a function without C++
// objects of its own means the jump skips no destructors; the caller's vectors stay outside the
// jumped-over code.
bool readIdentity(FILE *file, png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  return true;
}

// A missing or unreadable file gives an image of width 0, so the caller's size assertions stop the
// test before it indexes any row.
PngImage readWithLibpng(const std::string &name) {
  PngImage image;
  FILE *file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return image;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (readIdentity(file, png, info)) {
    image.width = png_get_image_width(png, info);
    image.height = png_get_image_height(png, info);
    image.depth = png_get_bit_depth(png, info);
    image.colorType = png_get_color_type(png, info);
    png_bytepp rows = png_get_rows(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    // The rows belong to libpng and go away with the read struct below, so their bytes are copied.
    // A row of 5 RGBA pixels has 20 bytes at 8 bits per channel and 40 at 16.
    for (png_uint_32 y = 0; y < image.height; ++y) image.rows.emplace_back(rows[y], rows[y] + rowBytes);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return image;
}

// Deterministic 16-bit pixels; for 8-bit storage only values that 8 bits hold (multiples of 257).
std::vector<BMM_Color_64> testPixels(int count, bool eightBit) {
  // The fixed seed makes a failure repeatable. The distributions may map the generator's output
  // differently in another standard library, so tests compare with the returned pixels and not
  // with literal numbers.
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> any(0, 65535), byte(0, 255);
  std::vector<BMM_Color_64> pixels(static_cast<size_t>(count));
  for (BMM_Color_64 &p : pixels)
    for (WORD *c : {&p.r, &p.g, &p.b, &p.a}) *c = static_cast<WORD>(eightBit ? byte(rng) * 257 : any(rng));
  // Makes sure both ends of the range occur. 65535 is 255 * 257, so this pixel suits 8-bit storage
  // too. The count must be at least 1.
  pixels[0] = {0, 65535, 0, 65535};
  return pixels;
}

// Checks the written file twice: first with libpng alone, then through the host's own Load. A
// writer and a reader that agreed on the same mistake would pass the second check but not the
// first.
TEST(BitmapFiles, PngKeepsEveryPixelAtItsDepth) {
  const fs::path dir = freshDir("png");
  struct Case {
    int type;
    int depth;
  } cases[] = {{BMM_TRUE_32, 8}, {BMM_TRUE_64, 16}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.depth);
    const int w = 5, h = 3;
    const std::string name = (dir / ("image" + std::to_string(c.depth) + ".png")).string();
    BitmapPtr bm = create(w, h, c.type);
    std::vector<BMM_Color_64> pixels = testPixels(w * h, c.depth == 8);
    for (int y = 0; y < h; ++y) ASSERT_EQ(bm->PutPixels(0, y, w, &pixels[static_cast<size_t>(y) * w]), 1);
    ASSERT_EQ(save(*bm, name, c.type), BMMRES_SUCCESS);

    PngImage png = readWithLibpng(name);
    ASSERT_EQ(png.width, static_cast<png_uint_32>(w));
    ASSERT_EQ(png.height, static_cast<png_uint_32>(h));
    EXPECT_EQ(png.depth, c.depth);
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_RGB_ALPHA);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const BMM_Color_64 &p = pixels[static_cast<size_t>(y) * w + x];
        const WORD want[4] = {p.r, p.g, p.b, p.a};
        for (int ch = 0; ch < 4; ++ch) {
          // A sample's byte offset is (x * 4 + channel) * bytes per sample: at 16 bits, x = 2 and
          // channel 1 give (2 * 4 + 1) * 2 = 18.
          const png_byte *at = &png.rows[y][(x * 4 + ch) * (c.depth / 8)];
          // PNG stores 16-bit samples with the high byte first, so the value is assembled by hand
          // instead of being read as a native integer.
          unsigned got = c.depth == 16 ? (at[0] << 8 | at[1]) : at[0];
          // At 8 bits the 16-bit pixel is an exact multiple of 257, so the division loses nothing:
          // 51400 / 257 = 200.
          EXPECT_EQ(got, c.depth == 16 ? want[ch] : want[ch] / 257u) << x << "," << y << " channel " << ch;
        }
      }
    }

    // Starts as an error, so the success expected below has to come from Load itself.
    BMMRES status = BMMRES_IOERROR;
    BitmapInfo info;
    BitmapPtr back = load(name, status, &info);
    ASSERT_EQ(status, BMMRES_SUCCESS);
    ASSERT_TRUE(back);
    EXPECT_EQ(info.Width(), w);
    EXPECT_EQ(info.Height(), h);
    // The storage type follows the file's depth: 8 bits load as BMM_TRUE_32 and 16 bits as
    // BMM_TRUE_64.
    EXPECT_EQ(info.Type(), c.type);
    std::vector<BMM_Color_64> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
      ASSERT_EQ(back->GetPixels(0, y, w, row.data()), 1);
      for (int x = 0; x < w; ++x) {
        const BMM_Color_64 &p = pixels[static_cast<size_t>(y) * w + x];
        EXPECT_EQ(row[x].r, p.r);
        EXPECT_EQ(row[x].g, p.g);
        EXPECT_EQ(row[x].b, p.b);
        EXPECT_EQ(row[x].a, p.a);
      }
    }
  }
}

// The values include the largest finite half (65504), the smallest normal one (about 6.1e-5), a
// negative, and 1/3, which has to be rounded. The file is read once with OpenEXR and once through
// Load.
TEST(BitmapFiles, HalfExrKeepsHalfValuesExactly) {
  const std::string name = (freshDir("exrhalf") / "image.exr").string();
  const float values[] = {0.0f, 0.5f, 1024.0f, -2.25f, 65504.0f, 6.1035156e-05f, 1.0f / 3.0f, 1.5f};
  BitmapPtr bm = create(4, 2, BMM_FLOAT_RGBA_16, 2.0f);
  std::vector<BMM_Color_fl> pixels(8);
  // Pixel i takes four consecutive values starting at i, wrapping at 8, so the channels of a pixel
  // differ and each value passes through all four. Pixel 6 holds 1/3, 1.5, 0 and 0.5; swapped
  // channels would show.
  for (int i = 0; i < 8; ++i) pixels[i] = {values[i], values[(i + 1) % 8], values[(i + 2) % 8], values[(i + 3) % 8]};
  bm->PutPixels(0, 0, 4, pixels.data());
  bm->PutPixels(0, 1, 4, pixels.data() + 4);
  ASSERT_EQ(save(*bm, name, BMM_FLOAT_RGBA_16), BMMRES_SUCCESS);

  Imf::RgbaInputFile file(name.c_str());
  EXPECT_EQ(file.header().pixelAspectRatio(), 2.0f);
  EXPECT_EQ(file.header().channels().findChannel("R")->type, Imf::HALF);
  Imath::Box2i dw = file.dataWindow();
  ASSERT_EQ(dw.max.x - dw.min.x + 1, 4);
  ASSERT_EQ(dw.max.y - dw.min.y + 1, 2);
  std::vector<Imf::Rgba> read(8);
  // The strides count pixels here, not bytes, and the base address stands for pixel (0, 0). This
  // fits a data window that starts at the origin.
  file.setFrameBuffer(read.data(), 1, 4);
  file.readPixels(dw.min.y, dw.max.y);
  for (int i = 0; i < 8; ++i) {
    // 1/3 is not a half value: the storage already kept its nearest half.
    auto expected = [&](int k) { return static_cast<float>(Imath::half(values[k % 8])); };
    EXPECT_EQ(static_cast<float>(read[i].r), expected(i)) << i;
    EXPECT_EQ(static_cast<float>(read[i].g), expected(i + 1)) << i;
    EXPECT_EQ(static_cast<float>(read[i].b), expected(i + 2)) << i;
    EXPECT_EQ(static_cast<float>(read[i].a), expected(i + 3)) << i;
  }

  BMMRES status = BMMRES_IOERROR;
  BitmapInfo info;
  BitmapPtr back = load(name, status, &info);
  ASSERT_TRUE(back);
  // Half files load into 32-bit float storage, which represents each half exactly, so the
  // comparisons below need no tolerance.
  EXPECT_EQ(info.Type(), BMM_FLOAT_RGBA_32);
  EXPECT_EQ(info.Aspect(), 2.0f);
  BMM_Color_fl p;
  back->GetPixels(3, 0, 1, &p);
  // Pixel 3 starts at values[3], so red is -2.25 and green is the next value, 65504.
  EXPECT_EQ(p.r, -2.25f);
  EXPECT_EQ(p.g, 65504.0f);
}

// Several of the values do not survive a pass through half: 3.0e38 is far beyond its range, and
// 0.1 and 1e-7 would be rounded. Exact equality therefore shows that the data stays 32-bit all the
// way.
TEST(BitmapFiles, FloatExrKeepsEveryFloat) {
  const std::string name = (freshDir("exrfloat") / "image.exr").string();
  const BMM_Color_fl pixels[3] = {{0.1f, 1e-7f, 3.0e38f, -1.0f}, {123.456f, 0.0f, 1.0f, 0.25f}, {7.0f, 8.5f, -0.3f, 1.0f}};
  BitmapPtr bm = create(3, 1, BMM_FLOAT_RGBA_32);
  bm->PutPixels(0, 0, 3, pixels);
  ASSERT_EQ(save(*bm, name, BMM_FLOAT_RGBA_32), BMMRES_SUCCESS);

  Imf::InputFile file(name.c_str());
  EXPECT_EQ(file.header().channels().findChannel("G")->type, Imf::FLOAT);
  std::vector<float> red(3), alpha(3);
  Imf::FrameBuffer frame;
  // The strides of a Slice are in bytes, unlike those of the RGBA interface. Red and alpha are
  // checked here, the outer channels of a pixel; all four are checked through Load further down.
  frame.insert("R", Imf::Slice(Imf::FLOAT, reinterpret_cast<char *>(red.data()), sizeof(float), sizeof(float) * 3));
  frame.insert("A", Imf::Slice(Imf::FLOAT, reinterpret_cast<char *>(alpha.data()), sizeof(float), sizeof(float) * 3));
  file.setFrameBuffer(frame);
  file.readPixels(0, 0);
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(red[x], pixels[x].r);
    EXPECT_EQ(alpha[x], pixels[x].a);
  }

  BMMRES status = BMMRES_IOERROR;
  BitmapPtr back = load(name, status);
  ASSERT_TRUE(back);
  BMM_Color_fl p[3];
  back->GetPixels(0, 0, 3, p);
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(p[x].r, pixels[x].r);
    EXPECT_EQ(p[x].g, pixels[x].g);
    EXPECT_EQ(p[x].b, pixels[x].b);
    EXPECT_EQ(p[x].a, pixels[x].a);
  }
}

// Writes float channels named names over the data window data of display, each pixel's value
// given by value(x, y, channel) at its absolute position.
template <class Value>
void writeExr(const std::string &name, const Imath::Box2i &display, const Imath::Box2i &data,
              const std::vector<std::string> &names, Value value) {
  Imf::Header header(display, data);
  const int width = data.max.x - data.min.x + 1, height = data.max.y - data.min.y + 1;
  // All planes get their full size before the loop, because the frame buffer keeps raw pointers
  // into them until writePixels has run.
  std::vector<std::vector<float>> planes(names.size(), std::vector<float>(static_cast<size_t>(width) * height));
  Imf::FrameBuffer frame;
  for (size_t c = 0; c < names.size(); ++c) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        planes[c][static_cast<size_t>(y) * width + x] = value(x + data.min.x, y + data.min.y, static_cast<int>(c));
    header.channels().insert(names[c], Imf::Channel(Imf::FLOAT));
    // Slice::Make takes the address of the data window's first pixel and works out the base for
    // (0, 0) itself, so windows with negative or shifted origins need no pointer arithmetic here.
    frame.insert(names[c], Imf::Slice::Make(Imf::FLOAT, planes[c].data(), data, sizeof(float), sizeof(float) * width));
  }
  Imf::OutputFile file(name.c_str(), header);
  file.setFrameBuffer(frame);
  file.writePixels(height);
}

// The picture is the display window, wherever the data window lies: pixels keep their place in
// it, and those the data window leaves out are black and clear.
TEST(BitmapFiles, ExrPictureIsTheDisplayWindow) {
  using Imath::Box2i;
  using Imath::V2i;
  const fs::path dir = freshDir("exrwindows");
  // Gives the pixels of a channel distinct values that encode their absolute position: (2, 1) is
  // 12.5 in channel 0 and 212.5 in channel 2. The added half keeps any value from being 0, so a
  // stored pixel cannot be mistaken for the black outside the data window.
  auto value = [](int x, int y, int c) { return static_cast<float>(100 * c + 10 * y + x) + 0.5f; };
  struct Case {
    const char *name;
    Box2i display, data;
  } cases[] = {
      {"inside", Box2i(V2i(0, 0), V2i(7, 5)), Box2i(V2i(2, 1), V2i(5, 3))},
      {"negative origin", Box2i(V2i(-3, -2), V2i(3, 2)), Box2i(V2i(-3, -2), V2i(3, 2))},
      {"negative data", Box2i(V2i(-3, -2), V2i(3, 2)), Box2i(V2i(-1, -2), V2i(0, 0))},
      {"overscan", Box2i(V2i(0, 0), V2i(3, 2)), Box2i(V2i(-2, -1), V2i(5, 3))},
      {"overlapping a corner", Box2i(V2i(0, 0), V2i(4, 3)), Box2i(V2i(3, -2), V2i(6, 1))},
      {"apart", Box2i(V2i(0, 0), V2i(3, 2)), Box2i(V2i(10, 10), V2i(12, 11))},
  };
  // The cases place the data window inside the display window, exactly on it, in part of it, all
  // around it, across one corner and wholly apart from it. The last still loads successfully, as
  // an entirely black and clear picture.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = (dir / "image.exr").string();
    writeExr(name, c.display, c.data, {"R", "G", "B", "A"}, value);
    BMMRES status = BMMRES_IOERROR;
    BitmapInfo info;
    BitmapPtr back = load(name, status, &info);
    ASSERT_EQ(status, BMMRES_SUCCESS);
    ASSERT_TRUE(back);
    // Box2i bounds are inclusive, hence the added 1: (0, 0) to (7, 5) is a picture of 8 x 6.
    const int width = c.display.max.x - c.display.min.x + 1, height = c.display.max.y - c.display.min.y + 1;
    ASSERT_EQ(info.Width(), width);
    ASSERT_EQ(info.Height(), height);
    std::vector<BMM_Color_fl> row(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
      ASSERT_EQ(back->GetPixels(0, y, width, row.data()), 1);
      for (int x = 0; x < width; ++x) {
        // Bitmap coordinates count from the display window's corner. With a display starting at
        // (-3, -2), bitmap pixel (2, 0) is the absolute position (-1, -2), which is where the
        // "negative data" window begins.
        const V2i at = c.display.min + V2i(x, y);
        const bool inData = c.data.intersects(at);
        const BMM_Color_fl &p = row[x];
        EXPECT_EQ(p.r, inData ? value(at.x, at.y, 0) : 0.0f) << at.x << "," << at.y;
        EXPECT_EQ(p.b, inData ? value(at.x, at.y, 2) : 0.0f) << at.x << "," << at.y;
        EXPECT_EQ(p.a, inData ? value(at.x, at.y, 3) : 0.0f) << at.x << "," << at.y;
      }
    }
  }
}

// Grey files hold luminance alone, at any pixel type; with chroma, OpenEXR's own RGBA reader
// tells the colours.
TEST(BitmapFiles, LuminanceExrReadsAsItsColours) {
  const fs::path dir = freshDir("exrluminance");
  const Imath::Box2i box(Imath::V2i(0, 0), Imath::V2i(3, 1));
  const std::string grey = (dir / "grey.exr").string();
  // 1e6 is beyond half range: float luminance keeps it.
  writeExr(grey, box, box, {"Y", "A"}, [](int x, int y, int c) { return c == 0 ? (x == 3 ? 1e6f : 0.25f * x + y) : 0.5f; });
  BMMRES status = BMMRES_IOERROR;
  BitmapPtr back = load(grey, status);
  ASSERT_TRUE(back);
  BMM_Color_fl p[4];
  // Reads the second row, where y = 1 adds 1 to the luminance: x = 1 gives 0.25 + 1 = 1.25. The
  // last pixel has 1e6 in both rows.
  ASSERT_EQ(back->GetPixels(0, 1, 4, p), 1);
  for (int x = 0; x < 4; ++x) {
    const float want = x == 3 ? 1e6f : 0.25f * x + 1.0f;
    EXPECT_EQ(p[x].r, want) << x;
    EXPECT_EQ(p[x].g, want) << x;
    EXPECT_EQ(p[x].b, want) << x;
    EXPECT_EQ(p[x].a, 0.5f) << x;
  }

  const int w = 8, h = 6;
  std::vector<Imf::Rgba> colours(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) colours[y * w + x] = Imf::Rgba(0.2f + 0.05f * x, 0.3f + 0.02f * y, 0.6f, 1.0f);
  // Covers luminance alone, luminance with chroma, and both with alpha. All three go to the same
  // file name, so each round replaces the file of the one before.
  for (Imf::RgbaChannels kind : {Imf::WRITE_Y, Imf::WRITE_YC, Imf::WRITE_YCA}) {
    SCOPED_TRACE(kind);
    const std::string name = (dir / "yc.exr").string();
    {
      // The writer lives in its own block because the file is completed when it is destroyed;
      // reading it before that would meet an unfinished file.
      Imf::RgbaOutputFile out(name.c_str(), Imf::Header(w, h), kind);
      out.setFrameBuffer(colours.data(), 1, w);
      out.writePixels(h);
    }
    // The expected colours come from OpenEXR's reader and not from the colours written, because
    // the conversion to luminance and chroma changes them. Comparing with the same library's
    // result allows exact equality.
    Imf::RgbaInputFile in(name.c_str());
    std::vector<Imf::Rgba> want(w * h);
    in.setFrameBuffer(want.data(), 1, w);
    in.readPixels(0, h - 1);
    back = load(name, status);
    ASSERT_TRUE(back);
    for (int y = 0; y < h; ++y) {
      std::vector<BMM_Color_fl> row(w);
      ASSERT_EQ(back->GetPixels(0, y, w, row.data()), 1);
      for (int x = 0; x < w; ++x) {
        const Imf::Rgba &q = want[y * w + x];
        // Guards the reference itself: if OpenEXR's reader had returned black, a loader that also
        // returned black would otherwise pass.
        EXPECT_GT(q.g, 0.1f);
        EXPECT_EQ(row[x].r, static_cast<float>(q.r)) << x << "," << y;
        EXPECT_EQ(row[x].g, static_cast<float>(q.g)) << x << "," << y;
        EXPECT_EQ(row[x].b, static_cast<float>(q.b)) << x << "," << y;
        EXPECT_EQ(row[x].a, static_cast<float>(q.a)) << x << "," << y;
      }
    }
  }
}

// Every compression OpenEXR writes reads back, however far it packs an image of one colour.
TEST(BitmapFiles, ExrOfOneColourReadsWithEveryCompression) {
  const std::string name = (freshDir("exruniform") / "image.exr").string();
  // One chunk of DWAB's 256 rows.
  const int width = 4096, height = 256;
  std::vector<Imath::half> grey(static_cast<size_t>(width) * height, Imath::half(0.5f));
  // Compression methods are numbered from 0 up to NUM_COMPRESSION_METHODS, so a library that adds
  // one gets it tested without a change here.
  for (int c = 0; c < Imf::NUM_COMPRESSION_METHODS; ++c) {
    const auto compression = static_cast<Imf::Compression>(c);
    SCOPED_TRACE(c);
    {
      Imf::Header header(width, height);
      header.compression() = compression;
      Imf::FrameBuffer frame;
      // The channel list must be complete before the OutputFile is constructed, since opening the
      // file writes the header.
      header.channels().insert("R", Imf::Channel(Imf::HALF));
      frame.insert("R", Imf::Slice(Imf::HALF, reinterpret_cast<char *>(grey.data()), sizeof(Imath::half),
                                   sizeof(Imath::half) * width));
      Imf::OutputFile file(name.c_str(), header);
      file.setFrameBuffer(frame);
      file.writePixels(height);
    }
    BMMRES status = BMMRES_IOERROR;
    BitmapPtr back = load(name, status);
    ASSERT_EQ(status, BMMRES_SUCCESS);
    ASSERT_TRUE(back);
    BMM_Color_fl p;
    // The last pixel of the last row is at the very end of the decoded data, so a decode that
    // stopped early would miss it.
    ASSERT_EQ(back->GetPixels(width - 1, height - 1, 1, &p), 1);
    // Within the loss of the lossy compressions.
    EXPECT_NEAR(p.r, 0.5f, 1e-3f);
    // The file has no alpha channel, and the picture then counts as opaque. This differs from a
    // pixel outside the data window, whose alpha is 0.
    EXPECT_EQ(p.a, 1.0f);
  }
}

TEST(BitmapStorage, KeepsWhatItsTypeHolds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float largest = std::numeric_limits<float>::max();
  // Values the type cannot keep become its largest finite value of their sign, or 0 for no
  // number, and count as clamped; the range of 8 and 16 bits is no clamping.
  struct Case {
    int type;
    float in;
    float out;
    long long clamped;
  } cases[] = {
      {BMM_TRUE_32, 0.3f, std::round(0.3f * 255.0f) / 255.0f, 0},
      {BMM_TRUE_32, 1.5f, 1.0f, 0},
      {BMM_TRUE_32, nan, 0.0f, 1},
      {BMM_TRUE_32, inf, 1.0f, 1},
      {BMM_TRUE_64, 0.3f, std::round(0.3f * 65535.0f) / 65535.0f, 0},
      {BMM_TRUE_64, -1.0f, 0.0f, 0},
      {BMM_TRUE_64, -inf, 0.0f, 1},
      {BMM_FLOAT_RGBA_16, 1.0f / 3.0f, 0.333251953125f, 0},
      {BMM_FLOAT_RGBA_16, 65504.0f, 65504.0f, 0},
      {BMM_FLOAT_RGBA_16, 70000.0f, 65504.0f, 1},
      {BMM_FLOAT_RGBA_16, -inf, -65504.0f, 1},
      {BMM_FLOAT_RGBA_16, nan, 0.0f, 1},
      {BMM_FLOAT_RGBA_32, -7.25f, -7.25f, 0},
      {BMM_FLOAT_RGBA_32, 1e38f, 1e38f, 0},
      {BMM_FLOAT_RGBA_32, inf, largest, 1},
      {BMM_FLOAT_RGBA_32, -inf, -largest, 1},
      {BMM_FLOAT_RGBA_32, nan, 0.0f, 1},
  };
  // Each value goes into all four channels of one pixel and is read back. For example, 1.5 in 8
  // bits returns as 1 with no clamp counted, while 70000 in half storage returns as 65504 and
  // counts once.
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.in));
    BitmapPtr bm = create(2, 2, c.type);
    BMM_Color_fl p{c.in, c.in, c.in, c.in}, got;
    ASSERT_EQ(bm->PutPixels(1, 1, 1, &p), 1);
    ASSERT_EQ(bm->GetPixels(1, 1, 1, &got), 1);
    EXPECT_EQ(got.r, c.out);
    EXPECT_EQ(got.a, c.out);
    // One pixel, however many of its channels.
    EXPECT_EQ(bm->Storage()->ClampedPixels(), c.clamped);
  }
}

// A new image is black and clear even where a freed one of the same size was painted; small
// images and those of huge pages alike.
TEST(BitmapStorage, StartsBlackWhereAnImageWasBefore) {
  // At four 32-bit floats a pixel, the two sizes need 1 KiB and 16 MiB, which allocators commonly
  // serve in different ways.
  for (int width : {8, 1024}) {
    SCOPED_TRACE(width);
    const BMM_Color_fl paint{0.5f, 0.25f, 1.0f, 1.0f};
    {
      // Destroyed at the end of this block, before the new bitmap is created, so that its painted
      // memory can be handed out again.
      BitmapPtr old = create(width, width, BMM_FLOAT_RGBA_32);
      const std::vector<BMM_Color_fl> row(static_cast<size_t>(width), paint);
      for (int y = 0; y < width; y++) ASSERT_EQ(old->PutPixels(0, y, width, row.data()), 1);
    }
    BitmapPtr bm = create(width, width, BMM_FLOAT_RGBA_32);
    // The buffer starts painted, so a GetPixels that claimed success without writing would be
    // counted as lit instead of passing as black.
    std::vector<BMM_Color_fl> row(static_cast<size_t>(width), paint);
    int lit = 0;
    for (int y = 0; y < width; y++) {
      ASSERT_EQ(bm->GetPixels(0, y, width, row.data()), 1);
      // Lit pixels are summed and checked once at the end; an expectation per pixel could report
      // over a million failures for the larger image.
      lit += static_cast<int>(std::count_if(row.begin(), row.end(), [](const BMM_Color_fl &p) {
        return p.r != 0.0f || p.g != 0.0f || p.b != 0.0f || p.a != 0.0f;
      }));
    }
    EXPECT_EQ(lit, 0);
  }
}

// A span that leaves the image at any side makes the call return 0; it is not cut to fit. Here 3
// pixels from x = 1 would end one past the width of 3, and row 2 is one past the height of 2.
TEST(BitmapStorage, RejectsSpansOutsideTheImage) {
  BitmapPtr bm = create(3, 2, BMM_TRUE_64);
  BMM_Color_fl p[4];
  EXPECT_EQ(bm->PutPixels(1, 0, 3, p), 0);
  EXPECT_EQ(bm->GetPixels(0, 2, 1, p), 0);
  EXPECT_EQ(bm->GetPixels(-1, 0, 1, p), 0);
  // The counterpart to the refusals: a full-width span in the last row is still accepted.
  EXPECT_EQ(bm->GetPixels(0, 1, 3, p), 1);
  BitmapInfo bi;
  // A BitmapInfo without a size creates nothing.
  EXPECT_EQ(TheManager->Create(&bi), nullptr);
  // 16384 x 16384 is 2^28 pixels, which Create turns down by returning null.
  bi.SetWidth(1 << 14);
  bi.SetHeight(1 << 14);
  EXPECT_EQ(TheManager->Create(&bi), nullptr);
}

TEST(BitmapFiles, FailedWritesReportAnErrorAndLeaveNoFile) {
  const fs::path dir = freshDir("failed");
  BitmapPtr bm = create(2, 2, BMM_TRUE_32);
  struct Case {
    const char *name;
    std::string file;
    BMMRES result;
  } cases[] = {
      {"missing folder, png", (dir / "no" / "such" / "x.png").string(), BMMRES_IOERROR},
      {"missing folder, exr", (dir / "no" / "such" / "x.exr").string(), BMMRES_IOERROR},
      {"a folder in the way", dir.string() + "/", BMMRES_NODRIVER},
      {"a folder named like an image", (dir / "folder.png").string(), BMMRES_IOERROR},
      {"unknown format", (dir / "x.tga").string(), BMMRES_NODRIVER},
  };
  // The folder has to exist before the loop runs, or the case of a folder named like an image
  // would simply write a file there. Building the case table above touches no files.
  fs::create_directories(dir / "folder.png");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(save(*bm, c.file, BMM_TRUE_32), c.result);
  }
  EXPECT_FALSE(fs::exists(dir / "x.tga"));
  // A failed save must not create the missing parent folders either.
  EXPECT_FALSE(fs::exists(dir / "no"));
  BitmapInfo unnamed;
  // An info without a name is rejected as a bad argument, before any question of format or folder
  // arises. Write is called here without an open output and gives the same answer.
  EXPECT_EQ(bm->OpenOutput(&unnamed), BMMRES_BADARGUMENT);
  EXPECT_EQ(bm->Write(&unnamed), BMMRES_BADARGUMENT);
}

// Binary mode keeps newline bytes as they are on Windows. The temporary stream is closed at the
// end of the statement, so the file is complete when the function returns.
void writeBytes(const fs::path &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened gives an empty string, not an error.
std::string readBytes(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A PNG chunk: length, type, data and CRC.
std::string chunk(const std::string &type, const std::string &data) {
  std::string out;
  // PNG numbers have their most significant byte first: 13 is written as 00 00 00 0D.
  auto be32 = [&out](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
  };
  // The length counts the data alone, while the CRC further down covers the type and the data. An
  // empty IEND chunk is therefore 12 bytes long with a length of 0.
  be32(static_cast<uint32_t>(data.size()));
  std::string body = type + data;
  out += body;
  be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size()))));
  return out;
}

// A PNG whose header claims a 4000 x 4000 RGBA image that its few bytes cannot hold.
std::string oversizedPng() {
  // The claimed image would unpack to 4000 rows of 1 + 4000 * 4 bytes, 64,004,000 in all. The
  // chunk helper gives correct checksums, so a reader has to refuse the file for its size and not
  // for a broken CRC.
  std::string ihdr;
  for (uint32_t v : {4000u, 4000u})
    for (int s = 24; s >= 0; s -= 8) ihdr += static_cast<char>((v >> s) & 0xFF);
  // The explicit length is needed because the literal contains zero bytes, which would otherwise
  // end the string early.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  std::string idat = std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) + chunk("IEND", "");
}

// A PNG of height rows, each its filter byte 0 and then row, compressed as tightly as zlib can;
// before holds the chunks between the header and the data.
std::string uniformPng(uint32_t width, uint32_t height, int depth, int colorType, const std::string &before,
                       const std::string &row) {
  std::string ihdr;
  for (uint32_t v : {width, height})
    for (int s = 24; s >= 0; s -= 8) ihdr += static_cast<char>((v >> s) & 0xFF);
  ihdr += {static_cast<char>(depth), static_cast<char>(colorType), 0, 0, 0};
  std::string raw;
  // Nothing checks the length of row: it must hold exactly the packed bytes of one line, such as
  // 1024 / 8 = 128 for one-bit grey at width 1024.
  for (uint32_t y = 0; y < height; ++y) raw += '\0' + row;
  // compressBound gives room for the worst case; compress2 then stores the real length in size,
  // and the buffer is cut to it so that no padding ends up in the chunk.
  std::string idat(compressBound(static_cast<uLong>(raw.size())), '\0');
  uLongf size = static_cast<uLongf>(idat.size());
  compress2(reinterpret_cast<Bytef *>(idat.data()), &size, reinterpret_cast<const Bytef *>(raw.data()),
            static_cast<uLong>(raw.size()), 9);
  idat.resize(size);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + before + chunk("IDAT", idat) + chunk("IEND", "");
}

// One colour compresses far; rows that grow when expanded to RGBA do not make a file too small
// for its size.
TEST(BitmapFiles, PngOfOneColourReadsInEveryFormat) {
  const fs::path dir = freshDir("uniform");
  // A multiple of 8, so that rows of one-bit and two-bit pixels fill whole bytes.
  const uint32_t side = 1024;
  struct Case {
    const char *name;
    int depth, colorType;
    std::string before, row;
    BMM_Color_64 colour;
  } cases[] = {
      {"one-bit grey", 1, PNG_COLOR_TYPE_GRAY, "", std::string(side / 8, '\xFF'), {65535, 65535, 65535, 65535}},
      {"grey", 8, PNG_COLOR_TYPE_GRAY, "", std::string(side, '\x80'), {0x8080, 0x8080, 0x8080, 65535}},
      {"palette", 8, PNG_COLOR_TYPE_PALETTE, chunk("PLTE", "\x80\x40\x20"), std::string(side, '\0'),
       {0x8080, 0x4040, 0x2020, 65535}},
      {"two-bit palette with transparency", 2, PNG_COLOR_TYPE_PALETTE,
       chunk("PLTE", std::string("\x10\x20\x30\x40\x50\x60", 6)) + chunk("tRNS", std::string("\x00\x7F", 2)), std::string(side / 4, '\x55'),
       {0x4040, 0x5050, 0x6060, 0x7F7F}},
      {"colour", 8, PNG_COLOR_TYPE_RGB, "", [&] {
         // Three bytes for each pixel, built in a loop because std::string can only repeat a
         // single character.
         std::string row;
         for (uint32_t x = 0; x < side; ++x) row += "\x80\x40\x20";
         return row;
       }(), {0x8080, 0x4040, 0x2020, 65535}},
  };
  // Expected colours are 8-bit samples widened to 16 bits by 257, so 0x80 becomes 0x8080. In the
  // two-bit case the byte 0x55 holds index 1 four times, which selects the second palette entry
  // and the second transparency value, 0x7F.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / "uniform.png";
    // In the one-bit case a packed row of 128 bytes grows to 4096 bytes as 8-bit RGBA, on top of
    // what zlib saves. A plausibility check on the file's size must leave room for both.
    writeBytes(path, uniformPng(side, side, c.depth, c.colorType, c.before, c.row));
    BMMRES status = BMMRES_IOERROR;
    BitmapInfo info;
    BitmapPtr back = load(path.string(), status, &info);
    ASSERT_EQ(status, BMMRES_SUCCESS);
    ASSERT_TRUE(back);
    ASSERT_EQ(info.Width(), static_cast<int>(side));
    ASSERT_EQ(info.Height(), static_cast<int>(side));
    // The first and last pixels of the image show that decoding reached both ends.
    for (int at : {0, static_cast<int>(side) - 1}) {
      BMM_Color_64 p;
      ASSERT_EQ(back->GetPixels(at, at, 1, &p), 1);
      EXPECT_EQ(p.r, c.colour.r);
      EXPECT_EQ(p.g, c.colour.g);
      EXPECT_EQ(p.b, c.colour.b);
      EXPECT_EQ(p.a, c.colour.a);
    }
  }
}

// Damages copies of files the host has just written, so each case differs from a readable file in
// one known way. Unrecognised content gives BMMRES_INVALIDFORMAT; a file that starts like a PNG or
// EXR but cannot be read gives BMMRES_CORRUPTFILE.
TEST(BitmapFiles, MalformedFilesGiveErrorsNotCrashes) {
  const fs::path dir = freshDir("malformed");
  BitmapPtr bm = create(16, 16, BMM_TRUE_64);
  ASSERT_EQ(save(*bm, (dir / "good.png").string(), BMM_TRUE_64), BMMRES_SUCCESS);
  ASSERT_EQ(save(*bm, (dir / "good.exr").string(), BMM_FLOAT_RGBA_16), BMMRES_SUCCESS);
  // The cut positions follow the PNG layout: 8 bytes of signature, 4 of length, 4 of type and 13
  // of header data put the header's checksum at byte 29, the one replaced in the checksum case. A
  // cut at 20 ends just after the width.
  const std::string png = readBytes(dir / "good.png"), exr = readBytes(dir / "good.exr");
  struct Case {
    const char *name;
    std::string bytes;
    BMMRES result;
  } cases[] = {
      {"empty", "", BMMRES_INVALIDFORMAT},
      {"text", "not an image at all", BMMRES_INVALIDFORMAT},
      {"png signature only", png.substr(0, 8), BMMRES_CORRUPTFILE},
      {"png cut in the header", png.substr(0, 20), BMMRES_CORRUPTFILE},
      {"png cut in the data", png.substr(0, png.size() / 2), BMMRES_CORRUPTFILE},
      {"png with a broken checksum", png.substr(0, 29) + "\xFF" + png.substr(30), BMMRES_CORRUPTFILE},
      {"png claiming more pixels than it holds", oversizedPng(), BMMRES_CORRUPTFILE},
      {"exr magic only", exr.substr(0, 4), BMMRES_CORRUPTFILE},
      {"exr cut in the header", exr.substr(0, 40), BMMRES_CORRUPTFILE},
      {"exr cut in the data", exr.substr(0, exr.size() - 20), BMMRES_CORRUPTFILE},
      {"exr magic then noise", exr.substr(0, 8) + std::string(200, '\x5a'), BMMRES_CORRUPTFILE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The name has no extension, so the format has to be recognised from the bytes.
    const fs::path path = dir / "bad";
    writeBytes(path, c.bytes);
    // Starts as success, so the expected error has to be set by Load.
    BMMRES status = BMMRES_SUCCESS;
    BitmapPtr back = load(path.string(), status);
    EXPECT_FALSE(back);
    EXPECT_EQ(status, c.result);
  }
  BMMRES status = BMMRES_SUCCESS;
  EXPECT_FALSE(load((dir / "missing.png").string(), status));
  EXPECT_EQ(status, BMMRES_FILENOTFOUND);
  EXPECT_EQ(TheManager->Load(nullptr, &status), nullptr);
  EXPECT_EQ(status, BMMRES_BADARGUMENT);
}

TEST(BitmapManager, FileOutputChoiceIsScriptedAndRecorded) {
  // The record of requests outlives a test, so it is cleared for the count below to hold.
  hosthooks::clearFileOutputRequests();
  BitmapInfo info("proposal");
  // A made-up handle that is only compared with the recorded one.
  HWND parent = reinterpret_cast<HWND>(0x1234);
  // With no answer set, the choice counts as cancelled and the name stays as it was. The request
  // is still recorded, which is why three are expected at the end.
  EXPECT_FALSE(TheManager->SelectFileOutput(&info, parent));
  EXPECT_STREQ(info.Name(), "proposal");
  // An empty optional stands for cancelling the dialog; a string becomes the chosen name.
  hosthooks::setFileOutputAnswer([](const std::string &proposed) -> std::optional<std::string> {
    if (proposed == "cancel") return std::nullopt;
    return proposed + ".exr";
  });
  EXPECT_TRUE(TheManager->SelectFileOutput(&info, parent));
  EXPECT_STREQ(info.Name(), "proposal.exr");
  BitmapInfo cancelled("cancel");
  EXPECT_FALSE(TheManager->SelectFileOutput(&cancelled, nullptr));
  EXPECT_STREQ(cancelled.Name(), "cancel");
  // Removes the scripted answer, which would otherwise stay in force for later tests.
  hosthooks::setFileOutputAnswer(nullptr);
  auto requests = hosthooks::fileOutputRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].parent, parent);
  // The record keeps the name as proposed, not the "proposal.exr" that the answer turned it into.
  EXPECT_EQ(requests[1].proposed, "proposal");
  EXPECT_EQ(requests[2].parent, nullptr);
}

TEST(BitmapFiles, ForcedFailuresFailEachCall) {
  using hosthooks::BitmapCall;
  BitmapInfo info((freshDir("forced") / "a.exr").string().c_str());
  info.SetWidth(2);
  info.SetHeight(2);
  hosthooks::setBitmapCallFails(BitmapCall::create, true);
  EXPECT_EQ(TheManager->Create(&info), nullptr);
  // The forced failure stays until switched off, and the bitmap used below has to be created for
  // real.
  hosthooks::setBitmapCallFails(BitmapCall::create, false);
  BitmapPtr bitmap(TheManager->Create(&info));
  ASSERT_NE(bitmap, nullptr);
  // Each round forces one call to fail and runs the full sequence. When opening fails, Write fails
  // too because no output is open, while Close still succeeds; when Close is the one forced, both
  // calls before it succeed.
  for (BitmapCall call : {BitmapCall::openOutput, BitmapCall::write, BitmapCall::close}) {
    hosthooks::setBitmapCallFails(call, true);
    EXPECT_EQ(bitmap->OpenOutput(&info) != BMMRES_SUCCESS, call == BitmapCall::openOutput);
    EXPECT_EQ(bitmap->Write(&info) != BMMRES_SUCCESS, call != BitmapCall::close);
    EXPECT_EQ(bitmap->Close(&info) != BMMRES_SUCCESS, call == BitmapCall::close);
    // Lifted within the round, so the next one has a single forced failure and later tests have
    // none.
    hosthooks::setBitmapCallFails(call, false);
  }
}

TEST(BitmapWindow, TheWindowOwnsItsBitmap) {
  BitmapInfo info;
  info.SetWidth(2);
  info.SetHeight(2);
  // Raw pointers are deliberate: once displayed, a bitmap is deleted when its window closes, and a
  // BitmapPtr would delete it a second time.
  Bitmap *shown = TheManager->Create(&info);
  Bitmap *gone = TheManager->Create(&info);
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(gone, nullptr);
  EXPECT_TRUE(shown->Display("first", 1, TRUE, FALSE));
  EXPECT_TRUE(gone->Display("second", 5, FALSE, TRUE));
  // Displaying a bitmap again reuses its window and updates the title, so there are two windows
  // after three calls, with the first keeping its place in the list.
  EXPECT_TRUE(shown->Display("again", 5, FALSE, TRUE));
  auto windows = hosthooks::frameBufferWindows();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].bitmap, shown);
  EXPECT_EQ(windows[0].title, "again");
  EXPECT_EQ(windows[1].position, 5);
  EXPECT_FALSE(windows[1].autonomous);
  EXPECT_TRUE(windows[1].crop);
  EXPECT_FALSE(windows[1].hasCropCallback);
  // Deleting a bitmap closes its window; closing the windows deletes their bitmaps.
  gone->DeleteThis();
  ASSERT_EQ(hosthooks::frameBufferWindows().size(), 1u);
  // Deletes the bitmap behind shown as well, so that pointer must not be used afterwards.
  hosthooks::closeFrameBufferWindows();
  EXPECT_TRUE(hosthooks::frameBufferWindows().empty());
}

// The folder ends at the last slash, backslash or drive colon and keeps that character. The
// extension starts at the last dot after it, so "frame.0001.exr" splits into "frame.0001" and
// ".exr", and the dot in "dir.d/file" does not count.
TEST(BMMSplitFilename, SplitsFolderBaseAndExtension) {
  struct Case {
    const char *name, *path, *file, *ext;
  } cases[] = {
      {"c:\\out\\frame.0001.exr", "c:\\out\\", "frame.0001", ".exr"},
      {"/tmp/render", "/tmp/", "render", ""},
      {"c:image.png", "c:", "image", ".png"},
      {"plain", "", "plain", ""},
      {"dir.d/file", "dir.d/", "file", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    char path[MAX_PATH], file[MAX_PATH], ext[MAX_PATH];
    BMMSplitFilename(c.name, path, file, ext);
    EXPECT_STREQ(path, c.path);
    EXPECT_STREQ(file, c.file);
    EXPECT_STREQ(ext, c.ext);
  }
}

TEST(BMMGetFullFilename, FindsAFileAsNamedOrInTheMapPaths) {
  const fs::path dir = freshDir("mappaths");
  fs::create_directories(dir / "first");
  fs::create_directories(dir / "second");
  // The file is in the second folder alone, so the search has to go on after finding nothing in
  // the first.
  writeBytes(dir / "second" / "wood.png", "x");
  writeBytes(dir / "here.png", "x");
  TheManager->AddMapPath((dir / "first").string().c_str());
  TheManager->AddMapPath((dir / "second").string().c_str());

  BitmapInfo asNamed((dir / "here.png").string().c_str());
  EXPECT_TRUE(BMMGetFullFilename(&asNamed));
  EXPECT_EQ(fs::path(asNamed.Name()), dir / "here.png");
  // The named folder does not hold the file, so its last part, "wood.png", is looked up in the map
  // paths and the name is replaced by the path found.
  BitmapInfo elsewhere("c:\\maps\\wood.png");
  EXPECT_TRUE(BMMGetFullFilename(&elsewhere));
  EXPECT_EQ(fs::path(elsewhere.Name()), dir / "second" / "wood.png");
  BitmapInfo missing("c:\\maps\\stone.png");
  EXPECT_FALSE(BMMGetFullFilename(&missing));
  // A failed search leaves the name unchanged.
  EXPECT_STREQ(missing.Name(), "c:\\maps\\stone.png");
  BitmapInfo folder((dir / "first").string().c_str());
  // An existing folder does not count as a found file.
  EXPECT_FALSE(BMMGetFullFilename(&folder));
}

TEST(GBuffer, ChannelsStartEmptyAndTakeTheFirstLayer) {
  BitmapPtr bm = create(4, 3, BMM_TRUE_64);
  const ULONG mask = BMM_CHAN_Z | BMM_CHAN_NODE_ID | BMM_CHAN_MTL_ID | BMM_CHAN_UV | BMM_CHAN_NORMAL |
                     BMM_CHAN_COVERAGE | BMM_CHAN_VELOC | BMM_CHAN_REALPIX;
  EXPECT_EQ(bm->CreateChannels(mask), mask);
  EXPECT_EQ(bm->ChannelsPresent(), mask);
  struct Case {
    ULONG id;
    ULONG type;
  } cases[] = {{GB_Z, BMM_CHAN_TYPE_32},   {GB_MTL_ID, BMM_CHAN_TYPE_8},   {GB_NODE_ID, BMM_CHAN_TYPE_16},
               {GB_UV, BMM_CHAN_TYPE_64},  {GB_NORMAL, BMM_CHAN_TYPE_32},  {GB_REALPIX, BMM_CHAN_TYPE_32},
               {GB_COVERAGE, BMM_CHAN_TYPE_8}, {GB_VELOC, BMM_CHAN_TYPE_64}, {GB_WEIGHT, BMM_CHAN_TYPE_24}};
  // GB_WEIGHT is the one channel not in the mask: its data is null, yet its type is still
  // reported. A channel's bit in the mask is 1 shifted by its id.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    ULONG type = 0;
    void *data = bm->GetChannel(c.id, type);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(data != nullptr, (mask & (1u << c.id)) != 0);
  }
  ULONG type = 0;
  // These pointers are read again after the writer and InitBuffer have run, so the test also
  // relies on the channel arrays staying in place.
  auto *z = static_cast<float *>(bm->GetChannel(GB_Z, type));
  auto *node = static_cast<WORD *>(bm->GetChannel(GB_NODE_ID, type));
  // Index 11 is the last of the 4 x 3 pixels.
  EXPECT_EQ(z[11], GB_BACKGROUND_Z);
  EXPECT_EQ(node[0], GB_NO_ID);

  GBuffer *gb = bm->Storage()->GetGBuffer();
  GBufWriter *writer = gb->CreateWriter();
  // A pixel can be started only within a line, so this fails until StartLine has succeeded.
  EXPECT_FALSE(writer->StartPixel(0));
  ASSERT_TRUE(writer->StartLine(2));
  ASSERT_TRUE(writer->StartPixel(3));
  GBufData front, back;
  front.z = 5.0f;
  front.node_id = 7;
  front.uv = Point2(0.25f, 0.75f);
  back.z = 9.0f;
  back.node_id = 8;
  // Each layer has to be started before its data is written; the order of the calls is the order
  // of the layers, front first.
  ASSERT_TRUE(writer->StartNextLayer());
  ASSERT_TRUE(writer->WriteAllData(front));
  ASSERT_TRUE(writer->StartNextLayer());
  ASSERT_TRUE(writer->WriteAllData(back));
  EXPECT_FALSE(writer->StartPixel(4));
  EXPECT_TRUE(writer->EndLine());
  EXPECT_FALSE(writer->StartLine(3));
  gb->DestroyWriter(writer);
  gb->UpdateChannelMask();
  EXPECT_EQ(gb->ChannelsPresent(), mask);

  // Channels are stored row by row, so the pixel at x = 3, y = 2 is at 2 * 4 + 3 = 11.
  const int pixel = 2 * 4 + 3;
  // The flat channels show the front layer (5, not 9), while the layer list keeps both.
  EXPECT_EQ(z[pixel], 5.0f);
  EXPECT_EQ(node[pixel], 7);
  EXPECT_EQ(static_cast<Point2 *>(bm->GetChannel(GB_UV, type))[pixel], Point2(0.25f, 0.75f));
  ASSERT_EQ(gb->NumberLayers(3, 2), 2);
  EXPECT_EQ(gb->GetLayer(3, 2, 1)->node_id, 8);
  EXPECT_EQ(gb->GetLayer(3, 2, 2), nullptr);
  EXPECT_EQ(gb->NumberLayers(0, 0), 0);
  // A position outside the image answers 0 layers, like a pixel that was not written.
  EXPECT_EQ(gb->NumberLayers(9, 0), 0);

  // Resets the channel values in place and drops the layers; the channels themselves remain.
  gb->InitBuffer();
  EXPECT_EQ(z[pixel], GB_BACKGROUND_Z);
  EXPECT_EQ(gb->NumberLayers(3, 2), 0);
  // From here the Z channel is gone, so z is not read again.
  bm->Storage()->DeleteChannels(BMM_CHAN_Z);
  EXPECT_EQ(bm->GetChannel(GB_Z, type), nullptr);
  EXPECT_EQ(bm->ChannelsPresent(), mask & ~BMM_CHAN_Z);
}

TEST(GBuffer, MaximumLayerDepthIsAtLeastOne) {
  EXPECT_EQ(GetMaximumGBufferLayerDepth(), 1);
  SetMaximumGBufferLayerDepth(4);
  EXPECT_EQ(GetMaximumGBufferLayerDepth(), 4);
  // Zero is raised to 1, which also puts the global setting back to the value this test expects at
  // its start.
  SetMaximumGBufferLayerDepth(0);
  EXPECT_EQ(GetMaximumGBufferLayerDepth(), 1);
}

TEST(RealPixel, KeepsColoursToItsMantissaPrecision) {
  const Color colours[] = {{1.0f, 0.5f, 0.25f}, {1000.0f, 2.0f, 0.001f}, {1e-6f, 3e-6f, 2e-6f}, {0.7f, 0.7f, 0.7f}};
  for (const Color &c : colours) {
    SCOPED_TRACE(c.r);
    float r, g, b;
    ExpandRealPixel(MakeRealPixel(c.r, c.g, c.b), r, g, b);
    // Each component loses at most one step of the largest one's 8-bit mantissa.
    const float step = std::max({c.r, c.g, c.b}) / 128.0f;
    EXPECT_NEAR(r, c.r, step);
    EXPECT_NEAR(g, c.g, step);
    EXPECT_NEAR(b, c.b, step);
  }
  float r, g, b;
  // A colour without a positive component encodes as the default RealPixel, which expands to
  // black.
  EXPECT_EQ(MakeRealPixel(0.0f, -1.0f, 0.0f), RealPixel());
  ExpandRealPixel(RealPixel(), r, g, b);
  EXPECT_EQ(r + g + b, 0.0f);
}

TEST(CompressNormal, RoundTripsUnitNormals) {
  // Includes both poles of z, an axis and a normal with z = 0, where an encoding of directions is
  // most likely to meet its edge cases.
  const Point3 normals[] = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 0.0f}, {0.6f, -0.8f, 0.0f}, Point3(1.0f, 2.0f, -3.0f).Normalize(),
                            Point3(-0.1f, 0.2f, 0.97f).Normalize()};
  for (const Point3 &n : normals) {
    SCOPED_TRACE(n.x);
    Point3 back = DeCompressNormal(CompressNormal(n));
    EXPECT_NEAR(back.x, n.x, 1e-3f);
    EXPECT_NEAR(back.y, n.y, 1e-3f);
    EXPECT_NEAR(back.z, n.z, 1e-3f);
  }
  // A zero vector has no direction; it comes back as +z instead of as not-a-number.
  Point3 zero = DeCompressNormal(CompressNormal(Point3()));
  EXPECT_NEAR(zero.z, 1.0f, 1e-6f);
}

} // namespace
