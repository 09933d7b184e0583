// The host's bitmap texture: an image looked up at the texture coordinates of a map channel,
// tiled and offset, filtered bilinearly and repeated across the 0..1 square. Without an image
// it is black.
#pragma once

#include "host/mtl.h"
#include "host/paramblock.h"
#include "host/singleblockowner.h"

class Bitmap;
class ClassDesc2;

inline const Class_ID bmTexClassID(0x486f0302, 0);

enum BitmapTexParam : ParamID {
  bmtex_fileName,
  bmtex_mapChannel,
  bmtex_uTiling,
  bmtex_vTiling,
  bmtex_uOffset,
  bmtex_vOffset,
};

class BitmapTex : public SingleBlockOwner<Texmap> {
public:
  // No image, map channel 1, tiling 1, offset 0.
  BitmapTex();
  ~BitmapTex() override;

  Class_ID ClassID() override { return bmTexClassID; }
  void GetClassName(std::string &name) override { name = "Bitmap"; }

  // The image at UVW (u, v) of the map channel: with (u', v') = (u * uTiling + uOffset,
  // v * vTiling + vOffset) wrapped into [0, 1), v' = 0 is the image's bottom row, and the four
  // pixel centres around the point are blended bilinearly, wrapping across the edges.
  AColor EvalColor(ShadeContext &sc) override;
  ULONG Requirements(int) override { return MTLREQ_UV; }
  // Tiling, then offset; the image repeats in both directions.
  void GetUVTransform(Matrix3 &uvtrans) override;
  int GetTextureTiling() override { return U_WRAP | V_WRAP; }
  int GetMapChannel() override { return pblock_->GetInt(bmtex_mapChannel); }
  // A copy of the image; none without one.
  Bitmap *GetVPDisplayBitmap(TimeValue t, Interval &valid) override;
  // Loads the file named by fileName unless that file is loaded; 0 when it cannot be read
  // (the texture then has no image). Without a file name the image stays as it is.
  int LoadMapFiles(TimeValue t) override;
  // Loads the map files.
  void Update(TimeValue t, Interval &valid) override;
  // Reports the file name when it is set and, with FILE_ENUM_MISSING_ONLY, cannot be found
  // (BMMGetFullFilename).
  void EnumAuxFiles(NameEnumCallback &nameEnum, DWORD flags) override;

  // Names the image file; it is read by LoadMapFiles.
  void SetMapName(const char *name);
  const char *GetMapName();
  // Uses bm (taken over; null drops the image) instead of a file.
  void SetBitmap(Bitmap *bm);
  Bitmap *GetBitmap(TimeValue) { return bitmap_; }

private:
  Bitmap *bitmap_ = nullptr;
  // The file the image came from; empty for images set directly.
  std::string loadedName_;
};

// The class descriptor of BitmapTex.
ClassDesc2 *GetBitmapTexDesc();
