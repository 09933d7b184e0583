// Reader of Radiance RGBE pictures (.hdr): the text header with its resolution line, then flat or
// run-length encoded scanlines of four bytes per pixel, converted to three floats per pixel. It
// works on a byte-mode C file owned by the caller, keeps no state between calls, and reports each
// failure with one message on standard error.
#pragma once

#include <cstdint>
#include <cstdio>

// Bits of RGBEHeaderInfo::valid.
constexpr int RGBE_VALID_PROGRAMTYPE = 1;
constexpr int RGBE_VALID_GAMMA = 2;
constexpr int RGBE_VALID_EXPOSURE = 4;

// The largest image the header reader accepts, in texels: 2^28, 3 GiB of floats.
constexpr int64_t rgbeMaxTexels = int64_t(1) << 28;

struct RGBEHeaderInfo {
  int valid = 0;
  char programType[16] = {};
  float gamma = 1.0f;
  float exposure = 1.0f;
};

// Error kinds of reportRGBEError.
enum RGBEErrorKind { RGBE_READ_ERROR = 0, RGBE_WRITE_ERROR = 1, RGBE_FORMAT_ERROR = 2, RGBE_GENERAL_ERROR = 3 };

// Reads the header and the resolution line and leaves the file at the first pixel byte; 0, or -1
// after the message. Height is the scanline count (the first number of the resolution line),
// width the pixels per scanline; the orientation signs are ignored. Dimensions that are not
// positive, exceed rgbeMaxTexels or need more scanlines than the rest of a regular file could hold
// even run-length encoded are a format error. A header line is one line however long.
int readRGBEHeader(FILE *file, int &width, int &height, RGBEHeaderInfo *info);

// Reads scanlineCount scanlines of scanlineWidth pixels, run-length encoded or flat, as three
// floats per pixel into data; 0 (at once for a count of 0 or less), or -1 after the message, with
// the pixels converted so far in data. Widths below 8 or above 32767 are read flat, and a flat
// scanline after encoded ones turns the rest of the call flat.
int readRGBEPixels(FILE *file, float *data, int scanlineWidth, int scanlineCount);

// Reads pixelCount flat pixels as three floats each into data; 0 or -1.
int readRGBEFlat(FILE *file, float *data, int pixelCount);

// Writes the message of kind (RGBEErrorKind; any other is general) for text on standard error;
// -1.
int reportRGBEError(int kind, const char *text);
