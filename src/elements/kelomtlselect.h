// The shading result of one material: when its material parameter holds a material of the
// renderer's own (one that answers KRenderMtlInterfaceId), the element asks it at render begin to
// write its result into the element's channel too; any other material leaves the element black.
// The element is named after the material.
#pragma once

#include "elements/kelocolorelement.h"

constexpr ParamID mtlselect_material = 23;
// The host's message that a target's name, or that of something it holds, has changed.
constexpr RefMessage REFMSG_NAME_CHANGED = 0xF7;

class KeloMtlSelect final : public KeloColorElement<KeloRenderElement> {
public:
  using KeloColorElement::KeloColorElement;

  // Also hands the channel index to the material.
  void renderBegin(KUtils::KeloRenderer* renderer) override;
  // A new material, or a name change, renames the element: "KeloMtlSelect_" and the material's
  // name, cut to 511 characters; "KeloMtlSelect" without a material.
  RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                             RefMessage message) override;

private:
  void rename();
};
