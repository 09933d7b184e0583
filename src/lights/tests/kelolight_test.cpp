/*
 * Checks the light object through its host's interfaces: its description and parameter table, unit
 * conversion and parameter coupling, the state and box it reports, its file chunks, its creation
 * by mouse and its viewport drawing. Lights come from the class descriptor and are released
 * through DeleteThis. Loading takes two steps, Load and then the post-load callbacks, and old data
 * is checked after both. The core interface is shared by the tests, so the fixture puts its
 * settings back after each one. Drawing is checked through the polylines the graphics window
 * records.
 */
#include "lights/arealightdesc.h"
#include "lights/kelolight.h"

#include "host/box3.h"
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/iload.h"
#include "host/isave.h"
#include "host/paramblock.h"
#include "host/paramblockdesc.h"
#include "host/remapdir.h"
#include "host/toneop.h"
#include "host/inode.h"
#include "host/viewexp.h"

#include <cmath>
#include <memory>
#include <numbers>

#include <gtest/gtest.h>

namespace {

constexpr double pi = std::numbers::pi;

struct LightDeleter {
  void operator()(KeloLight *light) const { light->DeleteThis(); }
};
using LightPtr = std::unique_ptr<KeloLight, LightDeleter>;

LightPtr newLight() { return LightPtr(static_cast<KeloLight *>(GetKeloLightDesc()->Create(FALSE))); }

class KeloLightTest : public testing::Test {
protected:
  // The tone operator has to go because a test may set one that lives on its own stack, and a
  // later test would read it through a dangling pointer. The expected unit factors also rest on
  // one metre per unit.
  void TearDown() override {
    GetCOREInterface()->setMetersPerUnit(1.0);
    GetCOREInterface()->SetToneOperator(nullptr);
    GetCOREInterface()->SetTime(0);
  }
};

TEST_F(KeloLightTest, ClassIdentity) {
  ClassDesc2 *cd = GetKeloLightDesc();
  EXPECT_STREQ(cd->ClassName(), "KeloLight");
  EXPECT_STREQ(cd->InternalName(), "KeloLight");
  EXPECT_STREQ(cd->Category(), "Kelo");
  EXPECT_EQ(cd->SuperClassID(), 0x30);
  EXPECT_EQ(cd->ClassID(), Class_ID(0x3c5575a1, 0x5fd602df));
  EXPECT_EQ(cd->IsPublic(), 1);
  LightPtr light = newLight();
  EXPECT_EQ(light->ClassID(), cd->ClassID());
  EXPECT_EQ(light->NumSubs(), 2);
  EXPECT_EQ(light->SubAnimName(0), "KeloLight params");
  EXPECT_EQ(light->SubAnimName(1), "Dome texmap");
  EXPECT_EQ(light->SubAnimName(2), "");
  EXPECT_EQ(light->SubAnim(0), light->pblock);
  EXPECT_EQ(light->NumRefs(), 1);
  // A new light starts at orientation 2, whose arrow points along -z, and at file version 4. These
  // are the numbers that Save writes into chunks 0x300 and 0x301.
  EXPECT_EQ(light->getOrientationVersion(), 2);
  EXPECT_EQ(light->getFileVersion(), 4);
  EXPECT_TRUE(light->GetExclusionList().TestFlag(NT_AFFECT_ILLUM));
  EXPECT_TRUE(light->GetExclusionList().TestFlag(NT_AFFECT_SHADOWCAST));
  EXPECT_FALSE(light->GetExclusionList().TestFlag(NT_INCLUDE));
}

// Defaults and limits are held as floats whatever the parameter's type, and a colour is
// represented by its first component alone. low and high count only when ranged is set.
struct ParamRow {
  ParamID id;
  const char *name;
  ParamType2 type;
  float def;
  bool animatable;
  bool ranged;
  float low, high;
  ControlType2 control;
  int firstControl;  // 0 for none
};

// The rows stand in declaration order, which is not the order of the ids: 29 follows 8, and 5
// comes between 14 and 15. Lookups go by id, as ids 5 and 15 share one name.
TEST_F(KeloLightTest, ParameterTable) {
  const ParamRow rows[] = {
      {0, "on", TYPE_BOOL, 1, false, false, 0, 0, TYPE_SINGLECHEKBOX, 501},
      {1, "type", TYPE_INT, 0, false, false, 0, 0, TYPE_INT_COMBOBOX, 20290},
      {2, "size0", TYPE_WORLD, 10, true, true, 0, 1e9f, TYPE_SPINNER, 887},
      {3, "size1", TYPE_WORLD, 10, true, true, 0, 1e9f, TYPE_SPINNER, 889},
      {4, "size2", TYPE_WORLD, 10, true, true, 0, 1e9f, TYPE_SPINNER, 890},
      {6, "subdivs", TYPE_INT, 8, true, true, 1, 1000, TYPE_SPINNER, 891},
      {7, "color", TYPE_RGBA, 1, true, false, 0, 0, TYPE_COLORSWATCH, 523},
      {8, "multiplier", TYPE_FLOAT, 30, true, true, -1e9f, 1e9f, TYPE_SPINNER, 893},
      {29, "", TYPE_BOOL, 1, false, false, 0, 0, TYPE_SPINNER, 0},
      {9, "doubleSided", TYPE_BOOL, 0, false, false, 0, 0, TYPE_SINGLECHEKBOX, 514},
      {10, "invisible", TYPE_BOOL, 0, false, false, 0, 0, TYPE_SINGLECHEKBOX, 516},
      {25, "affect_diffuse", TYPE_BOOL, 1, false, false, 0, 0, TYPE_SINGLECHEKBOX, 540},
      {26, "affect_specualr", TYPE_BOOL, 1, false, false, 0, 0, TYPE_SINGLECHEKBOX, 541},
      {30, "affect_reflections", TYPE_BOOL, 1, false, false, 0, 0, TYPE_SINGLECHEKBOX, 542},
      {11, "ignoreNormals", TYPE_BOOL, 1, false, false, 0, 0, TYPE_SINGLECHEKBOX, 528},
      {12, "normalizeColor", TYPE_INT, 0, false, false, 0, 0, TYPE_INT_COMBOBOX, 20308},
      {13, "noDecay", TYPE_BOOL, 0, false, false, 0, 0, TYPE_SINGLECHEKBOX, 534},
      {14, "storeWithIrradMap", TYPE_BOOL, 0, false, false, 0, 0, TYPE_SINGLECHEKBOX, 539},
      {5, "notUsed", TYPE_INT, 1, false, true, 1, 1000, TYPE_SPINNER, 0},
      {15, "notUsed", TYPE_INT, 10, false, true, 1, 1000, TYPE_SPINNER, 0},
      {16, "skylightPortal", TYPE_BOOL, 0, false, false, 0, 0, TYPE_SINGLECHEKBOX, 1006},
      {17, "smoothSurfaceShadows", TYPE_BOOL, 0, false, false, 0, 0, TYPE_SINGLECHEKBOX, 1067},
      {18, "texmap", TYPE_TEXMAP, 0, false, false, 0, 0, TYPE_TEXMAPBUTTON, 20303},
      {19, "texmap_on", TYPE_BOOL, 1, false, false, 0, 0, TYPE_SINGLECHEKBOX, 1128},
      {20, "texmap_resolution", TYPE_INT, 512, false, true, 1, 2048, TYPE_SPINNER, 892},
      {21, "dome_emitRadius", TYPE_WORLD, 150, true, true, 0, 1e9f, TYPE_SPINNER, 888},
      {22, "dome_targetRadius", TYPE_WORLD, 100, true, true, 0, 1e9f, TYPE_SPINNER, 894},
      {27, "dome_spherical", TYPE_BOOL, 0, false, false, 0, 0, TYPE_SINGLECHEKBOX, 20314},
      {23, "shadowBias", TYPE_WORLD, 0.02f, true, true, -1e9f, 1e9f, TYPE_SPINNER, 895},
      {24, "dome_visibleOriginal", TYPE_BOOL, 1, false, false, 0, 0, TYPE_SPINNER, 0},
      {28, "cutoffThreshold", TYPE_FLOAT, 0.001f, true, false, 0, 0, TYPE_SPINNER, 905},
  };
  ParamBlockDesc2 *desc = keloLightParamBlockDesc();
  ASSERT_EQ(desc->Count(), int(std::size(rows)));
  for (int i = 0; i < desc->Count(); i++) {
    const ParamRow &row = rows[i];
    const ParamDef *def = desc->GetParamDef(row.id);
    ASSERT_NE(def, nullptr) << row.id;
    EXPECT_EQ(desc->IndextoID(i), row.id) << "declaration order at " << i;
    EXPECT_STREQ(def->int_name, row.name) << row.id;
    EXPECT_EQ(def->type, row.type) << row.id;
    float def0 = (row.type == TYPE_FLOAT || row.type == TYPE_WORLD) ? def->def.f
                 : row.type == TYPE_RGBA                          ? def->def.p.x
                                                                  : float(def->def.i);
    EXPECT_FLOAT_EQ(def0, row.def) << row.id;
    EXPECT_EQ((def->flags & P_ANIMATABLE) != 0, row.animatable) << row.id;
    EXPECT_EQ(def->has_range, row.ranged) << row.id;
    if (row.ranged) {
      bool isFloat = row.type == TYPE_FLOAT || row.type == TYPE_WORLD;
      EXPECT_FLOAT_EQ(isFloat ? def->range_low.f : float(def->range_low.i), row.low) << row.id;
      EXPECT_FLOAT_EQ(isFloat ? def->range_high.f : float(def->range_high.i), row.high) << row.id;
    }
    if (row.firstControl != 0) {
      ASSERT_GT(def->ctrl_count, 0) << row.id;
      EXPECT_EQ(def->ctrl_type, row.control) << row.id;
      EXPECT_EQ(def->ctrl_IDs[0], row.firstControl) << row.id;
    } else {
      EXPECT_EQ(def->ctrl_count, 0) << row.id;
    }
  }
}

struct UnitCase {
  int units;
  int type;
  BOOL doubleSided;
  float size0, size1;
  Color colour;
  double metersPerUnit;
  double expected;
};

// Units 1 and 3 divide by pi and the emitting area in square metres, units 2 and 4 do not; 3 and 4
// are 683 times 1 and 2. Sizes are half sides, so the 10 by 10 plane has 20 x 20 = 400, or 400 x
// 0.0001 = 0.04 at 0.01 metres per unit. Double-sided halves the factor. A sphere of radius 2 has
// 16 pi, and a dome has no area to divide by.
TEST_F(KeloLightTest, PhysicalUnitScaleByUnitsAndType) {
  const Color white(1.0f, 1.0f, 1.0f);
  const Color half(0.5f, 0.5f, 0.5f);
  const Color black(0.0f, 0.0f, 0.0f);
  // The 0.5 is divided by the mean of the colour's components: half grey gives 0.5 / 0.5 = 1, and
  // (0, 0, 3), with mean 1, gives the same as white. Black counts as 1, which avoids a division by
  // zero.
  const UnitCase cases[] = {
      {0, lightPlane, FALSE, 10, 10, half, 1, 1},
      {1, lightPlane, FALSE, 10, 10, white, 1, 0.5 / (400 * pi)},
      {1, lightPlane, TRUE, 10, 10, white, 1, 0.25 / (400 * pi)},
      {1, lightPlane, FALSE, 10, 10, white, 0.01, 0.5 / (0.04 * pi)},
      {1, lightSphere, FALSE, 2, 0, white, 1, 0.5 / (pi * 4 * pi * 4)},
      {1, lightDome, FALSE, 2, 3, half, 1, 1.0},
      {2, lightPlane, FALSE, 10, 10, white, 1, 0.5},
      {2, lightPlane, FALSE, 10, 10, half, 1, 1.0},
      {2, lightPlane, FALSE, 10, 10, black, 1, 0.5},
      {3, lightPlane, FALSE, 10, 10, white, 1, 683 * 0.5 / (400 * pi)},
      {3, lightDome, FALSE, 10, 10, half, 1, 683.0},
      {4, lightSphere, FALSE, 10, 10, white, 1, 341.5},
      {4, lightSphere, FALSE, 10, 10, Color(0.0f, 0.0f, 3.0f), 1, 341.5},
      {7, lightPlane, FALSE, 10, 10, half, 1, 1},
      // Without area, units 1 and 3 give 0, never infinity.
      {1, lightPlane, FALSE, 0, 10, white, 1, 0},
      {3, lightSphere, FALSE, 0, 10, white, 1, 0},
  };
  for (const UnitCase &c : cases)
    EXPECT_NEAR(physicalUnitScale(c.units, c.type, c.doubleSided, c.size0, c.size1, c.colour, c.metersPerUnit),
                c.expected, 1e-12 + 1e-9 * c.expected)
        << "units " << c.units << " type " << c.type << " size0 " << c.size0;
}

// An exposure control whose display unit is worth a chosen number of candelas.
class PhysicalExposure : public ToneOperator {
public:
  explicit PhysicalExposure(float unit) : unit(unit) {}
  float GetPhysicalUnit(TimeValue, Interval &) override { return unit; }
  float unit;
};

TEST_F(KeloLightTest, UnitScaleTakesTheHostPhotometricScaleWithoutThisRenderer) {
  const Color white(1.0f, 1.0f, 1.0f);
  ASSERT_TRUE(useHostPhotometricScale());
  EXPECT_FLOAT_EQ(unitScale(0, lightPlane, FALSE, 10, 10, white, 0), 1.0f);
  // The host scale multiplies the physical factor by pi and divides it by 1500 while no tone
  // operator is set. For units 1 pi cancels: 0.5 / (400 pi) x pi / 1500 is about 8.3e-7.
  EXPECT_FLOAT_EQ(unitScale(2, lightPlane, FALSE, 10, 10, white, 0), float(0.5 * pi) / 1500.0f);
  EXPECT_FLOAT_EQ(unitScale(1, lightPlane, FALSE, 10, 10, white, 0), float(0.5 / 400.0) / 1500.0f);
  GetCOREInterface()->setMetersPerUnit(0.01);
  EXPECT_FLOAT_EQ(unitScale(1, lightPlane, FALSE, 10, 10, white, 0), float(0.5 / 0.04) / 1500.0f);
  PhysicalExposure exposure(100.0f);
  // The operator's unit of 100 now takes the place of 1500: 341.5 x pi / 100 is about 10.73. Units
  // 0 still give 1, whatever the exposure.
  GetCOREInterface()->SetToneOperator(&exposure);
  EXPECT_FLOAT_EQ(unitScale(4, lightDome, FALSE, 10, 10, white, 0), float(341.5 * pi) / 100.0f);
  EXPECT_FLOAT_EQ(unitScale(0, lightDome, FALSE, 10, 10, white, 0), 1.0f);
}

TEST_F(KeloLightTest, UnitSwitchKeepsTheIntensityWhileEditing) {
  LightPtr light = newLight();
  IParamBlock2 *pb = light->pblock;
  // Between BeginEditParams and EndEditParams a change of units rescales the multiplier by the old
  // factor over the new: 30 x 1 / 8.3e-7 is about 3.6e7, still under the parameter's limit of 1e9.
  // After EndEditParams the same change leaves it alone.
  light->BeginEditParams(nullptr, 0, nullptr);
  // With the photometric scale the new factor is about 8.3e-7, below a 1e-6 threshold; the
  // multiplier must still convert or the light would change a millionfold.
  float kNew = unitScale(1, lightPlane, FALSE, 10, 10, Color(1.0f, 1.0f, 1.0f), 0);
  ASSERT_LT(kNew, 1e-6f);
  pb->SetValue(light_normalizeColor, 0, unitsLuminousPower);
  EXPECT_NEAR(pb->GetFloat(light_multiplier) * kNew, 30.0f, 1e-3f);
  // Back to image units restores the value.
  pb->SetValue(light_normalizeColor, 0, unitsImage);
  EXPECT_NEAR(pb->GetFloat(light_multiplier), 30.0f, 1e-3f);
  light->EndEditParams(nullptr, 0, nullptr);
  pb->SetValue(light_normalizeColor, 0, unitsLuminousPower);
  EXPECT_NEAR(pb->GetFloat(light_multiplier), 30.0f, 1e-4f);
}

TEST_F(KeloLightTest, UnitSwitchWithoutAreaKeepsTheMultiplier) {
  LightPtr light = newLight();
  IParamBlock2 *pb = light->pblock;
  // A plane without area has a factor of 0 in power units. Dividing by it would make the
  // multiplier infinite, so the multiplier stays at 30 and the zero shows up in the light state
  // instead, as intensity 0.
  pb->SetValue(light_size0, 0, 0.0f);
  light->BeginEditParams(nullptr, 0, nullptr);
  pb->SetValue(light_normalizeColor, 0, unitsRadiantPower);
  EXPECT_FLOAT_EQ(pb->GetFloat(light_multiplier), 30.0f);
  LightState state;
  Interval valid;
  light->EvalLightState(0, valid, &state);
  EXPECT_EQ(state.intens, 0.0f);
}

TEST_F(KeloLightTest, DomeRadiiKeepTheirGap) {
  LightPtr light = newLight();
  IParamBlock2 *pb = light->pblock;
  // The target starts at its default of 100, so an emit radius of 100 pushes it down to 0.9 x 100
  // = 90.
  pb->SetValue(light_dome_emitRadius, 0, 100.0f);
  EXPECT_FLOAT_EQ(pb->GetFloat(light_dome_targetRadius), 90.0f);
  pb->SetValue(light_dome_emitRadius, 0, 150.0f);
  // A target of 200 pushes the emit radius up to 1.1 x 200 = 220, and the target itself ends at
  // 0.9 x 220 = 198, not at the 200 that was set.
  pb->SetValue(light_dome_targetRadius, 0, 200.0f);
  EXPECT_FLOAT_EQ(pb->GetFloat(light_dome_emitRadius), 220.0f);
  EXPECT_EQ(pb->GetFloat(light_dome_targetRadius), 0.9f * 220.0f);
}

// areaFactor is the emitting area over pi: 6 x 8 / pi for the plane and 4 pi 3² / pi = 36 for the
// sphere. The dome, and the plane without decay, take 1.
struct StateCase {
  int type;
  BOOL noDecay;
  float areaFactor;
};

TEST_F(KeloLightTest, LightStateIsAnOmniWithTheConvertedIntensity) {
  const StateCase cases[] = {
      {lightPlane, FALSE, float((2 * 3.0) * (2 * 4.0) / pi)},
      {lightSphere, FALSE, 4 * 3.0f * 3.0f},
      {lightDome, FALSE, 1.0f},
      {lightPlane, TRUE, 1.0f},
  };
  for (const StateCase &c : cases) {
    LightPtr light = newLight();
    IParamBlock2 *pb = light->pblock;
    pb->SetValue(light_type, 0, c.type);
    pb->SetValue(light_noDecay, 0, c.noDecay);
    pb->SetValue(light_size0, 0, 3.0f);
    pb->SetValue(light_size1, 0, 4.0f);
    pb->SetValue(light_normalizeColor, 0, unitsLuminance);
    pb->SetValue(light_color, 0, Color(0.5f, 0.25f, 0.75f));
    pb->SetValue(light_affect_specualr, 0, 0);
    // The colour's mean is 0.5, so the luminance factor is 0.5 / 0.5 x pi / 1500, about 0.0021.
    // For the decaying plane pi cancels, and the intensity is 30 x 48 / 1500 = 0.96.
    float k = unitScale(unitsLuminance, c.type, FALSE, 3.0f, 4.0f, Color(0.5f, 0.25f, 0.75f), 0);
    LightState state;
    // A bit set beforehand shows that decay adds its bits 0x22 to extra, giving 0x122, and does
    // not overwrite what the caller had there.
    state.extra = 0x100;
    Interval valid;
    EXPECT_EQ(light->EvalLightState(0, valid, &state), REF_SUCCEED);
    EXPECT_EQ(state.type, OMNI_LGT);
    EXPECT_FLOAT_EQ(state.intens, 30.0f * k * c.areaFactor) << c.type;
    EXPECT_EQ(state.color, Color(0.5f, 0.25f, 0.75f));
    EXPECT_EQ(state.useAtten, !c.noDecay);
    EXPECT_EQ(state.attenStart, 1.0f);
    EXPECT_EQ(state.attenEnd, 1e20f);
    EXPECT_EQ(state.extra, c.noDecay ? 0x100u : 0x122u);
    EXPECT_EQ(state.hotsize, 0.0f);
    EXPECT_EQ(state.fallsize, 0.0f);
    EXPECT_EQ(state.shape, 1);
    EXPECT_TRUE(state.shadow);
    EXPECT_TRUE(state.affectDiffuse);
    EXPECT_FALSE(state.affectSpecular);

    light->SetUseLight(FALSE);
    LightState off;
    off.extra = 0x100;
    light->EvalLightState(0, valid, &off);
    EXPECT_FALSE(off.on);
    EXPECT_EQ(off.color, Color(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(off.intens, 0.0f);
    EXPECT_EQ(off.useAtten, state.useAtten);
    EXPECT_EQ(off.extra, state.extra);
    EXPECT_EQ(off.affectSpecular, state.affectSpecular);
  }
}

// One chunk as the host writes it: a 2-byte id, a 4-byte length and the content. Empty content is
// not written, since data() of an empty vector may be null.
std::vector<uint8_t> chunk(USHORT id, std::vector<uint8_t> content) {
  ISave isave;
  isave.BeginChunk(id);
  ULONG written = 0;
  if (!content.empty()) isave.Write(content.data(), ULONG(content.size()), &written);
  isave.EndChunk();
  return isave.bytes();
}

// The result is Load's own, taken before the post-load callbacks, which run even after a failed
// load.
std::vector<uint8_t> load(KeloLight &light, const std::vector<uint8_t> &bytes, IOResult &result) {
  ILoad iload(bytes.data(), bytes.size());
  result = light.Load(&iload);
  iload.runPostLoadCallbacks();
  return bytes;
}

TEST_F(KeloLightTest, SaveLoadAndCloneKeepVersionsAndList) {
  LightPtr light = newLight();
  light->GetExclusionList().SetFlag(NT_INCLUDE);
  ISave isave;
  ASSERT_EQ(light->Save(&isave), IO_OK);
  const std::vector<uint8_t> &bytes = isave.bytes();
  // Chunk ids in order: 0x200, then 0x300 and 0x301 with 4 bytes each.
  ASSERT_GE(bytes.size(), 6u);
  EXPECT_EQ(bytes[0] | bytes[1] << 8, 0x200);
  // The last two chunks take 10 bytes each, 6 of header and 4 of value. So the low byte of the
  // orientation version is at 6 and that of the file version at 10 + 6 = 16.
  std::vector<uint8_t> tail(bytes.end() - 20, bytes.end());
  EXPECT_EQ(tail[0] | tail[1] << 8, 0x300);
  EXPECT_EQ(tail[6], 2);
  EXPECT_EQ(tail[10] | tail[11] << 8, 0x301);
  EXPECT_EQ(tail[16], 4);

  LightPtr loaded = newLight();
  IOResult result;
  load(*loaded, bytes, result);
  EXPECT_EQ(result, IO_OK);
  EXPECT_EQ(loaded->getOrientationVersion(), 2);
  EXPECT_EQ(loaded->getFileVersion(), 4);
  EXPECT_TRUE(loaded->GetExclusionList().TestFlag(NT_INCLUDE));
  EXPECT_EQ(loaded->pblock->GetInt(light_systemLightingUnits), 1);

  // A clone carries both versions and the list with it but has its own parameter block, so that
  // editing one light does not change the other.
  RemapDir remap;
  LightPtr clone(static_cast<KeloLight *>(loaded->Clone(remap)));
  EXPECT_EQ(clone->getOrientationVersion(), 2);
  EXPECT_EQ(clone->getFileVersion(), 4);
  EXPECT_TRUE(clone->GetExclusionList().TestFlag(NT_INCLUDE));
  EXPECT_NE(clone->pblock, loaded->pblock);
}

// The empty stream has none of the version chunks. Orientation falls to 0 and stays there, which
// keeps the arrow along +z, while the upgrade raises the file version to 4. Specular is cleared
// first because the upgrade carries it over to the reflections switch, whose default of 1 would
// otherwise hide the step.
TEST_F(KeloLightTest, OldFileIsUpgradedAfterLoading) {
  LightPtr light = newLight();
  light->pblock->SetValue(light_affect_specualr, 0, 0);
  IOResult result;
  load(*light, {}, result);
  EXPECT_EQ(result, IO_OK);
  EXPECT_EQ(light->getOrientationVersion(), 0);
  EXPECT_EQ(light->getFileVersion(), 4);
  EXPECT_EQ(light->pblock->GetInt(light_systemLightingUnits), 0);
  EXPECT_EQ(light->pblock->GetInt(light_affect_reflections), 0);
}

TEST_F(KeloLightTest, ShortChunkReturnsTheReadResult) {
  for (USHORT id : {USHORT(0x300), USHORT(0x301)}) {
    LightPtr light = newLight();
    IOResult result;
    load(*light, chunk(id, {1, 0}), result);
    EXPECT_EQ(result, IO_ERROR) << id;
  }
  LightPtr light = newLight();
  // Here the header still promises 4 bytes but the stream ends one byte early. The failed read
  // must come out of Load as IO_ERROR, as it does for the 2-byte chunks above.
  std::vector<uint8_t> cut = chunk(0x300, {2, 0, 0, 0});
  cut.pop_back();
  IOResult result;
  load(*light, cut, result);
  EXPECT_EQ(result, IO_ERROR);
}

}  // namespace

namespace {

TEST_F(KeloLightTest, CreationFromClicks) {
  struct Case {
    int type;
    int clicks;  // clicks until the callback stops
  };
  for (Case c : {Case{lightPlane, 2}, Case{lightSphere, 2}, Case{lightDome, 1}}) {
    LightPtr light = newLight();
    light->pblock->SetValue(light_type, 0, c.type);
    CreateMouseCallBack *callback = light->GetCreateMouseCallBack();
    ASSERT_NE(callback, nullptr);
    // This view maps pixels one to one to world units: (10, 20) becomes the point (10, 20, 0).
    ViewExp view;
    Matrix3 mat(TRUE);
    EXPECT_EQ(callback->proc(&view, MOUSE_POINT, 0, 0, IPoint2(10, 20), mat),
              c.clicks == 1 ? CREATE_STOP : CREATE_CONTINUE)
        << c.type;
    // Moving the matrix must also clear its position-identity flag, or code that goes by the flag
    // would skip the translation.
    EXPECT_EQ(mat.GetIdentFlags() & POS_IDENT, 0u) << c.type;
    if (c.type == lightDome) {
      EXPECT_EQ(mat.GetTrans(), Point3(10.0f, 20.0f, 0.0f));
      EXPECT_EQ(light->pblock->GetFloat(light_size0), 150.0f);
      EXPECT_EQ(light->pblock->GetFloat(light_size1), 100.0f);
      continue;
    }
    EXPECT_EQ(callback->proc(&view, MOUSE_MOVE, 1, 0, IPoint2(16, 28), mat), CREATE_CONTINUE);
    EXPECT_EQ(callback->proc(&view, MOUSE_POINT, 1, 0, IPoint2(40, 60), mat), CREATE_STOP);
    // A plane is dragged corner to corner: (10, 20) and (40, 60) give the centre (25, 40) and half
    // sides 15 and 20. A sphere keeps the first click as its centre and takes the distance,
    // sqrt(30² + 40²) = 50, as its radius.
    if (c.type == lightPlane) {
      EXPECT_EQ(mat.GetTrans(), Point3(25.0f, 40.0f, 0.0f));
      EXPECT_EQ(light->pblock->GetFloat(light_size0), 15.0f);
      EXPECT_EQ(light->pblock->GetFloat(light_size1), 20.0f);
    } else {
      EXPECT_EQ(mat.GetTrans(), Point3(10.0f, 20.0f, 0.0f));
      EXPECT_EQ(light->pblock->GetFloat(light_size0), 50.0f);
    }
  }
  LightPtr light = newLight();
  ViewExp view;
  Matrix3 mat(TRUE);
  EXPECT_EQ(light->GetCreateMouseCallBack()->proc(&view, MOUSE_ABORT, 0, 0, IPoint2(0, 0), mat), CREATE_ABORT);
}

TEST_F(KeloLightTest, LocalBoxPerType) {
  INode node("light");
  ViewExp view;
  view.worldWidth = 720.0f;
  view.objectSize = 1.5f;
  LightPtr light = newLight();
  IParamBlock2 *pb = light->pblock;
  pb->SetValue(light_size0, 0, 3.0f);
  pb->SetValue(light_size1, 0, 4.0f);
  Box3 box;
  light->GetLocalBoundBox(0, &node, &view, box);
  // The arrow of length 0.5 * 5 points along -z for a new light.
  EXPECT_EQ(box.pmin, Point3(-3.0f, -4.0f, -2.5f));
  EXPECT_EQ(box.pmax, Point3(3.0f, 4.0f, 0.0f));

  pb->SetValue(light_type, 0, lightSphere);
  light->GetLocalBoundBox(0, &node, &view, box);
  EXPECT_EQ(box.pmin, Point3(-3.0f, -3.0f, -3.0f));
  EXPECT_EQ(box.pmax, Point3(3.0f, 3.0f, 3.0f));

  pb->SetValue(light_type, 0, lightDome);
  light->GetLocalBoundBox(0, &node, &view, box);
  // An unselected dome has a size fixed on the screen, here 20 x 720 / 360 x 1.5 = 60 world units.
  // It is a half sphere, so its box starts at z = 0. Selecting it widens the box to the emit
  // radius, 150 by default.
  const float r = 20.0f * 720.0f / 360.0f * 1.5f;
  EXPECT_EQ(box.pmin, Point3(-r, -r, 0.0f));
  EXPECT_EQ(box.pmax, Point3(r, r, r));
  node.setSelected(TRUE);
  light->GetLocalBoundBox(0, &node, &view, box);
  EXPECT_EQ(box.pmax, Point3(150.0f, 150.0f, 150.0f));

  // Without a node neither box function writes to its argument, so the caller's box keeps what it
  // had.
  Box3 untouched(Point3(1.0f, 2.0f, 3.0f), Point3(4.0f, 5.0f, 6.0f));
  light->GetLocalBoundBox(0, nullptr, &view, untouched);
  light->GetWorldBoundBox(0, nullptr, &view, untouched);
  EXPECT_EQ(untouched.pmin, Point3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(untouched.pmax, Point3(4.0f, 5.0f, 6.0f));
}

TEST_F(KeloLightTest, ArrowOfAnOldFilePointsUp) {
  LightPtr light = newLight();
  IOResult result;
  // Loading nothing leaves orientation version 0, which turns the arrow to +z. Default half sides
  // of 10 make the half diagonal sqrt(200), and the arrow is half of that, about 7.07.
  load(*light, {}, result);
  INode node("light");
  ViewExp view;
  Box3 box;
  light->GetLocalBoundBox(0, &node, &view, box);
  float l = 0.5f * std::sqrt(200.0f);
  EXPECT_FLOAT_EQ(box.pmax.z, l);
  EXPECT_EQ(box.pmin.z, 0.0f);
}

}  // namespace

namespace {

// A file's old name table: flags, count and length-prefixed names.
std::vector<uint8_t> nameTable(uint32_t flags, std::vector<std::string> names) {
  std::vector<uint8_t> content;
  auto word = [&](uint32_t value) {
    for (int i = 0; i < 4; i++) content.push_back(uint8_t(value >> (8 * i)));
  };
  word(flags);
  word(uint32_t(names.size()));
  for (const std::string &name : names) {
    word(uint32_t(name.size()));
    content.insert(content.end(), name.begin(), name.end());
  }
  return chunk(0x100, content);
}

TEST_F(KeloLightTest, OldNameTableBecomesTheList) {
  // The nodes are declared before the light and so outlive it, since its list points to them.
  INode box("box");
  INode sphere("sphere");
  // The list follows the table's order, not the order of the objects, and the name that no node
  // bears is dropped. The flags come from the table as well: shadow casting, set on a new light,
  // is off afterwards.
  std::vector<uint8_t> bytes = nameTable(NT_INCLUDE | NT_AFFECT_ILLUM, {"sphere", "gone", "box"});
  LightPtr light = newLight();
  ILoad iload(bytes.data(), bytes.size());
  iload.setObjects({&box, light.get(), &sphere});
  ASSERT_EQ(light->Load(&iload), IO_OK);
  iload.runPostLoadCallbacks();
  ExclList &list = light->GetExclusionList();
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0], &sphere);
  EXPECT_EQ(list[1], &box);
  EXPECT_TRUE(list.TestFlag(NT_INCLUDE));
  EXPECT_FALSE(list.TestFlag(NT_AFFECT_SHADOWCAST));

  // A name longer than what is left of the chunk.
  std::vector<uint8_t> cut = nameTable(0, {"box"});
  // Byte 2 is the low byte of the chunk's length. Shortening it along with the data keeps the
  // chunk itself whole: its 15 bytes of content become 14, so the name claims 3 characters where 2
  // are left.
  cut[2] = uint8_t(cut[2] - 1);
  cut.pop_back();
  LightPtr other = newLight();
  IOResult result;
  load(*other, cut, result);
  EXPECT_EQ(result, IO_ERROR);
}

Point3 pt(float x, float y, float z) { return Point3(x, y, z); }

// Draws a 6 x 8 plane light unless a test changes its type. light must stay declared before pb,
// which is initialised from it.
class KeloLightDrawing : public KeloLightTest {
protected:
  void SetUp() override {
    pb->SetValue(light_size0, 0, 3.0f);
    pb->SetValue(light_size1, 0, 4.0f);
  }
  // The reference is to the window's own list, which the next draw clears, so a test that draws
  // again must copy the lines or be done with them first.
  const std::vector<GraphicsWindow::Polyline> &draw() {
    GraphicsWindow *gw = view.getGW();
    gw->clearPolylines();
    EXPECT_EQ(light->Display(0, &node, &view, 0), 0);
    return gw->polylines();
  }
  static float radiusOf(const GraphicsWindow::Polyline &line) {
    float r = 0.0f;
    for (const Point3 &p : line.points) r = std::max(r, p.Length());
    return r;
  }

  LightPtr light = newLight();
  IParamBlock2 *pb = light->pblock;
  INode node{"light"};
  ViewExp view;
};

TEST_F(KeloLightDrawing, PlaneIsItsRectangleWithDiagonalsAndArrow) {
  const std::vector<GraphicsWindow::Polyline> &lines = draw();
  ASSERT_EQ(lines.size(), 5u);
  // One stroke of six points: four corners, back to the first and on across the diagonal. The
  // other diagonal is a line of its own.
  const std::vector<Point3> rectangle = {pt(-3, -4, 0), pt(-3, 4, 0), pt(3, 4, 0),
                                         pt(3, -4, 0),  pt(-3, -4, 0), pt(3, 4, 0)};
  EXPECT_EQ(lines[0].points, rectangle);
  EXPECT_EQ(lines[1].points, (std::vector<Point3>{pt(-3, 4, 0), pt(3, -4, 0)}));
  // L = 0.5 * 5 along -z for a new light.
  EXPECT_EQ(lines[2].points, (std::vector<Point3>{pt(0, 0, 0), pt(0, 0, -2.5f)}));
  EXPECT_EQ(lines[3].points, (std::vector<Point3>{pt(0.5f, 0, -2.0f), pt(0, 0, -2.5f), pt(-0.5f, 0, -2.0f)}));
  EXPECT_EQ(lines[4].points, (std::vector<Point3>{pt(0, 0.5f, -2.0f), pt(0, 0, -2.5f), pt(0, -0.5f, -2.0f)}));
  for (const GraphicsWindow::Polyline &line : lines) {
    EXPECT_EQ(line.colour, GetUIColor(COLOR_LIGHT_OBJ));
    EXPECT_FALSE(line.picking);
  }
  // Every drawn point lies in the local box.
  Box3 box;
  light->GetLocalBoundBox(0, &node, &view, box);
  for (const GraphicsWindow::Polyline &line : lines)
    for (const Point3 &p : line.points) EXPECT_TRUE(box.Contains(p)) << p.x << " " << p.y << " " << p.z;
}

TEST_F(KeloLightDrawing, ColourFollowsTheNodeAndTheSwitch) {
  // The states pile up and the later one wins: a light switched off is dimmed to a quarter,
  // selection hides that, and freezing overrides selection.
  pb->SetValue(light_on, 0, 0);
  EXPECT_EQ(draw()[0].colour, GetUIColor(COLOR_LIGHT_OBJ) * 0.25f);
  node.setSelected(TRUE);
  EXPECT_EQ(draw()[0].colour, GetUIColor(COLOR_SELECTION));
  node.Freeze(TRUE);
  EXPECT_EQ(draw()[0].colour, GetUIColor(COLOR_FREEZE));
}

TEST_F(KeloLightDrawing, SphereIsThreeCirclesOfItsRadius) {
  pb->SetValue(light_type, 0, lightSphere);
  const std::vector<GraphicsWindow::Polyline> &lines = draw();
  ASSERT_EQ(lines.size(), 3u);
  for (int axis = 0; axis < 3; axis++) {
    const GraphicsWindow::Polyline &line = lines[axis];
    EXPECT_TRUE(line.closed);
    ASSERT_EQ(line.points.size(), 20u);
    for (const Point3 &p : line.points) EXPECT_NEAR(p.Length(), 3.0f, 1e-5f);
    // Each circle lies in one of the light's coordinate planes.
    float flat = 0.0f;
    for (const Point3 &p : line.points) flat = std::max(flat, std::fabs(p[2 - axis]));
    EXPECT_EQ(flat, 0.0f) << axis;
  }
}

TEST_F(KeloLightDrawing, DomeKeepsItsScreenSizeAndShowsItsRadiiWhenSelected) {
  pb->SetValue(light_type, 0, lightDome);
  view.worldWidth = 720.0f;
  view.objectSize = 1.5f;
  const float r = 20.0f * 720.0f / 360.0f * 1.5f;
  std::vector<GraphicsWindow::Polyline> lines = draw();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].points.size(), 40u);
  EXPECT_TRUE(lines[0].closed);
  for (int i : {1, 2}) {
    EXPECT_EQ(lines[i].points.size(), 21u);
    EXPECT_FALSE(lines[i].closed);
    for (const Point3 &p : lines[i].points) EXPECT_GE(p.z, -1e-4f);
  }
  for (const GraphicsWindow::Polyline &line : lines) EXPECT_NEAR(radiusOf(line), r, 1e-3f);

  node.setSelected(TRUE);
  lines = draw();
  // Three lines for each of three domes: 0 to 2 have the fixed screen size, 3 to 5 the emit radius
  // and 6 to 8 the target radius. The emit dome's colour is the target dome's times 0.65.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_NEAR(radiusOf(lines[3]), 150.0f, 1e-3f);
  EXPECT_EQ(lines[3].colour, Point3(0.325f, 0.52f, 0.325f));
  EXPECT_NEAR(radiusOf(lines[6]), 100.0f, 1e-3f);
  EXPECT_EQ(lines[8].colour, Point3(0.5f, 0.8f, 0.5f));
}

TEST_F(KeloLightDrawing, HitTestPicksTheLinesAndStopsAtTheFirstHitWhenAsked) {
  // The node stands at (100, 50), so pixel (103, 52) is local (3, 2), on the plane's side x = 3,
  // as y runs from -4 to 4.
  Matrix3 placed(TRUE);
  placed.SetTrans(Point3(100.0f, 50.0f, 0.0f));
  node.SetNodeTM(0, placed);
  GraphicsWindow *gw = view.getGW();
  struct Case {
    IPoint2 at;
    int flags;
    int hit;
    size_t lines;  // polylines tested
  };
  const Case cases[] = {
      {IPoint2(103, 52), 0, 1, 5},               // on the edge x = 3
      {IPoint2(103, 52), HIT_ABORTONHIT, 1, 1},  // the rectangle is hit first
      {IPoint2(130, 80), HIT_ABORTONHIT, 0, 5},  // far from every line
      {IPoint2(3, 2), 0, 0, 5},                  // where the light would be without its node
  };
  for (Case c : cases) {
    gw->clearPolylines();
    EXPECT_EQ(light->HitTest(0, &node, HITTYPE_POINT, 0, c.flags, &c.at, &view), c.hit) << c.at.x;
    EXPECT_EQ(gw->polylines().size(), c.lines) << c.at.x;
    for (const GraphicsWindow::Polyline &line : gw->polylines()) EXPECT_TRUE(line.picking);
  }
  // The window is back to drawing.
  EXPECT_EQ(gw->getRndLimits() & GW_PICK, 0u);
  gw->clearPolylines();
  IPoint2 at(103, 52);
  EXPECT_EQ(light->HitTest(0, nullptr, HITTYPE_POINT, 0, 0, &at, &view), 0);
  EXPECT_EQ(light->Display(0, nullptr, &view, 0), 0);
  EXPECT_TRUE(gw->polylines().empty());
}

TEST_F(KeloLightTest, AnAreaLightDescriptorForANodeNoneForARenderContext) {
  LightPtr light = newLight();
  // The typed null selects the overload for a render context, which answers with no descriptor.
  // The call below takes the overload for a node and gets one even though the node is null.
  EXPECT_EQ(light->CreateLightDesc(static_cast<RenderGlobalContext *>(nullptr), nullptr, FALSE), nullptr);
  ObjLightDesc *desc = light->CreateLightDesc(nullptr);
  ASSERT_NE(dynamic_cast<AreaLightDesc *>(desc), nullptr);
  desc->DeleteThis();
}

}  // namespace
