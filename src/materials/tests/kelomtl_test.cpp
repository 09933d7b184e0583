// The main material as the host and the renderer's scene code meet it: its parts, the values
// Update caches for shading, its requirements, and its dependents' messages.
#include "materials/kelomtl.h"

#include "host/bitarray.h"
#include "host/coreinterface.h"
#include "host/mtlrendercompat.h"
#include "host/paramblock.h"
#include "host/renderer.h"
#include "host/tests/testshadecontext.h"
#include "materials/kelomtldesc.h"
#include "materials/tests/kelomtltesting.h"
#include "foundation/krenderclassid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

using namespace kelomtl;
using kelomtltest::ProbeMap;
using kelomtltest::newMaterial;

namespace {

// Takes a material made by newMaterial, with no render running, and checks first its fixed layout,
// interfaces and parameter definitions, then what it computes from its parameters. The
// KeloMtlUpdate fixture carries the second part: a test writes parameter blocks or map slots,
// calls update() and reads the cache, or a getter, that results. ProbeMap textures record which
// calls reach them, so a test can tell which slots took part. The last tests look outward, at the
// messages dependents hear and at how the current renderer changes a render's first update.
TEST(KeloMtl, NewMaterialHasTheSixBlockLayout) {
  auto mtl = newMaterial();
  EXPECT_EQ(mtl->NumSubs(), 19);
  EXPECT_EQ(mtl->NumParamBlocks(), 6);
  // One more than the sub-animatables: 6 blocks and 13 maps fill references 1 to 19, and reference
  // 0 is null on a new material.
  EXPECT_EQ(mtl->NumRefs(), 20);
  EXPECT_EQ(mtl->NumSubTexmaps(), 13);
  EXPECT_EQ(mtl->isConverted(), 1);
  const char *names[] = {"Basic params", "BRDF params", "Options", "Maps", "Reflection interpolation",
                         "Refraction interpolation", "Diffuse map", "Reflect map", "Refract map", "Bump map",
                         "Refl. gloss.", "Refr. gloss.", "Displacement", "Environment", "Translucency", "IOR",
                         "Hilight gloss", "Fresnel IOR", "Opacity"};
  for (int i = 0; i < 19; ++i) {
    EXPECT_EQ(mtl->SubAnimName(i), names[i]) << i;
    // Sub-animatable i lives in reference i + 1: blocks at 1-6, maps at 7-19.
    EXPECT_EQ(mtl->SubNumToRefNum(i), i + 1) << i;
  }
  // Both neighbours of the valid range 0 to 18 answer the same fixed text.
  EXPECT_EQ(mtl->SubAnimName(19), "<?}");
  EXPECT_EQ(mtl->SubAnimName(-1), "<?}");
  // Texture slots count from 0 behind the six blocks, so slot 4 has the name of sub-animatable 10.
  EXPECT_EQ(mtl->GetSubTexmapSlotName(4), "Refl. gloss.");
  for (int b = 0; b < 6; ++b) {
    // Blocks are indexed from 0 but their ids count from 1, so index 3 is the block with id 4.
    EXPECT_EQ(mtl->GetParamBlock(b)->ID(), b + 1);
    EXPECT_EQ(mtl->SubAnim(b), mtl->GetParamBlock(b));
    EXPECT_EQ(mtl->GetReference(b + 1), mtl->GetParamBlock(b));
  }
  EXPECT_EQ(mtl->GetReference(0), nullptr);
  EXPECT_EQ(mtl->GetParamBlockByID(4), mtl->GetParamBlock(3));
  // An unknown id answers the first block, not null, so a null check on the result does not reveal
  // a wrong id.
  EXPECT_EQ(mtl->GetParamBlockByID(42), mtl->GetParamBlock(0));
}

// Linked into a program without the module's resources, the browser icons cannot be made.
TEST(KeloMtl, BrowserIconsNeedTheModulesBitmaps) {
  IMtlRender_Compability_MtlBase *compatibility = GetIMtlRender_Compability_MtlBase(*GetKeloMtlDesc());
  ASSERT_NE(compatibility, nullptr);
  HIMAGELIST icons = nullptr;
  int inactive = -1, active = -1, disabled = -1;
  EXPECT_FALSE(compatibility->GetCustomMtlBrowserIcon(icons, inactive, active, disabled));
  // The failed call must leave the caller's list handle as it was.
  EXPECT_EQ(icons, nullptr);
}

TEST(KeloMtl, AnswersItsInterfaces) {
  auto mtl = newMaterial();
  auto *subMap = static_cast<ISubMap *>(mtl->GetInterface(I_SUBMAP));
  ASSERT_NE(subMap, nullptr);
  EXPECT_EQ(subMap->GetRefTarget(), mtl.get());
  EXPECT_EQ(subMap->NumSubTexmaps(), 13);
  EXPECT_EQ(subMap->SubTexmapOn(3), 1);
  EXPECT_EQ(subMap->GetSubTexmapSlotName(12), "Opacity");
  EXPECT_EQ(subMap->SetDlgThing(nullptr), FALSE);
  EXPECT_EQ(mtl->GetInterface(0x66b073ea), mtl.get());
  EXPECT_EQ(mtl->GetInterface(0x2f96f73), mtl.get());
  // The cast matters: a base class part can lie at another address than the material itself, so
  // the interface has to answer the adjusted pointer.
  EXPECT_EQ(mtl->GetInterface(0x13072005), static_cast<KUtils::KRenderMtl *>(mtl.get()));

  auto *map = new ProbeMap();
  // One map set through the interface must show up under every numbering: slot 8 is reference 7 +
  // 8 = 15, sub-animatable 6 + 8 = 14 and parameter 100 + 8 = 108 of the maps block.
  subMap->SetSubTexmap(8, map);
  EXPECT_EQ(mtl->GetReference(15), map);
  EXPECT_EQ(mtl->GetSubTexmap(8), map);
  EXPECT_EQ(mtl->GetParamBlock(3)->GetReferenceTarget(108), map);
  EXPECT_EQ(mtl->SubAnim(14), map);
  // Slot 12 is the last one; the index just past it gives null.
  EXPECT_EQ(subMap->GetSubTexmap(13), nullptr);
}

// Display names from the string table, sampled from every block.
TEST(KeloMtl, ParametersHaveTheirIdsDefaultsRangesAndDisplayNames) {
  auto mtl = newMaterial();
  struct Case {
    BlockID block;
    const char *name;
    ParamID id;
    const char *displayName;
  };
  // The name used for lookup and the name shown to the user often differ, so each row pins both.
  // Ids do not follow the blocks either: 55 lies in block 2 while 56 lies in block 1.
  const Case cases[] = {
      {1, "diffuse", 1, "diffuse"},
      {1, "refraction_fogMult", 24, "refraction_fogMultiplier"},
      {1, "translucency_on", 25, "translucency_type"},
      {1, "translucency_color", 37, "translucent_color"},
      {1, "reflection_exitColor", 51, "reflect_exitColor"},
      {1, "refraction_useExitColor", 53, "refract_useExitColor"},
      {1, "reflection_useInterpolation", 56, "useInterpolation"},
      {2, "anisotropy_channel", 55, "brdf_anisotropy_channel"},
      {2, "brdf_type", 10, "brdf_type"},
      {3, "option_evironment_priority", 67, "option_environment_priority"},
      {4, "texmap_refractionIOR_multiplier", 209, "texmap_ior_multiplier"},
      {4, "texmap_environment_on", 157, "texmap_environment_on"},
      {5, "reflect_colorThreshold", 41, "reflect_clrThresh"},
      {6, "refract_normalThreshold", 48, "refract_nrmThresh"},
      {6, "refract_interpSamples", 49, "refract_interpSamples"},
  };
  // A parameter definition holds only a string id. With a map, an id missing from the table reads
  // as an empty string and fails the comparison instead of stopping the test.
  std::map<int, std::string> strings(keloMtlStrings().begin(), keloMtlStrings().end());
  for (const Case &c : cases) {
    IParamBlock2 *block = mtl->GetParamBlockByID(c.block);
    EXPECT_EQ(block->findParamByName(c.name), c.id) << c.name;
    const ParamDef *def = block->GetParamDef(c.id);
    ASSERT_NE(def, nullptr) << c.name;
    EXPECT_EQ(strings[def->local_name], c.displayName) << c.name;
  }
  IParamBlock2 *basic = mtl->GetParamBlock(0);
  EXPECT_EQ(basic->GetColor(diffuse), Color(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(basic->GetInt(reflection_subdivs), 8);
  EXPECT_FLOAT_EQ(basic->GetFloat(refraction_ior), 1.6f);
  EXPECT_FLOAT_EQ(basic->GetFloat(translucency_thickness), 1000.0f);
  EXPECT_EQ(basic->GetParameterType(translucency_thickness), TYPE_WORLD);
  const ParamDef *subdivs = basic->GetParamDef(reflection_subdivs);
  EXPECT_EQ(subdivs->range_low.i, 1);
  EXPECT_EQ(subdivs->range_high.i, 1000);
  EXPECT_FLOAT_EQ(basic->GetParamDef(translucency_scatterCoeff)->range_high.f, 0.99999f);
  EXPECT_TRUE(basic->GetParamDef(diffuse)->flags & P_ANIMATABLE);
  // An integer setting such as the subdivisions cannot be keyed, while the diffuse colour above
  // can.
  EXPECT_FALSE(basic->GetParamDef(reflection_subdivs)->flags & P_ANIMATABLE);
  EXPECT_EQ(mtl->GetParamBlock(1)->GetInt(anisotropy_axis), 2);
  EXPECT_EQ(mtl->GetParamBlock(2)->GetInt(option_traceDiffuseAndGlossy), 1);
  EXPECT_FLOAT_EQ(mtl->GetParamBlock(2)->GetFloat(option_cutOff), 0.01f);
  IParamBlock2 *maps = mtl->GetParamBlock(3);
  EXPECT_FLOAT_EQ(maps->GetFloat(mapMultiplierId(bumpSlot)), 30.0f);
  EXPECT_FLOAT_EQ(maps->GetParamDef(mapMultiplierId(displacementSlot))->range_low.f, -1000.0f);
  // The environment slot has a switch but no multiplier, which is why putMap below must not set
  // one for it.
  EXPECT_EQ(maps->GetParamDef(mapMultiplierId(environmentSlot)), nullptr);
  EXPECT_EQ(maps->GetInt(mapOnId(opacitySlot)), 1);
  // The maps block defines slot 9 between slots 5 and 6 and slot 8 between 6 and 7.
  EXPECT_EQ(maps->IndextoID(6 * 3), texmapId(iorSlot));
  // Slots 0 to 5 take three entries each, indices 0 to 17, so index 18 opens the seventh group,
  // and that belongs to slot 9.
  EXPECT_EQ(mtl->GetParamBlock(4)->GetInt(reflect_minRate), -1);
  EXPECT_FLOAT_EQ(mtl->GetParamBlock(5)->GetFloat(refract_normalThreshold), 0.4f);
}

// GoogleTest makes a new fixture object for each test, so every test below starts from a material
// with default values and empty slots.
class KeloMtlUpdate : public ::testing::Test {
protected:
  IParamBlock2 *basic() { return mtl->GetParamBlock(0); }
  IParamBlock2 *maps() { return mtl->GetParamBlock(3); }
  // Update narrows the interval it is given, so it starts from FOREVER; the tests that care about
  // the result call Update themselves. The returned reference follows the material's cache, so
  // values seen through it change with the next update().
  const KeloMtlCache &update(TimeValue t = 0) {
    Interval valid = FOREVER;
    mtl->Update(t, valid);
    return mtl->cache();
  }
  // A map in slot, with its multiplier (none for the environment slot).
  ProbeMap *putMap(int slot, float multiplier = 100.0f) {
    // The tests keep this raw pointer only to set up the probe and read its records; they do not
    // delete it.
    auto *map = new ProbeMap();
    mtl->SetSubTexmap(slot, map);
    if (slot != environmentSlot)
      maps()->SetValue(mapMultiplierId(slot), 0, multiplier);
    return map;
  }

  kelomtltest::MaterialPtr mtl = newMaterial();
};

TEST_F(KeloMtlUpdate, DerivesFogScatterAndRoughness) {
  basic()->SetValue(refraction_fogColor, 0, Color(0.5f, 1.0f, 1.0f));
  basic()->SetValue(refraction_fogMult, 0, 2.0f);
  basic()->SetValue(translucency_scatterCoeff, 0, 0.5f);
  basic()->SetValue(diffuse_roughness, 0, 1.0f);
  const KeloMtlCache &c = update();
  EXPECT_EQ(c.fogEnabled, 1);
  // The multiplier acts as an exponent on the colour: 0.5 to the power 2 is 0.25, while a channel
  // of 1 stays 1.
  EXPECT_FLOAT_EQ(c.refraction_fogColor.r, 0.25f);
  EXPECT_FLOAT_EQ(c.refraction_fogColor.g, 1.0f);
  // With a coefficient of 0.5 this is about 11.31 - 1 = 10.31.
  EXPECT_FLOAT_EQ(c.scatterGain, 1.0f / std::pow(0.5f, 3.5f) - 1.0f);
  // A roughness of 1 is held just below 1.
  EXPECT_FLOAT_EQ(c.diffuse_roughness, 0.999f);
  EXPECT_EQ(c.hasInteriorVolume, 1);

  // Bias 0 is neutral; -1 doubles the factor and 1 halves it.
  const std::pair<float, float> biases[] = {{-1.0f, 2.0f}, {0.0f, 1.0f}, {1.0f, 0.5f}};
  for (auto [bias, factor] : biases) {
    basic()->SetValue(refraction_fogBias, 0, bias);
    EXPECT_FLOAT_EQ(update().fogBiasFactor, factor) << bias;
  }
}

TEST_F(KeloMtlUpdate, RefractionNeedsAMeanAboveAThousandthOrAnActiveMap) {
  // The limit itself does not count as refraction; the value has to lie above it.
  basic()->SetValue(refraction, 0, Color(0.001f, 0.001f, 0.001f));
  EXPECT_EQ(update().hasRefraction, 0);
  basic()->SetValue(refraction, 0, Color(0.002f, 0.002f, 0.002f));
  EXPECT_EQ(update().hasRefraction, 1);
  basic()->SetValue(refraction, 0, Color());
  // With a black colour, the map alone turns refraction on, and its switch alone turns it off
  // again.
  putMap(refractSlot);
  EXPECT_EQ(update().hasRefraction, 1);
  maps()->SetValue(mapOnId(refractSlot), 0, 0);
  EXPECT_EQ(update().hasRefraction, 0);
}

TEST_F(KeloMtlUpdate, AnActiveOpacityMapForcesTheIorToOne) {
  EXPECT_EQ(update().hasInteriorVolume, 1);
  // A map with multiplier 0 is present and switched on but not active, so the default IOR of 1.6
  // stays.
  putMap(opacitySlot, 0.0f);
  EXPECT_FLOAT_EQ(update().refraction_ior, 1.6f);
  maps()->SetValue(mapMultiplierId(opacitySlot), 0, 50.0f);
  const KeloMtlCache &c = update();
  EXPECT_FLOAT_EQ(c.refraction_ior, 1.0f);
  // An IOR of 1 without fog has no inside; fog gives it one again.
  EXPECT_EQ(c.hasInteriorVolume, 0);
  basic()->SetValue(refraction_fogColor, 0, Color(0.9f, 0.9f, 0.9f));
  EXPECT_EQ(update().hasInteriorVolume, 1);
}

TEST_F(KeloMtlUpdate, ReadsAgainAfterAnyChangeAndNarrowsToKeys) {
  EXPECT_EQ(mtl->Validity(0), FOREVER);
  basic()->SetValue(diffuse, 0, Color(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(update().diffuse, Color(1.0f, 0.0f, 0.0f));
  AnimateOn();
  // With animation on, a value set at 1600 becomes a key, and the default of 1 remains at time 0.
  // Halfway, at 800, the glossiness is therefore (1 + 0.5) / 2 = 0.75.
  basic()->SetValue(reflection_glossiness, 1600, 0.5f);
  AnimateOff();
  Interval valid = FOREVER;
  mtl->Update(800, valid);
  EXPECT_FLOAT_EQ(mtl->cache().reflection_glossiness, 0.75f);
  // Between two keys the value changes all the time, so the result holds for that single instant.
  EXPECT_EQ(valid, Interval(800, 800));
  // After the last key nothing changes any more, so the validity runs from 1600 without end.
  EXPECT_EQ(mtl->Validity(2000), Interval(1600, TIME_PosInfinity));
  // The last Update was for 800, where the glossiness was 0.75. Reading 0.5 here shows that the
  // Validity query at 2000 has itself moved the cached values to its own time.
  EXPECT_FLOAT_EQ(mtl->GetShininess(), 0.5f);
}

TEST_F(KeloMtlUpdate, UpdatesOnlyMapsThatTakePart) {
  ProbeMap *on = putMap(diffuseSlot, 50.0f);
  ProbeMap *zero = putMap(bumpSlot, 0.0f);
  // So small a multiplier counts as zero.
  ProbeMap *tiny = putMap(opacitySlot, 1e-7f);
  ProbeMap *off = putMap(reflectSlot);
  maps()->SetValue(mapOnId(reflectSlot), 0, 0);
  ProbeMap *environment = putMap(environmentSlot);
  // A negative multiplier does take part: what matters is its distance from zero, not its sign.
  ProbeMap *negative = putMap(displacementSlot, -2.0f);
  update();
  EXPECT_EQ(on->updates, 1);
  EXPECT_EQ(zero->updates, 0);
  EXPECT_EQ(tiny->updates, 0);
  EXPECT_EQ(off->updates, 0);
  EXPECT_EQ(environment->updates, 1);
  EXPECT_EQ(negative->updates, 1);
  // Inside the validity nothing is read again.
  update();
  // The second update asks for the same time with nothing changed, so the count stays at 1.
  EXPECT_EQ(on->updates, 1);
}

TEST_F(KeloMtlUpdate, MapsBumpTheBumpSetForBothSets) {
  ProbeMap *bump = putMap(bumpSlot);
  ProbeMap *diffuseMap = putMap(diffuseSlot);
  ProbeMap *silent = putMap(reflectSlot, 0.0f);
  update();
  BitArray mapreq(4), bumpreq(4);
  mtl->MappingsRequired(0, mapreq, bumpreq);
  // The probes record the addresses of the sets they were handed. The bump map gets the bump set
  // in both places, so whatever channels it asks for are noted as bump channels; an ordinary map
  // gets the two sets as they came.
  EXPECT_EQ(bump->mappingSets, (std::vector<std::pair<BitArray *, BitArray *>>{{&bumpreq, &bumpreq}}));
  EXPECT_EQ(diffuseMap->mappingSets, (std::vector<std::pair<BitArray *, BitArray *>>{{&mapreq, &bumpreq}}));
  EXPECT_TRUE(silent->mappingSets.empty());
}

TEST_F(KeloMtlUpdate, LocalRequirements) {
  update();
  EXPECT_EQ(mtl->LocalRequirements(0), MTLREQ_2SIDE);
  // Faint refraction at the limit already makes the viewport transparent, but does not yet count
  // as refraction for shading, so the two-sided flag stays. At 0.002 it counts, and the two-sided
  // flag goes.
  basic()->SetValue(refraction, 0, Color(0.001f, 0.001f, 0.001f));
  update();
  EXPECT_EQ(mtl->LocalRequirements(0), MTLREQ_2SIDE | MTLREQ_TRANSP_IN_VP);
  basic()->SetValue(refraction, 0, Color(0.002f, 0.002f, 0.002f));
  update();
  EXPECT_EQ(mtl->LocalRequirements(0), MTLREQ_TRANSP_IN_VP);
  basic()->SetValue(refraction, 0, Color());
  // With refraction black again the two-sided flag would return, so the option is cleared to leave
  // displacement on its own. The opacity map at multiplier 0 must add nothing.
  mtl->GetParamBlock(2)->SetValue(option_doubleSided, 0, 0);
  putMap(opacitySlot, 0.0f);
  putMap(displacementSlot, 10.0f);
  update();
  EXPECT_EQ(mtl->LocalRequirements(0), MTLREQ_DISPLACEMAP);
  maps()->SetValue(mapMultiplierId(opacitySlot), 0, 10.0f);
  update();
  EXPECT_EQ(mtl->LocalRequirements(0), MTLREQ_DISPLACEMAP | MTLREQ_TRANSP);
}

TEST_F(KeloMtlUpdate, DisplacementFollowsTheMapAndItsMultiplier) {
  TestShadeContext sc;
  // Without a map the displacement is zero and never expires.
  EXPECT_EQ(mtl->EvalDisplacement(sc), 0.0f);
  EXPECT_EQ(mtl->DisplacementValidity(0), FOREVER);
  ProbeMap *map = putMap(displacementSlot, 50.0f);
  map->mono = 0.8f;
  map->validity = Interval(0, 320);
  // The validity query reads the switch and multiplier itself.
  EXPECT_EQ(mtl->DisplacementValidity(0), Interval(0, 320));
  // The multiplier is a percentage: 0.8 * 50 / 100 = 0.4.
  EXPECT_FLOAT_EQ(mtl->EvalDisplacement(sc), 0.4f);
  maps()->SetValue(mapOnId(displacementSlot), 0, 0);
  update();
  EXPECT_EQ(mtl->EvalDisplacement(sc), 0.0f);
}

TEST_F(KeloMtlUpdate, ColoursAnswerTheCacheAndSettersSetTheBasicBlock) {
  mtl->SetDiffuse(Color(0.1f, 0.2f, 0.3f), 0);
  mtl->SetSpecular(Color(0.4f, 0.5f, 0.6f), 0);
  mtl->SetShininess(0.7f, 0);
  // The material has no ambient colour: this call has no effect, and GetAmbient answers black
  // below.
  mtl->SetAmbient(Color(1.0f, 1.0f, 1.0f), 0);
  basic()->SetValue(refraction, 0, Color(0.3f, 0.6f, 0.9f));
  update();
  EXPECT_EQ(mtl->GetDiffuse(), Color(0.1f, 0.2f, 0.3f));
  EXPECT_EQ(mtl->GetSpecular(), Color(0.4f, 0.5f, 0.6f));
  EXPECT_FLOAT_EQ(mtl->GetShininess(), 0.7f);
  // Transparency is one number for a colour, the mean of its channels: (0.3 + 0.6 + 0.9) / 3 =
  // 0.6.
  EXPECT_FLOAT_EQ(mtl->GetXParency(), 0.6f);
  EXPECT_EQ(mtl->GetAmbient(), Color());
  EXPECT_EQ(mtl->GetSelfIllumColor(), Color());
  EXPECT_EQ(mtl->GetSelfIllum(), 0.0f);
  EXPECT_EQ(mtl->GetShinStr(), 1.0f);
  EXPECT_EQ(mtl->WireSize(), 1.0f);
  // A shade context of another renderer gets no output.
  TestShadeContext sc;
  sc.out.c = Color(1.0f, 1.0f, 1.0f);
  mtl->Shade(sc);
  EXPECT_EQ(sc.out.c, Color(1.0f, 1.0f, 1.0f));
}

TEST_F(KeloMtlUpdate, ResetRestoresDefaultsAndDropsTheMaps) {
  basic()->SetValue(reflection_subdivs, 0, 50);
  putMap(diffuseSlot, 20.0f);
  update();
  mtl->Reset();
  EXPECT_EQ(basic()->GetInt(reflection_subdivs), 8);
  EXPECT_EQ(mtl->GetSubTexmap(diffuseSlot), nullptr);
  // Reset restores the multiplier of the emptied slot too, from 20 to its default of 100.
  EXPECT_FLOAT_EQ(maps()->GetFloat(mapMultiplierId(diffuseSlot)), 100.0f);
}

// Records the messages a dependent hears.
class Listener : public ReferenceMaker {
public:
  // The least a dependent needs: one reference slot that stores its target, so that
  // ReplaceReference can connect it to the material.
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int) override { return target; }
  void SetReference(int, RefTargetHandle t) override { target = t; }
  RefResult NotifyRefChanged(const Interval &, RefTargetHandle, PartID &, RefMessage message) override {
    messages.push_back(message);
    return REF_SUCCEED;
  }
  RefTargetHandle target = nullptr;
  std::vector<RefMessage> messages;
};

TEST_F(KeloMtlUpdate, RenderBeginTellsDependentsButForEditorRenders) {
  Listener listener;
  // From here the fixture's pointer is empty and no longer deletes the material, which the
  // listener refers to. The rest of the test must use this raw pointer, not mtl.
  KeloMtl *material = mtl.release();
  listener.ReplaceReference(0, material);
  // A render for the material editor must stay silent; an ordinary one sends exactly one change
  // message.
  EXPECT_EQ(material->RenderBegin(0, RENDERBEGIN_IN_MEDIT), 1);
  EXPECT_TRUE(listener.messages.empty());
  EXPECT_EQ(material->RenderBegin(0, 0), 1);
  EXPECT_EQ(listener.messages, std::vector<RefMessage>{REFMSG_CHANGE});
  EXPECT_EQ(material->RenderEnd(0), 1);
  listener.messages.clear();
  // A new map tells the dependents too.
  material->SetSubTexmap(diffuseSlot, new ProbeMap());
  EXPECT_FALSE(listener.messages.empty());
}

// The renderer as the host's render dialog holds it: only its class id matters here.
class CurrentRenderer : public Renderer {
public:
  explicit CurrentRenderer(Class_ID id) : id_(id) {}
  Class_ID ClassID() override { return id_; }

private:
  Class_ID id_;
};

// Counts the reads of a parameter.
class CountingAccessor : public PBAccessor {
public:
  // Runs when the parameter is read and leaves the value alone, so the count shows how often
  // Update went through the block.
  void Get(PB2Value &, ReferenceMaker *, ParamID, int, TimeValue, Interval &) override { ++reads; }
  int reads = 0;
};

TEST_F(KeloMtlUpdate, RefreshesForTheRendererAtARendersFirstUpdate) {
  ParamBlockDesc2 *desc = basic()->GetDesc();
  CountingAccessor counter;
  // paramDefAt takes a position, not an id, hence the conversion. The definition belongs to the
  // block's description rather than to this material, and the counter is a local, so the accessor
  // has to be removed at the end of the test.
  ParamDef &def = desc->paramDefAt(desc->IDtoIndex(refraction_glossiness));
  def.accessor = &counter;
  struct Case {
    Class_ID renderer;
    int readsAtFirstUpdate;
  };
  // Under KRenderClassId the first update after RenderBegin reads the parameters twice, under
  // another class id once.
  for (const Case &c : {Case{KRenderClassId, 2}, Case{Class_ID(1, 2), 1}}) {
    CurrentRenderer renderer(c.renderer);
    GetCOREInterface()->AssignCurRenderer(&renderer);
    mtl->RenderBegin(0, RENDERBEGIN_IN_MEDIT);
    // Writing any parameter makes the cache stale. Without this the update could find its values
    // still valid and read nothing.
    basic()->SetValue(diffuse, 0, Color());
    counter.reads = 0;
    update();
    EXPECT_EQ(counter.reads, c.readsAtFirstUpdate);
    basic()->SetValue(diffuse, 0, Color());
    update();
    // The extra read happens once per render, so the second update adds a single one: 2 + 1 = 3 in
    // the first case, 1 + 1 = 2 in the second.
    EXPECT_EQ(counter.reads, c.readsAtFirstUpdate + 1);
    // The renderer lives only for this pass of the loop, so the host must let go of it first.
    GetCOREInterface()->AssignCurRenderer(nullptr);
  }
  def.accessor = nullptr;
}

}  // namespace
