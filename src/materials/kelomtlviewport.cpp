// The main material in interactive viewports: its diffuse map as one cached texture.
#include "materials/kelomtl.h"

#include "host/gfx.h"

void KeloMtl::discardViewportTexture() {
  if (viewportTexture_ != nullptr)
    viewportTexture_->DeleteThis();
  viewportTexture_ = nullptr;
  viewportValid_.SetEmpty();
}

void KeloMtl::ActivateTexDisplay(BOOL onoff) {
  if (!onoff)
    discardViewportTexture();
}

void KeloMtl::SetupGfxMultiMaps(TimeValue t, Material *mtl, MtlMakerCallback &cb) {
  Texmap *map = activeMap(kelomtl::diffuseSlot);
  if (viewportTexture_ != nullptr && !viewportValid_.InInterval(t))
    discardViewportTexture();
  if (viewportTexture_ == nullptr && map != nullptr) {
    Interval valid = FOREVER;
    if (Bitmap *image = map->GetVPDisplayBitmap(t, valid)) {
      viewportTexture_ = cb.CreateHandle(image);
      image->DeleteThis();
      viewportValid_ = valid;
    }
  }
  TextureInfo info;
  const bool shown = viewportTexture_ != nullptr && map != nullptr;
  if (shown) {
    cb.GetGfxTexInfoFromTexmap(t, info, map);
    info.textHandle = viewportTexture_->GetHandle();
    // A map that repeats in both directions covers the surface and tints it; any other is laid
    // over the lit colour where it has alpha.
    const bool coversU = (info.tiling & (U_WRAP | U_MIRROR)) != 0, coversV = (info.tiling & (V_WRAP | V_MIRROR)) != 0;
    info.colorOp = coversU && coversV ? TEXOP_MODULATE : TEXOP_ALPHA_BLEND;
  }
  if (auto *hardware = static_cast<HardwareMaterial *>(GetProperty(PROPID_HARDWARE_MATERIAL))) {
    hardware->SetNumTexStages(shown ? 1 : 0);
    if (shown)
      hardware->SetTextureStage(0, info);
  } else if (mtl != nullptr) {
    mtl->texture.assign(shown ? 1 : 0, info);
  }
}
