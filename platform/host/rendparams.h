// The host's render parameters of one render, as renderers copy them.
#pragma once

#include "host/interval.h"

#include <windows.h>

// What a render covers: the whole view, a region of it, a blown-up region, a region cropped
// out as the whole image, or a texture bake of the selection (whole, or of a region).
enum RendType {
  RENDTYPE_NORMAL = 0,
  RENDTYPE_REGION = 1,
  RENDTYPE_BLOWUP = 2,
  RENDTYPE_REGIONCROP = 4,
  RENDTYPE_BAKE_SEL = 7,
  RENDTYPE_BAKE_SEL_CROP = 8,
};

class RendParams {
public:
  RendType rendType = RENDTYPE_NORMAL;
  // Set for the material editor's sample renders.
  BOOL inMtlEdit = FALSE;
  // Ticks per frame of the render.
  TimeValue frameDur = 160;
};
