// The value of a bitmap parameter: the description of the bitmap that the user picked, and the
// bitmap loaded from it (null until a map loads it), which the value owns.
#pragma once

#include "host/bitmap.h"
#include "host/reference.h"

class PBBitmap : public ReferenceTarget {
public:
  PBBitmap() = default;
  explicit PBBitmap(const BitmapInfo &info) : bi(info) {}
  ~PBBitmap() override {
    if (bm != nullptr)
      bm->DeleteThis();
  }
  PBBitmap(const PBBitmap &) = delete;
  PBBitmap &operator=(const PBBitmap &) = delete;

  BitmapInfo bi;
  Bitmap *bm = nullptr;
};
