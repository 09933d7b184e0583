/*
 * Draws three small disc icons and their mask in code and returns them as bitmap resource bytes.
 * Both use the same disc test, so the mask is black exactly where the icons are coloured. Each is
 * built on its first call and then kept, so the returned references stay valid.
 */
#include "materials/browsericons.h"

#include "foundation/dibresource.h"

#include <windows.h>

#include <functional>

namespace browsericons {

namespace {

constexpr int count = 3;

// A disc of radius 4.5 in the middle of each image.
bool inDisc(int x, int y) {
  // The remainder makes x local to one image, whose centre is 5. Since 4.5 squared is 20.25, the
  // offset (4, 2) with 20 is inside and (5, 0) with 25 is not.
  const int dx = x % size - size / 2, dy = y - size / 2;
  return dx * dx + dy * dy <= 20;
}

// The three images side by side.
std::vector<uint8_t> bitmap(const std::function<COLORREF(int x, int y)> &colour) {
  return makeDibResource(size * count, size, colour);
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
