// The render-time instance of one scene node: the host's RenderInstance with the node's own
// rendering data. The render-geometry code derives the instances of its render objects from it.
#pragma once

#include "host/color.h"
#include "host/renderglobalcontext.h"

class KRenderInstance : public RenderInstance {
public:
  int gbufferID = 0;  // the node's G-buffer object identifier
  Color wireColor;    // the node's wire colour
};
