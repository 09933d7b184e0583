// The material browser's icons of the renderer's materials and maps: bitmap resources 15 (three
// 11 x 11 images side by side: inactive, active, disabled) and 18 (their mask, set where the
// background shows).
#pragma once

#include <cstdint>
#include <vector>

namespace browsericons {

constexpr int size = 11;
constexpr int imageId = 15;
constexpr int maskId = 18;

// The bitmap resources as the platform stores them: a BITMAPINFOHEADER, then 24-bit rows
// from the bottom up.
const std::vector<uint8_t> &imageBitmap();
const std::vector<uint8_t> &maskBitmap();

}  // namespace browsericons
