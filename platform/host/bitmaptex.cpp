/*
 * Samples an image at a shading point's map coordinates and keeps that image loaded from the file
 * named in the parameter block. LoadMapFiles, which Update also runs, fills bitmap_; EvalColor and
 * GetVPDisplayBitmap only read it and never load, so a new file name takes effect at the next
 * load. Tiling, offset and map channel are read from the block at every evaluation. The texture
 * owns its image, and each change of it passes through SetBitmap.
 */
#include "host/bitmaptex.h"

#include "host/bitmap.h"
#include "host/classdesc.h"
#include "host/nameenumcallback.h"
#include "host/paramtable.h"
#include "host/shadecontext.h"

#include <cmath>
#include <vector>

namespace {

class BitmapTexClassDesc : public ClassDesc2 {
public:
  int IsPublic() override { return 1; }
  void *Create(BOOL) override { return new BitmapTex; }
  const char *ClassName() override { return "Bitmap"; }
  SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
  Class_ID ClassID() override { return bmTexClassID; }
  const char *Category() override { return ""; }
  const char *InternalName() override { return "Bitmaptexture"; }
};

// Must stay above bitmapTexParams: objects of one source file are constructed in order of
// definition, and the description registers itself with this descriptor from its constructor.
BitmapTexClassDesc bitmapTexDesc;

ParamBlockDesc2 bitmapTexParams(
    0, "parameters", 0, &bitmapTexDesc, 0, 0, 0, 0,
    {
        paramDef(bmtex_fileName, "fileName", TYPE_FILENAME, textValue("")),
        ranged(paramDef(bmtex_mapChannel, "mapChannel", TYPE_INT, intValue(1)), intValue(0), intValue(99)),
        paramDef(bmtex_uTiling, "uTiling", TYPE_FLOAT, floatValue(1.0f)),
        paramDef(bmtex_vTiling, "vTiling", TYPE_FLOAT, floatValue(1.0f)),
        paramDef(bmtex_uOffset, "uOffset", TYPE_FLOAT, floatValue(0.0f)),
        paramDef(bmtex_vOffset, "vOffset", TYPE_FLOAT, floatValue(0.0f)),
    });

// x wrapped into [0, n).
int wrap(int x, int n) {
  // The remainder takes the sign of x, so a negative one is shifted up: wrap(-1, 4) gives -1, then
  // 3. n must be above zero.
  int r = x % n;
  return r < 0 ? r + n : r;
}

} // namespace

ClassDesc2 *GetBitmapTexDesc() { return &bitmapTexDesc; }

BitmapTex::BitmapTex() { ReplaceReference(0, CreateParameterBlock2(&bitmapTexParams, this)); }

BitmapTex::~BitmapTex() { SetBitmap(nullptr); }

AColor BitmapTex::EvalColor(ShadeContext &sc) {
  if (bitmap_ == nullptr) return AColor(0.0f, 0.0f, 0.0f, 1.0f);
  const TimeValue t = sc.CurTime();
  const Point3 uvw = sc.UVW(pblock_->GetInt(bmtex_mapChannel, t));
  float u = uvw.x * pblock_->GetFloat(bmtex_uTiling, t) + pblock_->GetFloat(bmtex_uOffset, t);
  float v = uvw.y * pblock_->GetFloat(bmtex_vTiling, t) + pblock_->GetFloat(bmtex_vOffset, t);
  // Subtracting the floor also wraps negative values upwards: -0.25 becomes 0.75. An infinite
  // value turns into not-a-number here, which the checks below catch.
  u -= std::floor(u);
  v -= std::floor(v);
  // A coordinate with no place in the image (not a number, or tiled beyond the float range) reads
  // as 0, so no pixel index is made from it.
  if (!std::isfinite(u)) u = 0.0f;
  if (!std::isfinite(v)) v = 0.0f;
  const int w = bitmap_->Width(), h = bitmap_->Height();
  // Pixel centres sit at half-integer positions; row 0 is the top of the image.
  const float x = u * static_cast<float>(w) - 0.5f, y = (1.0f - v) * static_cast<float>(h) - 0.5f;
  // With w = 4 and u = 0, x is -0.5, so x0 is -1 and fx is 0.5: columns 3 (wrapped) and 0 are
  // blended equally. A plain cast would round towards zero and give column 0 with a negative
  // fraction.
  const float x0f = std::floor(x), y0f = std::floor(y);
  const float fx = x - x0f, fy = y - y0f;
  const int x0 = static_cast<int>(x0f), y0 = static_cast<int>(y0f);
  BMM_Color_fl p[4];
  bitmap_->GetPixels(wrap(x0, w), wrap(y0, h), 1, &p[0]);
  bitmap_->GetPixels(wrap(x0 + 1, w), wrap(y0, h), 1, &p[1]);
  bitmap_->GetPixels(wrap(x0, w), wrap(y0 + 1, h), 1, &p[2]);
  bitmap_->GetPixels(wrap(x0 + 1, w), wrap(y0 + 1, h), 1, &p[3]);
  // The order matches p: bit 0 of the index steps in x, bit 1 in y. The four weights add up to 1,
  // so an even area keeps its colour.
  const float weight[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
  AColor c(0.0f, 0.0f, 0.0f, 0.0f);
  for (int i = 0; i < 4; ++i) c += AColor(p[i].r, p[i].g, p[i].b, p[i].a) * weight[i];
  return c;
}

// Holds the same mapping as EvalColor, u * uTiling + uOffset and likewise for v, as scale rows and
// a translation. The rows are set one by one, so ValidateFlags has to come last to bring the
// identity flags in line with them.
void BitmapTex::GetUVTransform(Matrix3 &uvtrans) {
  uvtrans = Matrix3(TRUE);
  uvtrans.SetRow(0, Point3(pblock_->GetFloat(bmtex_uTiling), 0.0f, 0.0f));
  uvtrans.SetRow(1, Point3(0.0f, pblock_->GetFloat(bmtex_vTiling), 0.0f));
  uvtrans.SetTrans(Point3(pblock_->GetFloat(bmtex_uOffset), pblock_->GetFloat(bmtex_vOffset), 0.0f));
  uvtrans.ValidateFlags();
}

// The result is a separate bitmap, made anew on every call, so it stays usable when SetBitmap
// later frees the texture's own image. Pixels travel a row at a time as floats, whatever type the
// source has.
Bitmap *BitmapTex::GetVPDisplayBitmap(TimeValue, Interval &) {
  if (bitmap_ == nullptr) return nullptr;
  BitmapInfo bi;
  bi.SetWidth(bitmap_->Width());
  bi.SetHeight(bitmap_->Height());
  bi.SetType(BMM_FLOAT_RGBA_32);
  Bitmap *copy = TheManager->Create(&bi);
  if (copy == nullptr) return nullptr;
  std::vector<BMM_Color_fl> row(static_cast<size_t>(bitmap_->Width()));
  for (int y = 0; y < bitmap_->Height(); ++y) {
    bitmap_->GetPixels(0, y, bitmap_->Width(), row.data());
    copy->PutPixels(0, y, bitmap_->Width(), row.data());
  }
  return copy;
}

int BitmapTex::LoadMapFiles(TimeValue t) {
  const char *name = pblock_->GetStr(bmtex_fileName, t);
  if (name == nullptr || name[0] == '\0') return 1;
  // Only names are compared, so a file rewritten under the same name is not read again. An image
  // set directly has an empty loadedName_ and is therefore replaced once a file name is set.
  if (bitmap_ != nullptr && loadedName_ == name) return 1;
  BitmapInfo bi(name);
  BMMRES status = BMMRES_SUCCESS;
  Bitmap *bm = TheManager->Load(&bi, &status);
  SetBitmap(bm);
  // Has to follow SetBitmap, which clears loadedName_. After a failed load the name stays empty,
  // so the next call tries the file again.
  loadedName_ = bm != nullptr ? name : "";
  return bm != nullptr;
}

void BitmapTex::Update(TimeValue t, Interval &) { LoadMapFiles(t); }

void BitmapTex::EnumAuxFiles(NameEnumCallback &nameEnum, DWORD flags) {
  const char *name = pblock_->GetStr(bmtex_fileName);
  if (name != nullptr && name[0] != '\0') {
    BitmapInfo bi(name);
    if (!(flags & FILE_ENUM_MISSING_ONLY) || !BMMGetFullFilename(&bi))
      nameEnum.RecordName(name);
  }
  SingleBlockOwner<Texmap>::EnumAuxFiles(nameEnum, flags);
}

void BitmapTex::SetMapName(const char *name) { pblock_->SetValue(bmtex_fileName, 0, name); }

const char *BitmapTex::GetMapName() { return pblock_->GetStr(bmtex_fileName); }

void BitmapTex::SetBitmap(Bitmap *bm) {
  // Passing the bitmap already held must not free it, since it stays in use.
  if (bitmap_ != nullptr && bitmap_ != bm) bitmap_->DeleteThis();
  bitmap_ = bm;
  loadedName_.clear();
}
