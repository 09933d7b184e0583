// The value of a bitmap parameter: the description of the bitmap that the user picked.
#pragma once

#include "host/bitmapinfo.h"
#include "host/reference.h"

class PBBitmap : public ReferenceTarget {
public:
  PBBitmap() = default;
  explicit PBBitmap(const BitmapInfo &info) : bi(info) {}

  BitmapInfo bi;
};
