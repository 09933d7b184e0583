/*
 * Keeps an element tied to the material its block selects. At render begin the material gets the
 * element's channel index, and between renders the host's reference messages drive rename, which
 * rebuilds the element's name from the class name and the material's.
 */
#include "elements/kelomtlselect.h"

#include "geometry/krendermtl.h"
#include "host/classdesc.h"
#include "host/mtl.h"
#include "host/parammap2.h"

#include <string>

namespace {

constexpr size_t maxName = 511;

}  // namespace

void KeloMtlSelect::renderBegin(KUtils::KeloRenderer* renderer) {
  KeloRenderElement::renderBegin(renderer);
  Mtl* material = static_cast<Mtl*>(pblock->GetReferenceTarget(mtlselect_material));
  auto* native = material ? static_cast<KUtils::KRenderMtl*>(material->GetInterface(KUtils::KRenderMtlInterfaceId))
                          : nullptr;
  if (native) native->addRenderChannel(channelIndex);
}

RefResult KeloMtlSelect::NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                                          RefMessage message) {
  KeloRenderElement::NotifyRefChanged(changeInt, target, partID, message);
  // rename reads the block, so a message that arrives without one must stop here.
  if (!pblock) return REF_SUCCEED;
  if (message == REFMSG_CHANGE && target == pblock && pblock->LastNotifyParamID() == mtlselect_material) {
    rename();
  } else if (message == REFMSG_NAME_CHANGED) {
    if (pblock->GetMap()) pblock->GetMap()->Invalidate(mtlselect_material);
    rename();
  }
  return REF_SUCCEED;
}

void KeloMtlSelect::rename() {
  Mtl* material = static_cast<Mtl*>(pblock->GetReferenceTarget(mtlselect_material));
  std::string name = classDesc->ClassName();
  // "KeloMtlSelect_" takes 14 of the 511 characters, which leaves 497 for the material's name.
  if (material) name = (name + "_" + material->GetName()).substr(0, maxName);
  SetElementName(name.c_str());
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}
