// The renderer's 31 render elements as data: each row gives a class its name, Class_ID, channel
// identifier, parameter block and the class that implements it. Most rows are plain colour
// elements that differ only in their channel; the rest name the class that departs from the base.
#pragma once

#include "host/classid.h"

class ClassDesc2;
class KeloRenderElement;

// Which parameters follow 0-5 in an element's block.
enum class ElementBlock {
  bare,         // none (the alpha element)
  vfbOnly,      // keloVFB
  colour,       // keloVFB, color_mapping, multiplier
  unclamped,    // colour, then add_background
  mtlSelect,    // colour, then material
  zDepth,       // keloVFB, zdepth_min, zdepth_max, clamp_zdepth, invert_zdepth
  velocity,     // keloVFB, clamp_velocity, max_velocity, max_velocity_in_last_frame, ignore_z_direction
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
  KeloRenderElement* (*create)(ClassDesc2* classDesc, const RenderElementRow& row);
};

// The rows, in the order in which their descriptors and blocks are built (which numbers the
// rollout controls); RenderElementClass names them.
enum RenderElementClass {
  keloNormals,
  keloAlpha,
  keloDiffuseFilter,
  keloLighting,
  keloAtmosphere,
  keloBackground,
  keloReflection,
  keloRefraction,
  keloSelfIllumination,
  keloShadows,
  keloSpecular,
  keloZDepth,
  keloRawLighting,
  keloGlobalIllumination,
  keloRawGlobalIllumination,
  keloUnclampedColor,
  keloRawShadow,
  keloMatteShadow,
  keloCaustics,
  keloRenderID,
  keloMtlID,
  keloObjectID,
  keloVelocity,
  keloReflectionFilter,
  keloRawReflection,
  keloRefractionFilter,
  keloRawRefraction,
  keloWireColor,
  keloMtlSelect,
  keloRawTotalLighting,
  keloTotalLighting,
  renderElementClassCount
};

extern const RenderElementRow renderElementRows[renderElementClassCount];
