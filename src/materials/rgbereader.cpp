#include "materials/rgbereader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>

namespace {

// Header lines are looked at through their first 127 characters.
constexpr size_t lineSize = 128;
// Widths outside this range cannot be run-length encoded.
constexpr int minEncodedWidth = 8;
constexpr int maxEncodedWidth = 0x7fff;
// Flat pixels are read this many at a time.
constexpr size_t flatChunk = 1024;

// 2^(E - 136) for every exponent byte; 0 for E = 0, so that such a pixel is black.
const std::array<float, 256> &exponentScales() {
  static const std::array<float, 256> scales = [] {
    std::array<float, 256> table{};
    for (int e = 1; e < 256; ++e)
      table[e] = static_cast<float>(std::ldexp(1.0, e - 136));
    return table;
  }();
  return scales;
}

void convert(const unsigned char *rgbe, float *out, const std::array<float, 256> &scales) {
  const float f = scales[rgbe[3]];
  out[0] = rgbe[0] * f;
  out[1] = rgbe[1] * f;
  out[2] = rgbe[2] * f;
}

// Reads one line, keeping its first size - 1 characters (newline included when it fits) in line
// and skipping the rest of it, so that a long line never turns into several. False at end of file
// before any character.
bool readLine(FILE *file, char *line, size_t size) {
  size_t kept = 0;
  int c = EOF;
  while ((c = std::getc(file)) != EOF) {
    if (kept + 1 < size)
      line[kept++] = static_cast<char>(c);
    if (c == '\n')
      break;
  }
  line[kept] = '\0';
  return kept > 0;
}

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

void skipSpace(const char *&p) {
  while (isSpace(*p))
    ++p;
}

// A decimal number as %d reads it (leading space, optional sign, digits); false when there is no
// number or it does not fit an int.
bool parseInt(const char *&p, int &value) {
  skipSpace(p);
  const char *digits = p + (*p == '+' || *p == '-');
  if (!std::isdigit(static_cast<unsigned char>(*digits)))
    return false;
  errno = 0;
  char *end = nullptr;
  const long number = std::strtol(p, &end, 10);
  if (errno == ERANGE || number < INT_MIN || number > INT_MAX)
    return false;
  value = static_cast<int>(number);
  p = end;
  return true;
}

// The resolution line in the form "%cY %d %cX %d" with first = 'Y', or its mirror.
bool parseResolution(const char *line, char firstAxis, char secondAxis, int &first, int &second) {
  const char *p = line;
  if (*p == '\0' || p[1] != firstAxis)
    return false;
  p += 2;
  if (!parseInt(p, first))
    return false;
  skipSpace(p);
  if (*p == '\0' || p[1] != secondAxis)
    return false;
  p += 2;
  return parseInt(p, second);
}

// The fewest bytes a scanline of width pixels takes: runs of 127 in each channel when it can be
// encoded, else four bytes a pixel.
int64_t minScanlineBytes(int width) {
  if (width < minEncodedWidth || width > maxEncodedWidth)
    return int64_t(4) * width;
  return 4 + 4 * 2 * ((int64_t(width) + 126) / 127);
}

// The bytes of a regular file after the current position; -1 when that cannot be told.
int64_t bytesLeft(FILE *file) {
  const int descriptor = fileno(file);
  struct stat st;
  if (descriptor < 0 || fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode))
    return -1;
  const long position = std::ftell(file);
  return position < 0 ? -1 : std::max<int64_t>(0, st.st_size - position);
}

bool sizeAcceptable(FILE *file, int width, int height) {
  if (width <= 0 || height <= 0 || int64_t(width) * height > rgbeMaxTexels)
    return false;
  const int64_t left = bytesLeft(file);
  return left < 0 || int64_t(height) * minScanlineBytes(width) <= left;
}

int readFlat(FILE *file, float *data, int64_t pixelCount) {
  const std::array<float, 256> &scales = exponentScales();
  unsigned char chunk[4 * flatChunk];
  while (pixelCount > 0) {
    const size_t wanted = static_cast<size_t>(std::min<int64_t>(pixelCount, flatChunk));
    const size_t got = std::fread(chunk, 4, wanted, file);
    for (size_t i = 0; i < got; ++i, data += 3)
      convert(chunk + 4 * i, data, scales);
    if (got != wanted)
      return reportRGBEError(RGBE_READ_ERROR, nullptr);
    pixelCount -= static_cast<int64_t>(got);
  }
  return 0;
}

// Decodes one channel of an encoded scanline into [out, end); 0 or -1.
int readChannel(FILE *file, unsigned char *out, const unsigned char *end) {
  while (out < end) {
    unsigned char pair[2];
    if (std::fread(pair, 1, 2, file) != 2)
      return reportRGBEError(RGBE_READ_ERROR, nullptr);
    if (pair[0] > 128) {
      const int run = pair[0] - 128;
      if (run > end - out)
        return reportRGBEError(RGBE_FORMAT_ERROR, "bad scanline data");
      std::memset(out, pair[1], static_cast<size_t>(run));
      out += run;
      continue;
    }
    const int count = pair[0];
    if (count == 0 || count > end - out)
      return reportRGBEError(RGBE_FORMAT_ERROR, "bad scanline data");
    *out++ = pair[1];
    const size_t rest = static_cast<size_t>(count - 1);
    if (rest > 0 && std::fread(out, 1, rest, file) != rest)
      return reportRGBEError(RGBE_READ_ERROR, nullptr);
    out += rest;
  }
  return 0;
}

}  // namespace

int readRGBEHeader(FILE *file, int &width, int &height, RGBEHeaderInfo *info) {
  char line[lineSize];
  if (info != nullptr)
    *info = RGBEHeaderInfo{};
  if (!readLine(file, line, sizeof line))
    return reportRGBEError(RGBE_READ_ERROR, nullptr);
  if (info != nullptr && line[0] == '#' && line[1] == '?') {
    info->valid |= RGBE_VALID_PROGRAMTYPE;
    size_t i = 0;
    for (const char *p = line + 2; i + 1 < sizeof info->programType && *p != '\0' && !isSpace(*p); ++p)
      info->programType[i++] = *p;
    info->programType[i] = '\0';
    if (!readLine(file, line, sizeof line))
      return reportRGBEError(RGBE_READ_ERROR, nullptr);
  }
  while (line[0] != '\n') {
    if (line[0] == '\0')
      return reportRGBEError(RGBE_FORMAT_ERROR, "no FORMAT specifier found");
    float value = 0.0f;
    if (info != nullptr && std::sscanf(line, "GAMMA=%g", &value) == 1) {
      info->gamma = value;
      info->valid |= RGBE_VALID_GAMMA;
    } else if (info != nullptr && std::sscanf(line, "EXPOSURE=%g", &value) == 1) {
      info->exposure = value;
      info->valid |= RGBE_VALID_EXPOSURE;
    }
    if (!readLine(file, line, sizeof line))
      return reportRGBEError(RGBE_READ_ERROR, nullptr);
  }
  if (!readLine(file, line, sizeof line))
    return reportRGBEError(RGBE_READ_ERROR, nullptr);
  int scanlines = 0, pixels = 0;
  if (!parseResolution(line, 'Y', 'X', scanlines, pixels) && !parseResolution(line, 'X', 'Y', scanlines, pixels))
    return reportRGBEError(RGBE_FORMAT_ERROR, "missing image size specifier");
  if (!sizeAcceptable(file, pixels, scanlines))
    return reportRGBEError(RGBE_FORMAT_ERROR, "image size out of range");
  height = scanlines;
  width = pixels;
  return 0;
}

int readRGBEFlat(FILE *file, float *data, int pixelCount) { return readFlat(file, data, pixelCount); }

int readRGBEPixels(FILE *file, float *data, int scanlineWidth, int scanlineCount) {
  if (scanlineWidth < minEncodedWidth || scanlineWidth > maxEncodedWidth)
    return readFlat(file, data, int64_t(scanlineWidth) * scanlineCount);
  const std::array<float, 256> &scales = exponentScales();
  std::unique_ptr<unsigned char[]> scanline;
  for (int left = scanlineCount; left > 0; --left) {
    unsigned char rgbe[4];
    if (std::fread(rgbe, 1, 4, file) != 4)
      return reportRGBEError(RGBE_READ_ERROR, nullptr);
    if (rgbe[0] != 2 || rgbe[1] != 2 || (rgbe[2] & 0x80) != 0) {
      convert(rgbe, data, scales);
      return readFlat(file, data + 3, int64_t(scanlineWidth) * left - 1);
    }
    if ((rgbe[2] << 8 | rgbe[3]) != scanlineWidth)
      return reportRGBEError(RGBE_FORMAT_ERROR, "wrong scanline width");
    if (scanline == nullptr) {
      scanline.reset(new (std::nothrow) unsigned char[4 * static_cast<size_t>(scanlineWidth)]);
      if (scanline == nullptr)
        return reportRGBEError(RGBE_GENERAL_ERROR, "unable to allocate buffer space");
    }
    for (int channel = 0; channel < 4; ++channel) {
      unsigned char *begin = scanline.get() + channel * scanlineWidth;
      if (readChannel(file, begin, begin + scanlineWidth) != 0)
        return -1;
    }
    const unsigned char *r = scanline.get(), *g = r + scanlineWidth, *b = g + scanlineWidth, *e = b + scanlineWidth;
    for (int i = 0; i < scanlineWidth; ++i, data += 3) {
      const float f = scales[e[i]];
      data[0] = r[i] * f;
      data[1] = g[i] * f;
      data[2] = b[i] * f;
    }
  }
  return 0;
}

int reportRGBEError(int kind, const char *text) {
  switch (kind) {
  case RGBE_READ_ERROR:
    std::perror("RGBE read error");
    break;
  case RGBE_WRITE_ERROR:
    std::perror("RGBE write error");
    break;
  case RGBE_FORMAT_ERROR:
    std::fprintf(stderr, "RGBE bad file format: %s\n", text);
    break;
  default:
    std::fprintf(stderr, "RGBE error: %s\n", text);
    break;
  }
  return -1;
}
