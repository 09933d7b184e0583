/*
 * Decides node by node whether an object joins the render, working from its base object.
 */
#include "driver/renderfilter.h"

#include "driver/sequencedata.h"
#include "host/inode.h"

Object* baseObjectOf(INode* node) {
  Object* reference = node->GetObjectRef();
  return reference ? reference->FindBaseObject() : nullptr;
}

bool passesRenderFilter(INode* node, const KUtils::SequenceData& data) {
  Object* base = baseObjectOf(node);
  if (!base) return false;
  // Tested before visibility and freezing, so a hidden or frozen settings object still passes.
  if (base->GetInterface(RenderSettingsInterfaceId)) return true;
  if (base->SuperClassID() == LIGHT_CLASS_ID)
    return data.params.options_lights && (!node->IsHidden() || data.params.options_hiddenLights);
  return node->Renderable() && (!node->IsHidden() || data.renderHidden) &&
         !(node->IsFrozen() && (data.renderFlags & 8));
}
