// The main material's parameter blocks, references and map slots. Scenes store the values by
// block id and parameter id and scripts address them by internal name, so these numbers are the
// material's file format.
#pragma once

#include "host/paramdef.h"

namespace kelomtl {

enum BlockId : BlockID {
  // Only scenes of the oldest layout hold it, until their post-load conversion.
  legacyBlockId = 0,
  basicBlockId = 1,
  brdfBlockId = 2,
  optionsBlockId = 3,
  mapsBlockId = 4,
  reflectInterpolationBlockId = 5,
  refractInterpolationBlockId = 6,
};

constexpr int blockCount = 6;
constexpr int slotCount = 13;
constexpr int refCount = 20;
// Reference 0 holds the legacy block, references 1-6 the blocks of those ids, 7-19 the maps.
constexpr int legacyRef = 0;
constexpr int blockRef(int blockId) { return blockId; }
constexpr int mapRef(int slot) { return 7 + slot; }

enum ParamId : ParamID {
  // "basic"
  diffuse = 1,
  diffuse_roughness = 68,
  reflection = 2,
  reflection_glossiness = 3,
  hilight_glossiness = 62,
  reflection_subdivs = 4,
  reflection_fresnel = 8,
  reflection_maxDepth = 20,
  reflection_exitColor = 51,
  reflection_useInterpolation = 56,
  reflection_ior = 63,
  reflection_lockGlossiness = 64,
  reflection_lockIOR = 65,
  refraction = 5,
  refraction_glossiness = 6,
  refraction_subdivs = 7,
  refraction_ior = 9,
  refraction_fogColor = 23,
  refraction_fogMult = 24,
  refraction_fogBias = 66,
  refraction_affectShadows = 32,
  refraction_affectAlpha = 61,
  refraction_maxDepth = 21,
  refraction_exitColor = 52,
  refraction_useExitColor = 53,
  refraction_useInterpolation = 57,
  translucency_on = 25,
  translucency_thickness = 26,
  translucency_scatterCoeff = 29,
  translucency_fbCoeff = 30,
  translucency_multiplier = 31,
  translucency_color = 37,
  // "BRDF"
  brdf_type = 10,
  anisotropy = 54,
  anisotropy_rotation = 58,
  anisotropy_derivation = 59,
  anisotropy_axis = 60,
  anisotropy_channel = 55,
  // "options"
  option_traceDiffuse = 15,
  option_traceReflection = 11,
  option_traceRefraction = 12,
  option_doubleSided = 13,
  option_reflectOnBack = 14,
  option_useIrradMap = 17,
  option_traceDiffuseAndGlossy = 18,
  option_cutOff = 22,
  preservationMode = 36,
  option_evironment_priority = 67,
  // "reflect_interpolation" and "refract_interpolation"
  reflect_minRate = 39,
  reflect_maxRate = 40,
  reflect_colorThreshold = 41,
  reflect_normalThreshold = 42,
  reflect_interpSamples = 43,
  refract_minRate = 45,
  refract_maxRate = 46,
  refract_colorThreshold = 47,
  refract_normalThreshold = 48,
  refract_interpSamples = 49,
};

// "maps": slot s has its map 100 + s, its on switch 150 + s and (but the environment slot) its
// multiplier 200 + s.
constexpr ParamID texmapId(int slot) { return static_cast<ParamID>(100 + slot); }
constexpr ParamID mapOnId(int slot) { return static_cast<ParamID>(150 + slot); }
constexpr ParamID mapMultiplierId(int slot) { return static_cast<ParamID>(200 + slot); }

enum Slot : int {
  diffuseSlot = 0,
  reflectSlot = 1,
  refractSlot = 2,
  bumpSlot = 3,
  reflectGlossinessSlot = 4,
  refractGlossinessSlot = 5,
  displacementSlot = 6,
  environmentSlot = 7,
  translucencySlot = 8,
  iorSlot = 9,
  hilightGlossinessSlot = 10,
  fresnelIorSlot = 11,
  opacitySlot = 12,
};

struct MapSlot {
  // The slot's sub-animatable name and its label in the maps rollout.
  const char *slotName;
  const char *label;
  // Internal names of the map, its switch and its multiplier (null for the environment slot).
  const char *texmapName;
  const char *onName;
  const char *multiplierName;
  // Controls of the maps rollout: map button, check box, multiplier edit and spinner.
  int mapButton, checkBox, edit, spinner;
  float multiplierDefault, multiplierLow, multiplierHigh;
  // The small map button of the Basic parameters rollout; 0 for none.
  int smallButton;
};

extern const MapSlot mapSlots[slotCount];

// The order in which the maps block (and the legacy block) define the slots.
extern const int mapDefinitionOrder[slotCount];

}  // namespace kelomtl
