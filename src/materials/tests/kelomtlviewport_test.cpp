// The main material in interactive viewports: its diffuse map as one texture, cached while valid,
// through the viewport material's texture list or the hardware material the host attaches.
#include "materials/kelomtl.h"

#include "host/bitmap.h"
#include "host/gfx.h"
#include "host/paramblock.h"
#include "materials/tests/kelomtltesting.h"

#include <gtest/gtest.h>

using kelomtltest::newMaterial;
using kelomtltest::ProbeMap;

namespace {

// A map whose viewport picture is one texel of its mono value, valid over `validity`.
class PictureMap : public ProbeMap {
public:
  int GetTextureTiling() override { return tiling; }
  Bitmap *GetVPDisplayBitmap(TimeValue, Interval &valid) override {
    ++pictures;
    valid &= validity;
    BitmapInfo bi;
    bi.SetWidth(1);
    bi.SetHeight(1);
    bi.SetType(BMM_FLOAT_RGBA_32);
    Bitmap *image = TheManager->Create(&bi);
    BMM_Color_fl texel{mono, mono, mono, 1.0f};
    image->PutPixels(0, 0, 1, &texel);
    return image;
  }

  int tiling = U_WRAP | V_WRAP;
  int pictures = 0;
};

class KeloMtlViewport : public ::testing::Test {
protected:
  void SetUp() override {
    map = new PictureMap();
    mtl->SetSubTexmap(kelomtl::diffuseSlot, map);
    Interval valid = FOREVER;
    mtl->Update(0, valid);
  }

  // The display outlives the material, which gives its texture back when it goes.
  HeadlessTextures display;
  Material viewport;
  kelomtltest::MaterialPtr mtl = newMaterial();
  PictureMap *map = nullptr;
};

TEST_F(KeloMtlViewport, OneTextureOfTheDiffuseMapIsMadeOnceWhileItHolds) {
  EXPECT_TRUE(mtl->SupportTexDisplay());
  EXPECT_TRUE(mtl->SupportsMultiMapsInViewport());
  map->validity = Interval(0, 100);
  map->mono = 0.25f;
  mtl->SetupGfxMultiMaps(0, &viewport, display);
  ASSERT_EQ(viewport.texture.size(), 1u);
  ASSERT_EQ(display.live().size(), 1u);
  const DWORD_PTR first = viewport.texture[0].textHandle;
  EXPECT_EQ(display.live().begin()->first, first);
  EXPECT_FLOAT_EQ(display.live().begin()->second.pixels[0].r, 0.25f);

  mtl->SetupGfxMultiMaps(100, &viewport, display);
  EXPECT_EQ(display.made(), 1);
  EXPECT_EQ(viewport.texture[0].textHandle, first);

  // Past its validity the texture is made again and the old one given back.
  mtl->SetupGfxMultiMaps(101, &viewport, display);
  EXPECT_EQ(display.made(), 2);
  ASSERT_EQ(display.live().size(), 1u);
  EXPECT_NE(viewport.texture[0].textHandle, first);
  EXPECT_EQ(display.live().count(viewport.texture[0].textHandle), 1u);

  mtl->ActivateTexDisplay(TRUE);
  EXPECT_EQ(display.live().size(), 1u);
  mtl->ActivateTexDisplay(FALSE);
  EXPECT_TRUE(display.live().empty());
  mtl->SetupGfxMultiMaps(101, &viewport, display);
  EXPECT_EQ(display.made(), 3);
}

TEST_F(KeloMtlViewport, RepeatingMapsModulateOthersBlendByAlpha) {
  const struct {
    int tiling, op;
  } cases[] = {{U_WRAP | V_WRAP, TEXOP_MODULATE},   {U_MIRROR | V_MIRROR, TEXOP_MODULATE},
               {U_WRAP | V_MIRROR, TEXOP_MODULATE}, {U_WRAP, TEXOP_ALPHA_BLEND},
               {V_MIRROR, TEXOP_ALPHA_BLEND},       {0, TEXOP_ALPHA_BLEND}};
  for (const auto &c : cases) {
    map->tiling = c.tiling;
    mtl->SetupGfxMultiMaps(0, &viewport, display);
    ASSERT_EQ(viewport.texture.size(), 1u);
    EXPECT_EQ(viewport.texture[0].tiling, c.tiling);
    EXPECT_EQ(viewport.texture[0].colorOp, c.op) << c.tiling;
  }
  EXPECT_EQ(display.made(), 1);
}

TEST_F(KeloMtlViewport, AnAttachedHardwareMaterialTakesTheTextureInstead) {
  HardwareMaterial hardware;
  mtl->SetProperty(PROPID_HARDWARE_MATERIAL, &hardware);
  mtl->SetupGfxMultiMaps(0, &viewport, display);
  EXPECT_TRUE(viewport.texture.empty());
  ASSERT_EQ(hardware.GetNumTexStages(), 1);
  EXPECT_EQ(display.live().count(hardware.GetTextureStage(0)->textHandle), 1u);
  EXPECT_EQ(hardware.GetTextureStage(0)->colorOp, TEXOP_MODULATE);

  // Without a diffuse map the stage goes.
  mtl->SetSubTexmap(kelomtl::diffuseSlot, nullptr);
  Interval valid = FOREVER;
  mtl->Update(0, valid);
  mtl->SetupGfxMultiMaps(0, &viewport, display);
  EXPECT_EQ(hardware.GetNumTexStages(), 0);
  EXPECT_TRUE(display.live().empty());
  mtl->SetProperty(PROPID_HARDWARE_MATERIAL, nullptr);
}

// A change of the material or its maps shows at the next set-up; a deleted material gives its
// texture back.
TEST_F(KeloMtlViewport, ChangesRemakeTheTextureAndDeletingGivesItBack) {
  mtl->SetupGfxMultiMaps(0, &viewport, display);
  map->mono = 0.75f;
  map->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  mtl->SetupGfxMultiMaps(0, &viewport, display);
  EXPECT_EQ(display.made(), 2);
  ASSERT_EQ(display.live().size(), 1u);
  EXPECT_FLOAT_EQ(display.live().begin()->second.pixels[0].r, 0.75f);
  mtl.reset();
  EXPECT_TRUE(display.live().empty());
}

}  // namespace
