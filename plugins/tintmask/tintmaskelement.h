// The ID-matte render element: red, green and blue mattes of three chosen object (G-buffer) or
// material ids. The driver writes each sample's id to the channel of that id (116 or 115); the
// sample's value is the matte colour of the id, and a pixel averages its samples like any colour
// element. The render threads read only what renderBegin fixed, so changes to the block take
// effect at the next render.
#pragma once

#include "elements/kelorenderelement.h"

enum TintMaskParam : ParamID {
  tintmask_R_gbufIDOn = 24,
  tintmask_R_gbufID = 25,
  tintmask_G_gbufIDOn = 26,
  tintmask_G_gbufID = 27,
  tintmask_B_gbufIDOn = 28,
  tintmask_B_gbufID = 29,
  tintmask_MatID = 30,
};

class TintMaskElement final : public KeloRenderElement {
public:
  explicit TintMaskElement(ClassDesc2* classDesc);

  // An about rollout (closed) above the rollout generated from the block.
  IRenderElementParamDlg* CreateParamDialog(IRendParams* ip) override;

  // The base's, then the switches, ids and MatID at time 0.
  void renderBegin(KUtils::KeloRenderer* renderer) override;

  // 115 (material ids) with MatID, else 116 (object ids), as fixed by the last renderBegin.
  int getChannelId() override { return useMaterialId ? 115 : 116; }
  // Replaces the colour in value with the matte colour of the id in id.
  void addValue(void* value, const void* id) override;
  // Mode 0: accumulator + value × the weight's mean; mode 1: the value unless notFirst; else
  // nothing.
  void addWeighted(void* accumulator, const void* value, const KUtils::Color* weight, int notFirst,
                   int mode) override;
  void mapValue(void*, const KUtils::ShadeFragment*, KUtils::ColorMapper*, int, double, double) override {}

  // Pure red, green or blue for the switched-on id that id matches, later ones winning (blue
  // over green over red); black for any other id.
  KUtils::Color matteColor(int id) const;

private:
  int redId = 1, greenId = 2, blueId = 3;
  int redOn = 0, greenOn = 1, blueOn = 0;
  int useMaterialId = 0;
};
