// The renderer's 31 render elements and 12 bake elements as data: each row gives a class its name,
// Class_ID, channel identifier, parameter block and the class that implements it. Most rows are
// plain colour elements that differ only in their channel; the rest name the class that departs
// from the base. The bake elements are colour elements whose blocks hold the bake parameters.
#pragma once

#include "host/classid.h"

class ClassDesc2;
class IRenderElement;

// Which parameters follow 0-5 in an element's block.
enum class ElementBlock {
  bare,         // none (the alpha element)
  vfbOnly,      // keloVFB
  colour,       // keloVFB, color_mapping, multiplier
  unclamped,    // colour, then add_background
  mtlSelect,    // colour, then material
  zDepth,       // keloVFB, zdepth_min, zdepth_max, clamp_zdepth, invert_zdepth
  velocity,     // keloVFB, clamp_velocity, max_velocity, max_velocity_in_last_frame, ignore_z_direction
  bake,         // colour, then the bake parameters 14-20; the rows of bake elements
};

// What a colour element takes from the IllumParams of the host's materials in PostIllum.
enum class IllumTerm { none, diffuse, reflection, selfIllumination, specular, diffuseFilter };

struct RenderElementRow {
  const char* className;
  ULONG classIdA, classIdB;
  int channelId;
  ElementBlock block;
  int colorMappingDefault;  // of color_mapping, in the blocks that have it
  IllumTerm illum;
  IRenderElement* (*create)(ClassDesc2* classDesc, const RenderElementRow& row);
  // The render element whose block name a bake element's block takes; null for none.
  const char* blockNameOf = nullptr;
};

inline bool isBakeElement(const RenderElementRow& row) { return row.block == ElementBlock::bake; }

// The element classes in the order in which their descriptors and blocks are built (which numbers
// the rollout controls), the order of the rows; ElementClass names them.
#define KELO_ELEMENT_CLASSES(X)                                                                          \
  X(KeloNormals) X(KeloAlpha) X(KeloDiffuseFilter) X(KeloDiffuseFilterMap) X(KeloLighting)                \
  X(KeloLightingMap) X(KeloAtmosphere) X(KeloBackground) X(KeloReflection) X(KeloRefraction)              \
  X(KeloSelfIllumination) X(KeloShadows) X(KeloShadowMap) X(KeloSpecular) X(KeloZDepth)                   \
  X(KeloRawLighting) X(KeloRawLightingMap) X(KeloGlobalIllumination) X(KeloGlobalIlluminationMap)         \
  X(KeloRawGlobalIllumination) X(KeloRawGlobalIlluminationMap) X(KeloUnclampedColor) X(KeloCompleteMap)   \
  X(KeloRawShadow) X(KeloRawShadowMap) X(KeloMatteShadow) X(KeloMatteShadowMap) X(KeloCaustics)           \
  X(KeloCausticsMap) X(KeloRenderID) X(KeloMtlID) X(KeloObjectID) X(KeloVelocity) X(KeloReflectionFilter) \
  X(KeloRawReflection) X(KeloRefractionFilter) X(KeloRawRefraction) X(KeloWireColor) X(KeloMtlSelect)     \
  X(KeloRawTotalLighting) X(KeloRawTotalLightingMap) X(KeloTotalLighting) X(KeloTotalLightingMap)

enum class ElementClass {
#define KELO_ELEMENT_CLASS_ENUMERATOR(name) name,
  KELO_ELEMENT_CLASSES(KELO_ELEMENT_CLASS_ENUMERATOR)
#undef KELO_ELEMENT_CLASS_ENUMERATOR
  count
};

constexpr int elementClassCount = static_cast<int>(ElementClass::count);

extern const RenderElementRow renderElementRows[elementClassCount];
