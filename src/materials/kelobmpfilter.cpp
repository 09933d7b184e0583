/*
 * Samples a bitmap parameter with bilinear filtering at one mapping channel, and supplies the
 * class descriptor, parameter block and file handling the host needs for such a map. Parameters
 * live in the block; Update copies them into plain members and EvalColor reads only those copies.
 * LoadMapFiles makes sure the bitmap is loaded and moves it to the frame of the requested time.
 * RenderBegin drops the cached bitmap pointer, so LoadMapFiles, or an Update whose interval has
 * lapsed, must run before EvalColor can return anything but transparent black.
 */
#include "materials/kelobmpfilter.h"

#include "foundation/moduleinstance.h"
#include "host/bitarray.h"
#include "host/iload.h"
#include "host/isave.h"
#include "host/matrix3.h"
#include "host/paramblock.h"
#include "host/parammap2.h"
#include "host/pbbitmap.h"
#include "host/remapdir.h"
#include "host/shadecontext.h"
#include "materials/kelomtl.h"
#include "materials/krendercompatibility.h"
#include "materials/mapresources.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr int bitmapButton[] = {1485};
constexpr int uOffsetSpinner[] = {1486, 1487};
constexpr int vOffsetSpinner[] = {1488, 1489};
constexpr int uFlipCheck[] = {1490};
constexpr int vFlipCheck[] = {1491};
constexpr int channelSpinner[] = {484, 490};

// The default of -0.5 puts texel centres at whole positions: in a bitmap 4 wide, u = 0.125 gives 4
// * 0.125 - 0.5 = 0, exactly texel 0. The offset is in texels, not in fractions of the bitmap.
ParamDef offsetDef(ParamID id, const char *name, const int *spinner) {
  return {.ID = id, .int_name = name, .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .local_name = mapresources::spinText,
          .def = {.f = -0.5f}, .has_range = true, .range_low = {.f = -1e9f}, .range_high = {.f = 1e9f},
          .ctrl_type = TYPE_SPINNER, .ctrl_count = 2, .ctrl_IDs = spinner, .spin_scale = 0.1f};
}

ParamDef flipDef(ParamID id, const char *name, const int *check) {
  return {.ID = id, .int_name = name, .type = TYPE_BOOL, .flags = P_ANIMATABLE, .local_name = mapresources::spinText,
          .ctrl_type = TYPE_SINGLECHEKBOX, .ctrl_count = 1, .ctrl_IDs = check};
}

// The rollout handles nothing itself: the automatic controls do all the work.
class BmpFilterDlgProc : public ParamMap2UserDlgProc {
public:
  INT_PTR DlgProc(TimeValue, IParamMap2 *, HWND, UINT message, WPARAM, LPARAM) override {
    return message == WM_INITDIALOG || message == WM_COMMAND ? TRUE : FALSE;
  }
  // Empty because the procedure is a member of the class descriptor and is not allocated on its
  // own; deleting it here would corrupt the descriptor.
  void DeleteThis() override {}
};

class KeloBmpFilterClassDesc : public ClassDesc2 {
public:
  KeloBmpFilterClassDesc() {
    using P = KeloBmpFilter;
    block_ = std::make_unique<ParamBlockDesc2>(
        P::blockId, "params", mapresources::parametersText, this, P_AUTO_CONSTRUCT | P_AUTO_UI, 0,
        mapresources::bmpFilterDialog, mapresources::parametersText,
        std::initializer_list<ParamDef>{
            {.ID = P::bitmap, .int_name = "bitmap", .type = TYPE_BITMAP, .local_name = mapresources::spinText,
             .ctrl_type = TYPE_BITMAPBUTTON, .ctrl_count = 1, .ctrl_IDs = bitmapButton},
            offsetDef(P::u_offset, "u_offset", uOffsetSpinner),
            offsetDef(P::v_offset, "v_offset", vOffsetSpinner),
            flipDef(P::u_flip, "u_flip", uFlipCheck),
            flipDef(P::v_flip, "v_flip", vFlipCheck),
            {.ID = P::channel, .int_name = "channel", .type = TYPE_INT, .local_name = mapresources::spinText,
             .def = {.i = 1}, .has_range = true, .range_low = {.i = 1}, .range_high = {.i = 100},
             .ctrl_type = TYPE_SPINNER, .ctrl_count = 2, .ctrl_IDs = channelSpinner, .spin_scale = 1.0f,
             .spin_type = EDITTYPE_INT},
        });
    // The block keeps a plain pointer to the member, which stays valid because the descriptor is a
    // static object.
    block_->dlg_proc = &dlgProc_;
    compatibility_.Init(*this);
  }

  int IsPublic() override { return 1; }
  void *Create(BOOL) override { return new KeloBmpFilter(); }
  const char *ClassName() override { return "KeloBmpFilter"; }
  SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
  Class_ID ClassID() override { return KeloBmpFilterClassId; }
  const char *Category() override { return ""; }
  const char *InternalName() override { return "KeloBmpFilter"; }
  HINSTANCE HInstance() override { return moduleInstance(); }

private:
  std::unique_ptr<ParamBlockDesc2> block_;
  BmpFilterDlgProc dlgProc_;
  KRenderCompatibility compatibility_;
};

// The whole number a wrapped into 0 .. size - 1 with a true modulo, in floating point (fmod is
// exact) so that no huge coordinate converts out of range.
int wrapIndex(double a, int size) {
  // fmod keeps the sign of a, so -1 with size 4 gives -1 and then 3. The size must be positive,
  // which EvalColor checks before it calls this.
  double wrapped = std::fmod(a, size);
  if (wrapped < 0.0)
    wrapped += size;
  return std::clamp(static_cast<int>(wrapped), 0, size - 1);
}

}  // namespace

// The descriptor is built on the first call, and every later call returns the same object.
ClassDesc2 *GetKeloBmpFilterDesc() {
  static KeloBmpFilterClassDesc desc;
  return &desc;
}

// fetchBitmap and Update use pblock_ without a null check, so they rely on the block created here.
KeloBmpFilter::KeloBmpFilter() { GetKeloBmpFilterDesc()->MakeAutoParamBlocks(this); }

void *KeloBmpFilter::GetInterface(ULONG id) {
  // The cast must come before the conversion to void *, which carries no type: the caller will
  // read the pointer as an ISubMap.
  if (id == I_SUBMAP)
    return static_cast<ISubMap *>(&subMap_);
  if (id == keloObjectInterfaceIdA || id == keloObjectInterfaceIdB)
    return this;
  return Texmap::GetInterface(id);
}

Animatable *KeloBmpFilter::SubAnim(int i) { return i == 0 ? pblock_ : nullptr; }

// The block's local name, string 67.
std::string KeloBmpFilter::SubAnimName(int i) { return i == 0 ? "Parameters" : std::string(); }

RefTargetHandle KeloBmpFilter::GetReference(int i) { return i == 0 ? pblock_ : nullptr; }

void KeloBmpFilter::SetReference(int i, RefTargetHandle target) {
  // A target of another type, or null, leaves pblock_ null.
  if (i == 0)
    pblock_ = dynamic_cast<IParamBlock2 *>(target);
}

RefResult KeloBmpFilter::NotifyRefChanged(const Interval &, RefTargetHandle target, PartID &, RefMessage message) {
  if (message == REFMSG_CHANGE) {
    // Only marks the cached values stale; the next Update reads them again. The rollout is redrawn
    // just for changes that come from the map's own block while it has a parameter map.
    validity_ = NEVER;
    if (target != nullptr && target == pblock_ && pblock_->GetMap() != nullptr)
      pblock_->GetMap()->Invalidate();
  }
  return REF_SUCCEED;
}

void KeloBmpFilter::fetchBitmap(TimeValue t) {
  // The bitmap's interval is thrown away, so the choice of bitmap never shortens validity_.
  Interval ignored = FOREVER;
  ReferenceTarget *value = nullptr;
  pblock_->GetValue(bitmap, t, value, ignored);
  bitmap_ = dynamic_cast<PBBitmap *>(value);
}

void KeloBmpFilter::takeSize() {
  width_ = height_ = 1;
  if (bitmap_ == nullptr || bitmap_->bm == nullptr)
    return;
  const BitmapStorage *storage = bitmap_->bm->Storage();
  // A size of 0 makes EvalColor return early, before wrapIndex could divide by it.
  width_ = storage != nullptr ? storage->Width() : 0;
  height_ = storage != nullptr ? storage->Height() : 0;
}

void KeloBmpFilter::Update(TimeValue t, Interval &valid) {
  if (!validity_.InInterval(t)) {
    // Starts at the widest interval because each GetValue below narrows it to the span in which
    // its value holds; starting from the old one would leave it too short.
    validity_ = FOREVER;
    fetchBitmap(t);
    pblock_->GetValue(u_offset, t, uOffset_, validity_);
    pblock_->GetValue(v_offset, t, vOffset_, validity_);
    pblock_->GetValue(u_flip, t, uFlip_, validity_);
    pblock_->GetValue(v_flip, t, vFlip_, validity_);
    pblock_->GetValue(channel, t, channel_, validity_);
    takeSize();
  }
  valid &= validity_;
}

Interval KeloBmpFilter::Validity(TimeValue t) {
  Interval valid = FOREVER;
  // Brings the cache up to date first, since validity_ may still describe another time.
  Update(t, valid);
  return validity_;
}

void KeloBmpFilter::Reset() {
  validity_ = NEVER;
  GetKeloBmpFilterDesc()->Reset(this);
}

int KeloBmpFilter::RenderBegin(TimeValue, ULONG) {
  // Leaves validity_ alone, so an Update at a time still covered does not fetch the bitmap again;
  // LoadMapFiles does.
  bitmap_ = nullptr;
  return 1;
}

int KeloBmpFilter::LoadMapFiles(TimeValue t) {
  bitmap_ = nullptr;
  fetchBitmap(t);
  if (bitmap_ == nullptr)
    return 0;
  // The file is opened only once, at frame 0; later calls just move to another frame.
  if (bitmap_->bm == nullptr) {
    bitmap_->bi.SetCurrentFrame(0);
    // The host's previous silent mode is saved and put back around each bitmap manager call, so a
    // caller that had already silenced messages keeps its setting.
    const BOOL previous = TheManager->SetSilentMode(TRUE);
    BMMRES status = BMMRES_SUCCESS;
    bitmap_->bm = TheManager->Load(&bitmap_->bi, &status);
    TheManager->SetSilentMode(previous);
    if (bitmap_->bm == nullptr)
      return status;
  }
  // Frames of a sequence count in frames, not ticks.
  bitmap_->bi.SetCurrentFrame(t / GetTicksPerFrame());
  const BOOL previous = TheManager->SetSilentMode(TRUE);
  const BMMRES result = bitmap_->bm->GoTo(&bitmap_->bi);
  TheManager->SetSilentMode(previous);
  // An Update that ran before the bitmap was loaded has cached 1 x 1, so the size is taken again
  // here.
  takeSize();
  return result;
}

AColor KeloBmpFilter::texel(int a, int b) const {
  // Indices arrive already wrapped, so mirroring keeps them in range: at width 4, column 0 becomes
  // 3. The bitmap must be loaded, which EvalColor has checked.
  if (uFlip_)
    a = width_ - 1 - a;
  if (vFlip_)
    b = height_ - 1 - b;
  BMM_Color_fl pixel;
  if (bitmap_->bm->Storage() == nullptr || !bitmap_->bm->GetPixels(a, b, 1, &pixel))
    return AColor(0.0f, 0.0f, 0.0f, 0.0f);
  return AColor(pixel.r, pixel.g, pixel.b, pixel.a);
}

AColor KeloBmpFilter::EvalColor(ShadeContext &sc) {
  const AColor none(0.0f, 0.0f, 0.0f, 0.0f);
  if (bitmap_ == nullptr || bitmap_->bm == nullptr || width_ <= 0 || height_ <= 0)
    return none;
  const Point3 uvw = sc.UVW(channel_);
  // Worked out in double so that large coordinates keep more of their fraction, which becomes the
  // blend weight.
  const double x = static_cast<double>(width_) * uvw.x + uOffset_;
  const double y = static_cast<double>(height_) * uvw.y + vOffset_;
  // Infinity and NaN have no texel, and would reach the integer conversion in wrapIndex.
  if (!std::isfinite(x) || !std::isfinite(y))
    return none;
  const double ix = std::floor(x);
  const double iy = std::floor(y);
  const float fx = static_cast<float>(x - ix);
  const float fy = static_cast<float>(y - iy);
  // Each neighbour is wrapped by itself, so the last column blends with the first: at width 4 and
  // the default offset, u = 1 gives x = 3.5, hence columns 3 and 0 at half weight each.
  const int x0 = wrapIndex(ix, width_), x1 = wrapIndex(ix + 1.0, width_);
  const int y0 = wrapIndex(iy, height_), y1 = wrapIndex(iy + 1.0, height_);
  return texel(x0, y0) * ((1.0f - fx) * (1.0f - fy)) + texel(x1, y0) * (fx * (1.0f - fy)) +
         texel(x0, y1) * ((1.0f - fx) * fy) + texel(x1, y1) * (fx * fy);
}

// The identity, because offsets and flips are applied in EvalColor and are not part of a UV
// transform.
void KeloBmpFilter::GetUVTransform(Matrix3 &uvtrans) { uvtrans = Matrix3(TRUE); }

// Reports the cached channel, so the answer is that of the last Update.
void KeloBmpFilter::MappingsRequired(int, BitArray &mapreq, BitArray &) { mapreq.Set(channel_); }

ParamDlg *KeloBmpFilter::CreateParamDlg(HWND hwMtlEdit, IMtlParams *imp) {
  return GetKeloBmpFilterDesc()->CreateParamDlgs(hwMtlEdit, imp, this);
}

IOResult KeloBmpFilter::Save(ISave *isave) {
  isave->BeginChunk(baseChunk);
  const IOResult result = MtlBase::Save(isave);
  // The chunk is closed before the result is tested, so it is balanced on failure too.
  isave->EndChunk();
  if (result != IO_OK)
    return result;
  return isave->ok() ? IO_OK : IO_ERROR;
}

IOResult KeloBmpFilter::Load(ILoad *iload) {
  IOResult result;
  // Chunks with other ids are passed over by CloseChunk; IO_END is the normal way out and is
  // turned into IO_OK below.
  while ((result = iload->OpenChunk()) == IO_OK) {
    if (iload->CurChunkID() == baseChunk && (result = MtlBase::Load(iload)) != IO_OK)
      return result;
    if ((result = iload->CloseChunk()) != IO_OK)
      return result;
  }
  return result == IO_END ? IO_OK : result;
}

ReferenceTarget *KeloBmpFilter::Clone(RemapDir &remap) {
  auto *copy = new KeloBmpFilter();
  copy->SetName(GetName());
  BaseClone(this, copy, remap);
  // Replaces the block that the constructor gave the copy. The copy's validity_ is still NEVER, so
  // its first Update reads the cloned values.
  copy->ReplaceReference(0, remap.CloneRef(pblock_));
  return copy;
}
