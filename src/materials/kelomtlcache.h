// What the main material's Update reads for shading: one copy of every parameter of its basic,
// BRDF and options blocks, and the values derived from them. Render threads only read it.
#pragma once

#include "host/color.h"

struct KeloMtlCache {
  // "basic"
  Color diffuse;
  float diffuse_roughness = 0.0f;  // at most 0.999
  Color reflection;
  float reflection_glossiness = 1.0f;
  float hilight_glossiness = 1.0f;
  int reflection_subdivs = 8;
  int reflection_fresnel = 0;
  int reflection_maxDepth = 5;
  Color reflection_exitColor;
  int reflection_useInterpolation = 0;
  float reflection_ior = 1.6f;
  int reflection_lockGlossiness = 1;
  int reflection_lockIOR = 1;
  Color refraction;
  float refraction_glossiness = 1.0f;
  int refraction_subdivs = 8;
  float refraction_ior = 1.6f;  // 1 while an opacity map is active
  Color refraction_fogColor;    // raised to refraction_fogMult and clamped while fogEnabled
  float refraction_fogMult = 1.0f;
  float refraction_fogBias = 0.0f;
  int refraction_affectShadows = 0;
  int refraction_affectAlpha = 0;
  int refraction_maxDepth = 5;
  Color refraction_exitColor;
  int refraction_useExitColor = 0;
  int refraction_useInterpolation = 0;
  int translucency_on = 0;
  float translucency_thickness = 1000.0f;
  float translucency_scatterCoeff = 0.0f;
  float translucency_fbCoeff = 1.0f;
  float translucency_multiplier = 1.0f;
  Color translucency_color;
  // "BRDF"
  int brdf_type = 1;
  float anisotropy = 0.0f;
  float anisotropy_rotation = 0.0f;
  int anisotropy_derivation = 0;
  int anisotropy_axis = 2;
  int anisotropy_channel = 1;
  // "options"
  int option_traceDiffuse = 0;
  int option_traceReflection = 1;
  int option_traceRefraction = 1;
  int option_doubleSided = 1;
  int option_reflectOnBack = 0;
  int option_useIrradMap = 1;
  int option_traceDiffuseAndGlossy = 1;
  float option_cutOff = 0.01f;
  int preservationMode = 0;
  int option_evironment_priority = 0;

  // Some component of the fog colour differs from 1.
  int fogEnabled = 0;
  // 1 - b for a fog bias b <= 0, 1 / (1 + b) above.
  float fogBiasFactor = 1.0f;
  // 1 / (1 - s)^3.5 - 1 for the scatter coefficient s (at most 0.99999).
  float scatterGain = 0.0f;
  // The refraction colour's mean is above 0.001, or the refraction map is present and on.
  int hasRefraction = 0;
  // The inside of the material is a volume: its IOR is not 1 or it has fog. The interior volume
  // part of the material is handed out exactly while this is set.
  int hasInteriorVolume = 0;
};
