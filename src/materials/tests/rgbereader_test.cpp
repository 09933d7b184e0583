// The RGBE reader on pictures made by the test's own writer: the header's lines and resolution,
// flat and run-length encoded scanlines, their errors, and malformed files of every kind.
#include "materials/rgbereader.h"

#include "memorylimit.h"
#include "rgbewriter.h"
#include "sanitizers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using rgbetest::Pixel;

// The outcome of reading a whole picture, with what the reader wrote on standard error.
struct Picture {
  int status = 0;
  int width = 0;
  int height = 0;
  RGBEHeaderInfo info;
  std::vector<float> data;
  std::string messages;
};

// Stores bytes in a temporary file, reads the header and goes on to the pixels only when the
// header answered 0. After a header failure status is therefore the header's own and data stays
// empty. With withInfo false the reader gets a null info pointer and picture.info keeps its
// defaults.
Picture readPicture(const std::string &bytes, bool withInfo = true) {
  Picture picture;
  FILE *file = rgbetest::openBytes(bytes);
  EXPECT_NE(file, nullptr);
  if (file == nullptr)
    return picture;
  // Capturing starts after the file is open and ends before it is closed, so messages holds just
  // what the two reader calls wrote. No return may come between the two capture calls, or the
  // capture would stay on.
  testing::internal::CaptureStderr();
  picture.status = readRGBEHeader(file, picture.width, picture.height, withInfo ? &picture.info : nullptr);
  if (picture.status == 0) {
    // Three floats per pixel, with size_t leading the product so that it is not computed in int.
    picture.data.resize(size_t(picture.width) * picture.height * 3);
    picture.status = readRGBEPixels(file, picture.data.data(), picture.width, picture.height);
  }
  picture.messages = testing::internal::GetCapturedStderr();
  std::fclose(file);
  return picture;
}

// The pixels read back as the format converts them.
std::vector<float> expected(const std::vector<Pixel> &pixels) {
  std::vector<float> out;
  for (const Pixel &p : pixels)
    for (float c : rgbetest::decoded(p))
      out.push_back(c);
  return out;
}

std::string repeated(char c, size_t n) { return std::string(n, c); }

// The FORMAT line is accepted but sets no flag, so valid holds the program type alone, and gamma
// and exposure keep their default of 1. The 24 bytes after the header are the 2 x 3 pixels at four
// bytes each.
TEST(RGBEHeader, ReadsProgramTypeAndSizeAndStopsAtTheFirstPixel) {
  const std::string head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 3\n";
  FILE *file = rgbetest::openBytes(head + repeated('\x80', 4 * 6));
  ASSERT_NE(file, nullptr);
  int width = 0, height = 0;
  RGBEHeaderInfo info;
  ASSERT_EQ(readRGBEHeader(file, width, height, &info), 0);
  EXPECT_EQ(height, 2);
  EXPECT_EQ(width, 3);
  EXPECT_STREQ(info.programType, "RADIANCE");
  EXPECT_EQ(info.valid, RGBE_VALID_PROGRAMTYPE);
  EXPECT_EQ(info.gamma, 1.0f);
  EXPECT_EQ(info.exposure, 1.0f);
  // The pixel readers continue from the file's current position, so the header reader may not
  // consume a single byte beyond the resolution line.
  EXPECT_EQ(std::ftell(file), static_cast<long>(head.size()));
  std::fclose(file);
}

// The axis letters do not decide which number is which: "+X 3 +Y 2" gives height 3 and width 2.
// Signs and extra spaces change nothing either. The 24 bytes cover the six pixels of the larger
// cases; the 4 x 1 case needs 16 and the surplus is no error.
TEST(RGBEHeader, FirstNumberOfTheResolutionLineIsTheScanlineCount) {
  struct Case {
    const char *line;
    int height, width;
  } cases[] = {{"-Y 2 +X 3", 2, 3}, {"+X 3 +Y 2", 3, 2}, {"+Y 2 -X 3", 2, 3}, {"-X   4 -Y 1", 4, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    const Picture p = readPicture(std::string("#?RADIANCE\n\n") + c.line + "\n" + repeated('\x80', 4 * 6));
    EXPECT_EQ(p.status, 0) << p.messages;
    EXPECT_EQ(p.height, c.height);
    EXPECT_EQ(p.width, c.width);
  }
}

// Each line sets its value and its own bit in valid, next to the program type's bit. With a null
// info the same lines must be passed over silently, and the size must still arrive.
TEST(RGBEHeader, GammaAndExposureAreReadOnlyWithInfo) {
  const std::string pixels = repeated('\x80', 4);
  Picture p = readPicture("#?RADIANCE\nGAMMA=2.2\n\n-Y 1 +X 1\n" + pixels);
  EXPECT_EQ(p.status, 0);
  EXPECT_FLOAT_EQ(p.info.gamma, 2.2f);
  EXPECT_EQ(p.info.valid, RGBE_VALID_PROGRAMTYPE | RGBE_VALID_GAMMA);
  p = readPicture("#?RADIANCE\nEXPOSURE=0.5\n\n-Y 1 +X 1\n" + pixels);
  EXPECT_FLOAT_EQ(p.info.exposure, 0.5f);
  EXPECT_EQ(p.info.valid, RGBE_VALID_PROGRAMTYPE | RGBE_VALID_EXPOSURE);
  p = readPicture("#?RADIANCE\nGAMMA=2.2\nEXPOSURE=0.5\n\n-Y 1 +X 1\n" + pixels, false);
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.width, 1);
  EXPECT_EQ(p.messages, "");
}

// A reader that took lines in pieces of 127 characters would see the newline left over from the
// first comment as the empty line that ends the header, and the rest of the second comment as a
// line of its own.
TEST(RGBEHeader, ALongLineIsOneLine) {
  // A comment of exactly 127 characters: its newline must not end the header.
  Picture p = readPicture("#?RADIANCE\n#" + repeated('c', 126) + "\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n" +
                          repeated('\x80', 4));
  EXPECT_EQ(p.status, 0) << p.messages;
  EXPECT_EQ(p.width, 1);
  // A long comment whose tail reads like a gamma line does not set gamma.
  p = readPicture("#?RADIANCE\n#" + repeated('c', 126) + "GAMMA=5\n\n-Y 1 +X 1\n" + repeated('\x80', 4));
  EXPECT_EQ(p.status, 0) << p.messages;
  EXPECT_EQ(p.info.gamma, 1.0f);
  EXPECT_EQ(p.info.valid, RGBE_VALID_PROGRAMTYPE);
  // A resolution line padded past the buffer leaves the file at the first pixel.
  p = readPicture("#?RADIANCE\n\n-Y 1 +X 1" + repeated(' ', 300) + "\n" + std::string{'\x80', '\x40', '\x20', '\x88'});
  ASSERT_EQ(p.status, 0) << p.messages;
  // The exponent byte 0x88 is 136, a factor of 2^0, so the mantissas 0x80, 0x40 and 0x20 come out
  // as 128, 64 and 32. Any padding left unread would shift these bytes and change the values.
  EXPECT_EQ(p.data, (std::vector<float>{128.0f, 64.0f, 32.0f}));
}

// Sizes are checked against the bytes left in the file before any pixel is read. For width 300 a
// channel needs at least three runs, as one run covers at most 127 pixels. That makes 4 + 4 x 3 x
// 2 = 28 bytes a scanline and 56 for two, one more than the 55 given. A number too large for an
// int counts as a missing size, while zero and negative ones are out of range.
TEST(RGBEHeader, FailuresWriteOneMessage) {
  const std::string sizeError = "RGBE bad file format: image size out of range\n";
  struct Case {
    std::string bytes;
    std::string message;
  } cases[] = {
      {std::string("#?RADIANCE\n\0FORMAT\n\n-Y 1 +X 1\n", 26) + repeated('\x80', 4),
       "RGBE bad file format: no FORMAT specifier found\n"},
      {"#?RADIANCE\n\n-Z 1 +X 1\n" + repeated('\x80', 4), "RGBE bad file format: missing image size specifier\n"},
      {"#?RADIANCE\n\n-Y 1\n" + repeated('\x80', 4), "RGBE bad file format: missing image size specifier\n"},
      {"#?RADIANCE\n\n-Y 99999999999 +X 1\n" + repeated('\x80', 4),
       "RGBE bad file format: missing image size specifier\n"},
      {"#?RADIANCE\n\n-Y 0 +X 1\n", sizeError},
      {"#?RADIANCE\n\n-Y -2 +X 1\n" + repeated('\x80', 8), sizeError},
      {"#?RADIANCE\n\n-Y 1 +X 0\n", sizeError},
      {"#?RADIANCE\n\n-Y 16385 +X 16385\n", sizeError},
      // Three scanlines of three flat pixels need 36 bytes; 35 are left.
      {"#?RADIANCE\n\n-Y 3 +X 3\n" + repeated('\x80', 35), sizeError},
      // Two encoded scanlines of 300 pixels need at least 4 + 4 x 3 x 2 bytes each.
      {"#?RADIANCE\n\n-Y 2 +X 300\n" + repeated('\x80', 55), sizeError},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 40));
    const Picture p = readPicture(c.bytes);
    EXPECT_EQ(p.status, -1);
    EXPECT_EQ(p.messages, c.message);
  }
  // A header that ends early is a read error.
  for (const std::string bytes : {"", "#?RADIANCE\n", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n"}) {
    SCOPED_TRACE(bytes);
    const Picture p = readPicture(bytes);
    EXPECT_EQ(p.status, -1);
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // prefix and leaves the rest of the message open.
    EXPECT_EQ(p.messages.rfind("RGBE read error: ", 0), 0u) << p.messages;
    EXPECT_EQ(std::count(p.messages.begin(), p.messages.end(), '\n'), 1);
  }
}

// Four pixels are too few for an encoded scanline, so this picture is read flat. Exponent 129
// gives 2^-7, hence 1/128 for a mantissa of 1. Exponent 0 is black whatever the mantissas are, and
// exponent 255 gives 2^119, where 255 x 2^119 still fits a float.
TEST(RGBEPixels, ConvertsMantissasWithTheSharedExponent) {
  const std::vector<Pixel> pixels = {{128, 64, 32, 136}, {1, 1, 1, 129}, {200, 100, 50, 0}, {255, 0, 7, 255}};
  const Picture p = readPicture(rgbetest::header(4, 1) + rgbetest::flat(pixels));
  ASSERT_EQ(p.status, 0) << p.messages;
  const float tiny = 1.0f / 128.0f;
  const float huge = std::ldexp(1.0f, 119);
  EXPECT_EQ(p.data, (std::vector<float>{128, 64, 32, tiny, tiny, tiny, 0, 0, 0, 255 * huge, 0, 7 * huge}));
  // The flat reader on its own.
  FILE *file = rgbetest::openBytes(rgbetest::flat(pixels));
  std::vector<float> data(12);
  // The count is in pixels, not floats: 4 pixels fill the 12 floats.
  EXPECT_EQ(readRGBEFlat(file, data.data(), 4), 0);
  EXPECT_EQ(data, p.data);
  std::fclose(file);
}

// The encoding covers widths 8 to 32767, and these two lie just outside on either side. The reader
// has to decide by width before it looks at the bytes.
TEST(RGBEPixels, WidthsThatCannotBeEncodedReadFlat) {
  for (int width : {7, 32768}) {
    SCOPED_TRACE(width);
    // Starts like an encoded scanline of this width.
    std::vector<Pixel> pixels(static_cast<size_t>(width), Pixel{5, 6, 7, 140});
    // For 32768 the last two bytes are 128 and 0, for 7 they are 0 and 7, which is just what an
    // encoded scanline's start would hold.
    pixels[0] = {2, 2, static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width & 0xff)};
    const Picture p = readPicture(rgbetest::header(width, 1) + rgbetest::flat(pixels));
    ASSERT_EQ(p.status, 0) << p.messages;
    EXPECT_EQ(p.data, expected(pixels));
  }
}

// Count bytes above 128 mean a run of count - 128, so 128 itself would be a run of nothing. It has
// to be taken as the longest literal, with 128 bytes following it.
TEST(RGBEPixels, CountByte128IsALiteralOf128) {
  std::vector<Pixel> pixels(128);
  std::string scanline{2, 2, 0, static_cast<char>(128)};
  for (int c = 0; c < 4; ++c) {
    scanline += static_cast<char>(128);
    for (int i = 0; i < 128; ++i) {
      // Each channel gets different values, so mixed-up channels would show. The third one passes
      // 255 and wraps, and the exponents cycle through 130 to 137, so that no pixel is black.
      const uint8_t v = static_cast<uint8_t>(c == 3 ? 130 + i % 8 : i * (c + 1));
      scanline += static_cast<char>(v);
      (c == 0 ? pixels[i].r : c == 1 ? pixels[i].g : c == 2 ? pixels[i].b : pixels[i].e) = v;
    }
  }
  const Picture p = readPicture(rgbetest::header(128, 1) + scanline);
  ASSERT_EQ(p.status, 0) << p.messages;
  EXPECT_EQ(p.data, expected(pixels));
}

// The channel is 8 pixels wide. A run of 9 overruns it at once, and a literal of 2 followed by a
// run of 7 also reaches 9, so the reader must count what is already filled, not just the current
// count byte.
TEST(RGBEPixels, ScanlineErrorsWriteOneMessage) {
  const std::string bad = "RGBE bad file format: bad scanline data\n";
  // Width 8; each case is the red channel's bytes, the other channels and a spare scanline follow.
  const std::string rest = std::string{char(136), 0, char(136), 0, char(136), char(136)} + repeated('\x88', 64);
  struct Case {
    const char *what;
    std::string scanline;
    std::string message;
  } cases[] = {
      {"run past the channel", std::string{2, 2, 0, 8, char(128 + 9), 1} + rest, bad},
      {"run after a literal", std::string{2, 2, 0, 8, 2, 1, 1, char(128 + 7), 1} + rest, bad},
      {"literal past the channel", std::string{2, 2, 0, 8, 9, 1} + repeated('\1', 8) + rest, bad},
      {"count byte 0", std::string{2, 2, 0, 8, 0, 1} + rest, bad},
      {"wrong width", std::string{2, 2, 0, 9, char(136), 1} + rest, "RGBE bad file format: wrong scanline width\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Picture p = readPicture(rgbetest::header(8, 1) + c.scanline);
    EXPECT_EQ(p.status, -1);
    EXPECT_EQ(p.messages, c.message);
  }
}

// Once a scanline does not begin like an encoded one, everything from there on is read as plain
// pixels: here 2 scanlines of 8 pixels, 64 bytes. The pixels read as the new scanline's start must
// not be lost in the switch.
TEST(RGBEPixels, AFlatScanlineAfterAnEncodedOneTurnsTheRestFlat) {
  std::mt19937 random(7);
  const std::vector<Pixel> pixels = rgbetest::randomPixels(random, 8 * 3);
  const std::vector<Pixel> rest(pixels.begin() + 8, pixels.end());
  const Picture p = readPicture(rgbetest::header(8, 3) + rgbetest::encodedScanline(pixels.data(), 8) + rgbetest::flat(rest));
  ASSERT_EQ(p.status, 0) << p.messages;
  EXPECT_EQ(p.data, expected(pixels));
}

// Widths from 8 to 700 can all be encoded, and those above 255 need the high byte of the width.
// The same pixels go through both forms and must give identical floats, compared without
// tolerance.
TEST(RGBEPixels, RandomImagesRoundTripExactly) {
  std::mt19937 random(41);
  std::uniform_int_distribution<int> width(8, 700), height(1, 6);
  for (int round = 0; round < 40; ++round) {
    const int w = width(random), h = height(random);
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    const std::vector<Pixel> pixels = rgbetest::randomPixels(random, size_t(w) * h);
    for (bool encode : {true, false}) {
      const Picture p = readPicture(rgbetest::header(w, h) +
                                    (encode ? rgbetest::encoded(pixels, w) : rgbetest::flat(pixels)));
      ASSERT_EQ(p.status, 0) << p.messages;
      EXPECT_EQ(p.data, expected(pixels));
    }
  }
}

// Every truncation of a valid picture and random byte changes: the reader answers 0 or -1 with
// one message and stays inside the array the header sized (the address sanitizer watches that).
TEST(RGBEMalformed, TruncationsAndByteChangesFailCleanly) {
  std::mt19937 random(4141);
  const std::vector<Pixel> pixels = rgbetest::randomPixels(random, 40 * 3);
  // An encoded, a flat and a mixed picture, so that cuts and changes also hit the switch from
  // encoded to flat scanlines.
  const std::string files[] = {
      rgbetest::header(40, 3) + rgbetest::encoded(pixels, 40),
      rgbetest::header(40, 3) + rgbetest::flat(pixels),
      rgbetest::header(40, 3) + rgbetest::encodedScanline(pixels.data(), 40) +
          rgbetest::flat(std::vector<Pixel>(pixels.begin() + 40, pixels.end())),
  };
  for (const std::string &file : files) {
    // The length stops one short of the whole file. No picture has spare bytes at its end, so even
    // the loss of the last byte must be noticed.
    for (size_t length = 0; length < file.size(); ++length) {
      const Picture p = readPicture(file.substr(0, length));
      ASSERT_EQ(p.status, -1) << length;
      ASSERT_EQ(std::count(p.messages.begin(), p.messages.end(), '\n'), 1) << length << p.messages;
    }
    std::uniform_int_distribution<size_t> position(0, file.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255), changes(1, 4);
    for (int round = 0; round < 400; ++round) {
      std::string changed = file;
      for (int n = changes(random); n > 0; --n)
        changed[position(random)] = static_cast<char>(byte(random));
      const Picture p = readPicture(changed);
      // A change can hit a pixel value, or write the byte that was already there, and leave a
      // readable picture, so both answers are allowed.
      ASSERT_TRUE(p.status == 0 || p.status == -1);
      ASSERT_EQ(std::count(p.messages.begin(), p.messages.end(), '\n'), p.status == 0 ? 0 : 1) << p.messages;
    }
  }
}

// Reads the picture's header, then its pixels once no memory is left; exits with 0 when that
// fails.
[[noreturn]] void readWhenMemoryRunsOut(const std::string &bytes) {
  FILE *file = rgbetest::openBytes(bytes);
  int width = 0, height = 0;
  // The exit code tells the outcomes apart: 3 when the set-up failed, 4 when the pixels were read
  // although memory was gone, 0 for the expected failure.
  if (file == nullptr || readRGBEHeader(file, width, height, nullptr) != 0)
    std::_Exit(3);
  // Allocated before memory is used up, so that the allocation that fails is the reader's own.
  std::vector<float> data(size_t(width) * height * 3);
  exhaustMemory();
  std::_Exit(readRGBEPixels(file, data.data(), width, height) == -1 ? 0 : 4);
}

TEST(RGBEPixelsDeathTest, AFailedScanlineBufferEndsWithItsMessage) {
#if defined(KELO_ADDRESS_SANITIZER) || defined(KELO_THREAD_SANITIZER)
  GTEST_SKIP() << "the sanitizers' heaps do not fail by address-space limits";
#else
  // The widest scanline the encoding allows. One pixel more and the picture would be read flat.
  const int width = 32767;
  const std::vector<Pixel> pixels(width, Pixel{1, 2, 3, 130});
  const std::string bytes = rgbetest::header(width, 1) + rgbetest::encoded(pixels, width);
  // The fast style forks the running test without starting the program again, so the child already
  // has bytes, and the memory is exhausted in the child alone.
  testing::FLAGS_gtest_death_test_style = "fast";
  // The anchors make the pattern cover the child's whole standard error, so a second message would
  // fail the test.
  EXPECT_EXIT(readWhenMemoryRunsOut(bytes), testing::ExitedWithCode(0),
              "^RGBE error: unable to allocate buffer space\n$");
#endif
}

}  // namespace
