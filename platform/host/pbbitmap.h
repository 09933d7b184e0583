// The value of a bitmap parameter: the description of the bitmap that the user picked, and the
// bitmap loaded from it (null until a map loads it), which the value owns.
#pragma once

#include "host/bitmap.h"
#include "host/reference.h"

class ClassDesc2;

inline const Class_ID pbBitmapClassID(0x5a1e7b02, 0);
constexpr SClass_ID PBBITMAP_CLASS_ID = 0xc30;

class PBBitmap : public ReferenceTarget {
public:
  static constexpr USHORT infoChunk = 0x100;

  PBBitmap() = default;
  explicit PBBitmap(const BitmapInfo &info) : bi(info) {}
  ~PBBitmap() override {
    if (bm != nullptr)
      bm->DeleteThis();
  }
  PBBitmap(const PBBitmap &) = delete;
  PBBitmap &operator=(const PBBitmap &) = delete;

  SClass_ID SuperClassID() override { return PBBITMAP_CLASS_ID; }
  Class_ID ClassID() override { return pbBitmapClassID; }
  void GetClassName(std::string &name) override { name = "bitmap"; }

  // The description the user picked, in chunk 0x100; the loaded bitmap is made again on use.
  IOResult Save(ISave *isave) override;
  IOResult Load(ILoad *iload) override;
  ReferenceTarget *Clone(RemapDir &remap) override;

  BitmapInfo bi;
  Bitmap *bm = nullptr;
};

ClassDesc2 *GetPBBitmapDesc();
