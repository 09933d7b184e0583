// A small writer of Radiance RGBE pictures for tests, fuzz seeds and benchmarks: headers, flat
// pixels and scanlines in the format's per-channel run-length encoding, byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace rgbetest {

struct Pixel {
  uint8_t r, g, b, e;
};

// "#?RADIANCE", the given lines (each ending in a newline), the empty line and "-Y h +X w".
std::string header(int width, int height, const std::string &lines = "FORMAT=32-bit_rle_rgbe\n");
// The pixels, four bytes each.
std::string flat(const std::vector<Pixel> &pixels);
// One encoded scanline: 2, 2, width high and low byte, then each channel in runs of 3 to 127
// equal bytes and literal sequences of at most 128 bytes.
std::string encodedScanline(const Pixel *row, int width);
// Every scanline of the image encoded.
std::string encoded(const std::vector<Pixel> &pixels, int width);
// What the format says a pixel is: (R, G, B) times 2^(E - 136), black for E = 0.
std::array<float, 3> decoded(Pixel p);
// The pixel nearest to a grey of value (at least 0): mantissa rounded, 128 to 255 unless black.
Pixel grey(float value);
// Random pixels with stretches of repeats, so that an encoding has runs and literals; never
// starting with the bytes 2, 2 that would make a flat scanline look encoded.
std::vector<Pixel> randomPixels(std::mt19937 &random, size_t count);
// A temporary regular file holding bytes, at its start; closed by the caller.
FILE *openBytes(const std::string &bytes);
// Writes bytes to path; false when it cannot.
bool writeBytes(const std::string &path, const std::string &bytes);

}  // namespace rgbetest
