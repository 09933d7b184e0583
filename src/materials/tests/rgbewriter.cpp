/*
 * Builds RGBE pictures as byte strings and puts them into files. An encoded image is made row by
 * row: each row is split into its four channels, and each channel is written as runs and literals.
 * Separate from that, the decoding here gives tests the values to expect without using the reader.
 * No state is kept between calls; randomness comes from the caller's generator.
 */
#include "rgbewriter.h"

#include <cmath>

namespace rgbetest {

namespace {

// The length of the run of equal bytes at i, at most 127.
int runAt(const uint8_t *bytes, int i, int width) {
  int run = 1;
  while (i + run < width && run < 127 && bytes[i + run] == bytes[i])
    ++run;
  return run;
}

// Takes a run where at least three bytes are equal, otherwise a literal up to the next such run.
// The bytes 5 5 5 5 7 8 8 become 132 5, then 3 7 8 8: the pair of eights is too short for a run.
void encodeChannel(const uint8_t *bytes, int width, std::string &out) {
  int i = 0;
  while (i < width) {
    const int run = runAt(bytes, i, width);
    if (run >= 3) {
      out += static_cast<char>(128 + run);
      out += static_cast<char>(bytes[i]);
      i += run;
      continue;
    }
    const int start = i;
    // The first byte is always taken, so a literal never has the invalid count 0.
    while (i < width && i - start < 128 && (i == start || runAt(bytes, i, width) < 3))
      ++i;
    out += static_cast<char>(i - start);
    out.append(reinterpret_cast<const char *>(bytes + start), static_cast<size_t>(i - start));
  }
}

}  // namespace

std::string header(int width, int height, const std::string &lines) {
  return "#?RADIANCE\n" + lines + "\n-Y " + std::to_string(height) + " +X " + std::to_string(width) + "\n";
}

std::string flat(const std::vector<Pixel> &pixels) {
  std::string out;
  for (const Pixel &p : pixels)
    out += {static_cast<char>(p.r), static_cast<char>(p.g), static_cast<char>(p.b), static_cast<char>(p.e)};
  return out;
}

std::string encodedScanline(const Pixel *row, int width) {
  std::string out{2, 2, static_cast<char>(width >> 8), static_cast<char>(width & 0xff)};
  std::vector<uint8_t> channel(static_cast<size_t>(width));
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < width; ++i)
      channel[i] = c == 0 ? row[i].r : c == 1 ? row[i].g : c == 2 ? row[i].b : row[i].e;
    encodeChannel(channel.data(), width, out);
  }
  return out;
}

std::string encoded(const std::vector<Pixel> &pixels, int width) {
  std::string out;
  // The pixel count must be a multiple of width, as each step encodes a full row.
  for (size_t y = 0; y * width < pixels.size(); ++y)
    out += encodedScanline(pixels.data() + y * width, width);
  return out;
}

std::array<float, 3> decoded(Pixel p) {
  if (p.e == 0)
    return {0.0f, 0.0f, 0.0f};
  const float f = static_cast<float>(std::ldexp(1.0, p.e - 136));
  return {p.r * f, p.g * f, p.b * f};
}

Pixel grey(float value) {
  // Written as a negation so that NaN becomes black too.
  if (!(value > 1e-30f))
    return {0, 0, 0, 0};
  int e = 0;
  std::frexp(value, &e);
  // A value that rounds up to a mantissa of 256 takes the next exponent.
  if (std::lround(std::ldexp(value, 8 - e)) > 255)
    ++e;
  // For 1.0, e is 1, the mantissa 128 and the exponent byte 129. For 255.8 the first rounding
  // gives 256, so e goes from 8 to 9 and the mantissa becomes 128.
  const auto m = static_cast<uint8_t>(std::lround(std::ldexp(value, 8 - e)));
  return {m, m, m, static_cast<uint8_t>(e + 128)};
}

std::vector<Pixel> randomPixels(std::mt19937 &random, size_t count) {
  std::uniform_int_distribution<int> byte(0, 255), repeat(1, 12);
  std::vector<Pixel> pixels;
  while (pixels.size() < count) {
    const Pixel p{static_cast<uint8_t>(byte(random)), static_cast<uint8_t>(byte(random)),
                  static_cast<uint8_t>(byte(random)), static_cast<uint8_t>(byte(random))};
    for (int n = repeat(random); n > 0 && pixels.size() < count; --n)
      pixels.push_back(p);
  }
  if (!pixels.empty() && pixels[0].r == 2)
    pixels[0].r = 3;
  return pixels;
}

FILE *openBytes(const std::string &bytes) {
  FILE *file = std::tmpfile();
  if (file == nullptr)
    return nullptr;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);
  return file;
}

bool writeBytes(const std::string &path, const std::string &bytes) {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr)
    return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing comes first so that it happens even after a short write; it also flushes, so its
  // failure counts.
  return std::fclose(file) == 0 && written;
}

}  // namespace rgbetest
