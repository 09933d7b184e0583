/*
 * Builds a bitmap resource in memory, a header followed by pixel rows, asking a callback for each
 * pixel's colour.
 */
#include "foundation/dibresource.h"

#include <cstring>

std::vector<uint8_t> makeDibResource(int width, int height, const std::function<COLORREF(int x, int y)>& colour) {
  // Rounds up to a multiple of four: width 3 needs 9 bytes and gets 12.
  const int stride = (width * 3 + 3) / 4 * 4;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  std::vector<uint8_t> data(sizeof header + static_cast<size_t>(stride) * height);
  std::memcpy(data.data(), &header, sizeof header);
  for (int row = 0; row < height; ++row)
    for (int x = 0; x < width; ++x) {
      // Row 0 is the bottom one, so at height 4 it asks for y 3.
      const COLORREF c = colour(x, height - 1 - row);
      uint8_t* p = data.data() + sizeof header + static_cast<size_t>(row) * stride + x * 3;
      p[0] = GetBValue(c);
      p[1] = GetGValue(c);
      p[2] = GetRValue(c);
    }
  return data;
}
