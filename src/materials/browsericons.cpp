#include "materials/browsericons.h"

#include <windows.h>

#include <cstring>
#include <functional>

namespace browsericons {

namespace {

constexpr int count = 3;

// A disc of radius 4.5 in the middle of each image.
bool inDisc(int x, int y) {
  const int dx = x % size - size / 2, dy = y - size / 2;
  return dx * dx + dy * dy <= 20;
}

std::vector<uint8_t> bitmap(const std::function<COLORREF(int x, int y)> &colour) {
  const int width = size * count;
  const int stride = (width * 3 + 3) / 4 * 4;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = size;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  std::vector<uint8_t> data(sizeof header + static_cast<size_t>(stride) * size);
  std::memcpy(data.data(), &header, sizeof header);
  for (int row = 0; row < size; ++row)
    for (int x = 0; x < width; ++x) {
      const COLORREF c = colour(x, size - 1 - row);
      uint8_t *p = data.data() + sizeof header + static_cast<size_t>(row) * stride + x * 3;
      p[0] = GetBValue(c);
      p[1] = GetGValue(c);
      p[2] = GetRValue(c);
    }
  return data;
}

}  // namespace

const std::vector<uint8_t> &imageBitmap() {
  static const std::vector<uint8_t> data = bitmap([](int x, int y) -> COLORREF {
    if (!inDisc(x, y))
      return RGB(0, 0, 0);
    const COLORREF colours[count] = {RGB(128, 128, 128), RGB(224, 64, 32), RGB(192, 192, 192)};
    return colours[x / size];
  });
  return data;
}

const std::vector<uint8_t> &maskBitmap() {
  static const std::vector<uint8_t> data =
      bitmap([](int x, int y) { return inDisc(x, y) ? RGB(0, 0, 0) : RGB(255, 255, 255); });
  return data;
}

}  // namespace browsericons
