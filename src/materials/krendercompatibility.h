// The renderer-compatibility interface that the class descriptors of the renderer's own
// materials and maps publish: the material browser offers them only with this renderer.
#pragma once

#include "host/mtlrendercompat.h"

class KRenderCompatibility : public IMtlRender_Compability_MtlBase {
public:
  // True exactly for the renderer's class.
  bool IsCompatibleWithRenderer(ClassDesc2 &rendererClassDesc) override;
};
