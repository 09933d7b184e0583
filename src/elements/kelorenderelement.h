// The base of the renderer's render elements: what a render element adds to the element base is
// its rollout on the render dialog, the bitmap parameter as its bitmap, the atmosphere and shadow
// switches, and the enabling rule of the renderer's own frame buffer, which keeps its image.
#pragma once

#include "elements/keloelement.h"

// Exported whole: companion plug-ins derive their elements from it and link against quilmar.
class QUILMAR_EXPORT KeloRenderElement : public KeloElement<IRenderElement> {
public:
  // Made by classDesc's Create, captioned "<class name> parameters".
  explicit KeloRenderElement(ClassDesc2* classDesc);

  // Whether the renderer's own frame buffer takes the image: the host's current renderer is
  // KRender with its frame-buffer switch (output_on) on.
  static bool ownFrameBufferOn();

  // The rollout of the block on the render dialog ip, generated from the block.
  IRenderElementParamDlg* CreateParamDialog(IRendParams* ip) override;
  // Sets enabled; with the own frame buffer on and the rollout open, tells the user why the
  // element will look switched off.
  void SetEnabled(BOOL enabled) override;
  // With the own frame buffer on: keloVFB while the element is rendering and 0 otherwise, so that
  // the host allocates no bitmap for it; otherwise enabled.
  BOOL IsEnabled() override;
  BOOL AtmosphereApplied() override;
  BOOL ShadowsApplied() override;
  // The bitmap of the bitmap parameter, or null.
  Bitmap* getElementBitmap() override;

  // With the own frame buffer on: keloVFB; otherwise enabled.
  int isEnabled() override;
};
