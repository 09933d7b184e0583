// The light material: its identity and host operations, its cached parameters, the BSDF that it
// hands the core at the fixture's hit (on the plane z = 0, facing up), and its scene chunks.
#include "materials/kelolightmtl.h"

#include "host/iload.h"
#include "host/isave.h"
#include "host/paramblock.h"
#include "host/remapdir.h"
#include "host/tests/testshadecontext.h"
#include "materials/tests/kelomtltesting.h"
#include "materialsfixture.h"
#include "sobrane/renderchannel.h"
#include "sobrane/shadefragment.h"
#include "sobrane/testing/expectnear.h"
#include "sobrane/testing/stubchannel.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace materialstest {
namespace {

using kelomtltest::DeleteTarget;
using LightMtlPtr = std::unique_ptr<KeloLightMtl, DeleteTarget>;
using P = KeloLightMtl;

// These tests drive the material through a fixture that keeps it inside a started render, because
// getBSDF yields a sampler only between renderBegin and renderEnd. Parameters are written to the
// block and cached by Update; Shade then leaves colour, transparency and alpha in the fixture's
// context, where the tests read them. The chunk tests need no render and pass bytes between ISave
// and ILoad in memory.
const Vector up(0.0f, 0.0f, 1.0f);
const Vector down(0.0f, 0.0f, -1.0f);

// A map of one colour.
class ColourMap : public Texmap {
public:
  explicit ColourMap(AColor colour) : colour(colour) {}
  AColor EvalColor(ShadeContext &) override { return colour; }
  // Public so that a test can change an attached map's answer; the next Shade sees the new colour
  // without another update.
  AColor colour;
};

class KeloLightMtlTest : public MaterialsFixture {
protected:
  void SetUp() override {
    MaterialsFixture::SetUp();
    hitFrom(down);
    update();
    mtl->renderBegin(0, driver.get());
  }
  void TearDown() override {
    // Some tests have already ended the render themselves, so the material must accept a second
    // renderEnd. It comes before the base TearDown because it still uses the fixture's driver.
    mtl->renderEnd(driver.get());
    MaterialsFixture::TearDown();
  }
  void hitFrom(const Vector &view) {
    setHit(view, up, up);
    // The context inherits a backFace from each of two bases; copying one to the other makes the
    // host side and the core side agree on which face was hit.
    context->ShadeContext::backFace = context->KeloContext::backFace;
  }
  void update() {
    Interval valid = FOREVER;
    mtl->Update(0, valid);
  }
  // Writes the value at time 0 and updates at once, since shading works from the cached parameters
  // and not from the block.
  template <class T>
  void set(ParamID id, T value) {
    mtl->GetParamBlock(0)->SetValue(id, 0, value);
    update();
  }
  // The context's result after the host's Shade.
  CoreColor shaded() {
    mtl->Shade(*context);
    return context->resultColor;
  }

  LightMtlPtr mtl{new KeloLightMtl()};
};

TEST_F(KeloLightMtlTest, IdentityReferencesAndMapSlots) {
  ClassDesc2 *desc = GetKeloLightMtlDesc();
  EXPECT_STREQ(desc->ClassName(), "KeloLightMtl");
  EXPECT_STREQ(desc->InternalName(), "KeloLightMtl");
  EXPECT_STREQ(desc->Category(), "Kelo");
  EXPECT_EQ(desc->SuperClassID(), MATERIAL_CLASS_ID);
  EXPECT_EQ(desc->ClassID(), Class_ID(0x7ccf263e, 0x3f5b39b9));
  EXPECT_EQ(mtl->GetInterface(0x66b073ea), mtl.get());
  EXPECT_EQ(mtl->GetInterface(0x2f96f73), mtl.get());
  // The cast selects the KRenderMtl base, whose address need not be that of the whole material.
  EXPECT_EQ(mtl->GetInterface(0x13072005), static_cast<KUtils::KRenderMtl *>(mtl.get()));
  auto *subMap = static_cast<ISubMap *>(mtl->GetInterface(I_SUBMAP));
  ASSERT_NE(subMap, nullptr);

  // The index 7 still gives the one block, whereas the lookup by ID below finds nothing for 1.
  IParamBlock2 *block = mtl->GetParamBlock(7);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(mtl->GetParamBlockByID(0), block);
  EXPECT_EQ(mtl->GetParamBlockByID(1), nullptr);
  EXPECT_EQ(block->GetColor(P::color, 0), Color(1.0f, 1.0f, 1.0f));
  EXPECT_EQ(block->GetFloat(P::multiplier, 0), 1.0f);
  EXPECT_EQ(block->GetInt(P::texmapOnParam, 0), 1);
  EXPECT_EQ(block->GetInt(P::twoSidedParam, 0), 0);
  EXPECT_EQ(block->GetInt(P::opacityTexmapOnParam, 0), 1);

  EXPECT_EQ(mtl->NumRefs(), 3);
  EXPECT_EQ(mtl->NumSubs(), 3);
  EXPECT_EQ(mtl->SubAnim(0), block);
  // The last entry is the answer for index 3, one past the three sub-anims.
  const char *names[] = {"Light mtl parameters", "Color map", "Opacity map", "???"};
  for (int i = 0; i < 4; i++) EXPECT_EQ(mtl->SubAnimName(i), names[i]);

  auto *colour = new ColourMap(AColor(1.0f, 0.0f, 0.0f, 1.0f));
  auto *opacity = new ColourMap(AColor(1.0f, 1.0f, 1.0f, 1.0f));
  // One map goes in through the ISubMap interface and the other through the material, and both
  // must land in the same storage. Slot i appears as reference i + 1, because the parameter block
  // takes the first place.
  subMap->SetSubTexmap(0, colour);
  mtl->SetSubTexmap(1, opacity);
  EXPECT_EQ(subMap->NumSubTexmaps(), 2);
  EXPECT_EQ(mtl->GetReference(1), colour);
  EXPECT_EQ(mtl->GetReference(2), opacity);
  EXPECT_EQ(block->GetReferenceTarget(P::texmap, 0), colour);
  EXPECT_EQ(block->GetReferenceTarget(P::opacityTexmap, 0), opacity);
  EXPECT_EQ(subMap->GetSubTexmap(1), opacity);
  EXPECT_EQ(mtl->GetSubTexmap(2), nullptr);
  EXPECT_EQ(mtl->GetSubTexmapSlotName(0), "Light color");
  EXPECT_EQ(mtl->GetSubTexmapSlotName(1), "Opacity");
  EXPECT_EQ(mtl->GetSubTexmapSlotName(2), "");
}

TEST_F(KeloLightMtlTest, UpdateCachesTheBlockAndAChangeInvalidatesIt) {
  set(P::color, Color(1.0f, 0.5f, 0.25f));
  set(P::multiplier, 2.0f);
  // Colour and multiplier are reported separately here; only shading multiplies them, so (1, 0.5,
  // 0.25) × 2 gives (2, 1, 0.5).
  EXPECT_EQ(mtl->GetSelfIllumColor(), Color(1.0f, 0.5f, 0.25f));
  EXPECT_EQ(mtl->GetSelfIllum(), 2.0f);
  EXPECT_TRUE(mtl->Validity(0) == FOREVER);
  EXPECT_EQ(mtl->GetDiffuse(), Color());
  expectNearColor(shaded(), CoreColor(2.0f, 1.0f, 0.5f));
}

TEST_F(KeloLightMtlTest, ColourMapBlendsByItsAlphaUnderTheMultiplier) {
  set(P::color, Color(0.2f, 0.4f, 0.6f));
  set(P::multiplier, 3.0f);
  // With alpha 0 the map has no effect, which leaves the plain colour times 3: (0.6, 1.2, 1.8).
  auto *map = new ColourMap(AColor(1.0f, 0.0f, 0.5f, 0.0f));
  mtl->SetSubTexmap(0, map);
  update();
  expectNearColor(shaded(), CoreColor(0.6f, 1.2f, 1.8f));
  map->colour.a = 1.0f;
  expectNearColor(shaded(), CoreColor(3.0f, 0.0f, 1.5f));
  map->colour.a = 0.5f;
  // The blend is colour × (1 − a) + map × a, then the multiplier. Red is (0.2 × 0.5 + 1 × 0.5) × 3
  // = 1.8, green (0.4 × 0.5) × 3 = 0.6, and blue (0.3 + 0.25) × 3 = 1.65.
  expectNearColor(shaded(), CoreColor(1.8f, 0.6f, 1.65f));
  set(P::texmapOnParam, 0);
  expectNearColor(shaded(), CoreColor(0.6f, 1.2f, 1.8f));
}

TEST_F(KeloLightMtlTest, BackSideIsBlackUnlessTwoSidedAndKeepsItsTransparency) {
  set(P::color, Color(1.0f, 1.0f, 1.0f));
  auto *opacity = new ColourMap(AColor(0.25f, 0.25f, 0.25f, 1.0f));
  mtl->SetSubTexmap(1, opacity);
  update();
  // A view direction along the normal means the ray meets the surface from behind.
  hitFrom(up);
  expectNearColor(shaded(), black);
  // Transparency is 1 − 0.25 and alpha is the opacity itself; neither depends on whether this side
  // emits.
  expectNearColor(context->resultTransparency, CoreColor(0.75f, 0.75f, 0.75f));
  expectNearColor(context->resultAlpha, CoreColor(0.25f, 0.25f, 0.25f));
  set(P::twoSidedParam, 1);
  // Full white while the opacity is still 0.25: opacity does not dim the emitted colour.
  expectNearColor(shaded(), white);

  KUtils::BSDFSampler *bsdf = mtl->getBSDF(*context, false);
  ASSERT_NE(bsdf, nullptr);
  // At this back hit slot 0 is empty and slots 1 and 2 are filled; the next test finds slot 0
  // filled at a front hit.
  EXPECT_EQ(bsdf->getBRDF(0), nullptr);
  EXPECT_NE(bsdf->getBRDF(1), nullptr);
  EXPECT_NE(bsdf->getBRDF(2), nullptr);
  mtl->releaseBSDF(*context, bsdf);
}

TEST_F(KeloLightMtlTest, OpacityMapIsClampedAndShadowRaysSeeTheTransparency) {
  // The channels clamp to (1, 0, 0.5), so the transparency is (0, 1, 0.5).
  auto *opacity = new ColourMap(AColor(2.0f, -1.0f, 0.5f, 1.0f));
  mtl->SetSubTexmap(1, opacity);
  update();
  KUtils::BSDFSampler *bsdf = mtl->getBSDF(*context, false);
  ASSERT_NE(bsdf, nullptr);
  KUtils::BRDFSampler *brdf = bsdf->getBRDF(0);
  ASSERT_NE(brdf, nullptr);
  expectNearColor(brdf->getTransparency(*context), CoreColor(0.0f, 1.0f, 0.5f));
  // Light reaching it is only filtered.
  CoreColor light = white, unshadowed = white, weight = white;
  // The light arguments are changed in place: eval returns black because nothing is reflected, and
  // multiplies both by the transparency. getLightingColor treats its weight the same way.
  expectNearColor(brdf->eval(*context, up, light, unshadowed, 1.0f, 3), black);
  expectNearColor(light, CoreColor(0.0f, 1.0f, 0.5f));
  expectNearColor(unshadowed, CoreColor(0.0f, 1.0f, 0.5f));
  expectNearColor(brdf->getLightingColor(weight), black);
  expectNearColor(weight, CoreColor(0.0f, 1.0f, 0.5f));
  EXPECT_EQ(brdf->useIrradianceMap(), 1);
  mtl->releaseBSDF(*context, bsdf);

  // An opaque light material casts a full shadow.
  opacity->colour = AColor(1.0f, 1.0f, 1.0f, 1.0f);
  // On a shadow ray the emitted colour is left out, so the result is black although the material
  // is white.
  context->rayFlags |= KUtils::rayFlagShadow;
  mtl->Shade(*context);
  expectNearColor(context->resultColor, black);
  expectNearColor(context->resultTransparency, black);
  EXPECT_EQ(context->out.t, Color(0.0f, 0.0f, 0.0f));
}

TEST_F(KeloLightMtlTest, WritesSelfIlluminationAndItsChannelIndices) {
  set(P::multiplier, 2.0f);
  StubChannel selfIllumination(104, KUtils::channelTypeColor), selected(9001, KUtils::channelTypeColor);
  KUtils::RenderChannelList list;
  list.append(&selfIllumination);
  list.append(&selected);
  KUtils::ChannelLayout layout;
  layout.init(list);
  // The buffer's size comes from the layout, so init must run before it is allocated and bound.
  std::vector<unsigned char> values(layout.getBlockSize(), 0);
  KUtils::ShadeFragment fragment;
  fragment.bind(&layout, values.data());
  // Only index 1, the channel with ID 9001, is registered; the one with ID 104 receives the
  // self-illumination without being added.
  mtl->addRenderChannel(1);
  EXPECT_EQ(mtl->renderChannelList().count, 1);
  context->channels = &fragment;
  shaded();
  // The fragment and its buffer are locals, while the context belongs to the fixture and must not
  // keep pointing at them.
  context->channels = nullptr;
  CoreColor written[2];
  for (int i = 0; i < 2; i++) fragment.getChannelValue(i, &written[i]);
  expectNearColor(written[0], CoreColor(2.0f, 2.0f, 2.0f));
  expectNearColor(written[1], CoreColor(2.0f, 2.0f, 2.0f));
  mtl->renderEnd(driver.get());
  EXPECT_EQ(mtl->renderChannelList().count, 0);
}

TEST_F(KeloLightMtlTest, PoolsServeEachRenderThreadAndNothingOutsideARender) {
  KUtils::BSDFSampler *first = mtl->getBSDF(*context, false);
  ASSERT_NE(first, nullptr);
  mtl->releaseBSDF(*context, first);
  mtl->releaseBSDF(*context, nullptr);
  // A released sampler is handed out again, hence the same pointer; releasing null before that is
  // accepted.
  EXPECT_EQ(mtl->getBSDF(*context, false), first);
  mtl->releaseBSDF(*context, first);

  mtl->renderEnd(driver.get());
  EXPECT_EQ(mtl->getBSDF(*context, false), nullptr);
  // Outside a render the host's Shade sees a fully transparent hit.
  mtl->Shade(*context);
  expectNearColor(context->resultTransparency, white);
  TestShadeContext other;
  // Starting from white makes it visible that Shade overwrites the colour with black for a context
  // that is not the renderer's.
  other.out.c = Color(1.0f, 1.0f, 1.0f);
  mtl->Shade(other);
  EXPECT_EQ(other.out.c, Color(0.0f, 0.0f, 0.0f));
}

// The bytes of the material's own data.
std::vector<uint8_t> saved(KeloLightMtl &mtl, std::size_t capacity, IOResult &result) {
  // The capacity bounds how many bytes the stream takes; SIZE_MAX leaves it in effect unlimited.
  ISave isave(capacity);
  result = mtl.Save(&isave);
  return isave.bytes();
}

TEST(KeloLightMtlChunks, SaveWritesTheBaseThenAFourByteVersion) {
  LightMtlPtr mtl{new KeloLightMtl()};
  mtl->SetName("glow");
  IOResult result;
  const std::vector<uint8_t> bytes = saved(*mtl, SIZE_MAX, result);
  EXPECT_EQ(result, IO_OK);
  ILoad iload(bytes.data(), bytes.size());
  ASSERT_EQ(iload.OpenChunk(), IO_OK);
  EXPECT_EQ(iload.CurChunkID(), 0x5431);
  iload.CloseChunk();
  ASSERT_EQ(iload.OpenChunk(), IO_OK);
  EXPECT_EQ(iload.CurChunkID(), 0x5432);
  EXPECT_EQ(iload.CurChunkLength(), 4u);
  int32_t version = 0;
  EXPECT_EQ(readI32(&iload, version), IO_OK);
  EXPECT_EQ(version, 2);
  iload.CloseChunk();
  EXPECT_EQ(iload.OpenChunk(), IO_END);

  LightMtlPtr loaded{new KeloLightMtl()};
  // A second reader is needed because the first has been read to its end.
  ILoad again(bytes.data(), bytes.size());
  EXPECT_EQ(loaded->Load(&again), IO_OK);
  EXPECT_EQ(loaded->GetName(), std::string("glow"));
  EXPECT_EQ(loaded->version(), 2);

  // A medium that takes fewer bytes fails the save, whichever write it cuts.
  for (std::size_t capacity = 0; capacity < bytes.size(); capacity++) {
    saved(*mtl, capacity, result);
    EXPECT_EQ(result, IO_ERROR) << capacity;
  }
}

TEST(KeloLightMtlChunks, LoadTakesTheStoredVersionOrNoneAndFailsAShortOne) {
  auto load = [](auto write, IOResult &result) {
    ISave isave;
    write(isave);
    const std::vector<uint8_t> bytes = isave.bytes();
    LightMtlPtr mtl{new KeloLightMtl()};
    ILoad iload(bytes.data(), bytes.size());
    result = mtl->Load(&iload);
    return mtl->version();
  };
  IOResult result;
  // A new material saves itself as version 2, yet loading without a version chunk succeeds and
  // ends at 0.
  EXPECT_EQ(load([](ISave &) {}, result), 0);
  EXPECT_EQ(result, IO_OK);
  EXPECT_EQ(load(
                [](ISave &s) {
                  s.BeginChunk(0x5431);
                  writeText(&s, "old");
                  s.EndChunk();
                },
                result),
            0);
  EXPECT_EQ(result, IO_OK);
  EXPECT_EQ(load(
                [](ISave &s) {
                  s.BeginChunk(0x5432);
                  writeI32(&s, 1);
                  s.EndChunk();
                },
                result),
            1);
  EXPECT_EQ(result, IO_OK);
  load(
      [](ISave &s) {
        s.BeginChunk(0x5432);
        // Two bytes stand where Load expects four, so the read runs out inside the chunk and the
        // error must reach the caller.
        writeU16(&s, 1);
        s.EndChunk();
      },
      result);
  EXPECT_EQ(result, IO_ERROR);
}

TEST_F(KeloLightMtlTest, VersionOneTakesItsMultiplierInPercentAndSoDoesItsClone) {
  ISave isave;
  isave.BeginChunk(0x5432);
  writeI32(&isave, 1);
  isave.EndChunk();
  const std::vector<uint8_t> bytes = isave.bytes();
  ILoad iload(bytes.data(), bytes.size());
  // Version 1 is loaded before the multiplier is set, so 200 is taken as percent: white × 200 /
  // 100 gives 2 in each channel.
  ASSERT_EQ(mtl->Load(&iload), IO_OK);
  set(P::multiplier, 200.0f);
  expectNearColor(shaded(), CoreColor(2.0f, 2.0f, 2.0f));

  RemapDir remap;
  LightMtlPtr copy{static_cast<KeloLightMtl *>(mtl->Clone(remap))};
  // The clone must carry the version along with the raw 200, or the same number would be read as a
  // plain factor. Its block is its own, so edits to one material do not reach the other.
  EXPECT_EQ(copy->version(), 1);
  EXPECT_EQ(copy->GetParamBlock(0)->GetFloat(P::multiplier, 0), 200.0f);
  EXPECT_NE(copy->GetParamBlock(0), mtl->GetParamBlock(0));
}

}  // namespace
}  // namespace materialstest
