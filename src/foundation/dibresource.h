// Bitmap resources as the platform stores them: a BITMAPINFOHEADER, then bottom-up 24-bit rows
// padded to four bytes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

// A width x height bitmap whose pixel (x, y), y counted from the top, has colour(x, y).
std::vector<uint8_t> makeDibResource(int width, int height, const std::function<COLORREF(int x, int y)>& colour);
