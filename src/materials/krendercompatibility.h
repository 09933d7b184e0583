// The renderer-compatibility interface that the class descriptors of the renderer's own
// materials and maps publish: the material browser offers them only with this renderer, with
// the module's own icons.
#pragma once

#include "host/mtlrendercompat.h"

class KRenderCompatibility : public IMtlRender_Compability_MtlBase {
public:
  KRenderCompatibility() = default;
  // Frees the icon list.
  ~KRenderCompatibility() override;
  KRenderCompatibility(const KRenderCompatibility &) = delete;
  KRenderCompatibility &operator=(const KRenderCompatibility &) = delete;

  // True exactly for the renderer's class.
  bool IsCompatibleWithRenderer(ClassDesc2 &rendererClassDesc) override;
  // An 11 x 11 list of the module's bitmaps 15 (images) and 18 (mask), built on first use,
  // with the inactive, active and disabled icons at 0, 1 and 2; false when the bitmaps cannot
  // be added.
  bool GetCustomMtlBrowserIcon(HIMAGELIST &imageList, int &inactiveIndex, int &activeIndex,
                               int &disabledIndex) override;

private:
  HIMAGELIST icons_ = nullptr;
};
