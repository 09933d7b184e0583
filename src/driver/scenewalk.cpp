/*
 * Prepares and carries out the RenderBegin and RenderEnd calls to the host scene. A call sets
 * A_WORK1 on the maker it reaches, and closing the enumeration does not take the mark away here,
 * so the flag has to be cleared before another round of calls; makers still marked would be passed
 * over.
 */
#include "driver/scenewalk.h"

#include "driver/renderfilter.h"
#include "driver/sequencedata.h"
#include "host/atmospheric.h"
#include "host/effect.h"
#include "host/mtl.h"
#include "host/toneop.h"

void clearFlagInTree(INode* root, DWORD flag) {
  forEachNode(root, [flag](INode* node) { node->ClearAFlagInHierarchy(flag); });
}

void clearSequenceFlag(const KUtils::SequenceData& data, DWORD flag) {
  // Without a scene root the tree is skipped, since forEachNode uses the node it is given without
  // a null test.
  if (data.sceneRoot) clearFlagInTree(data.sceneRoot, flag);
  ReferenceMaker* others[] = {data.cameraNode,         data.atmosphere,         data.renderEffect,
                              data.environmentMap,     data.giEnvironment,      data.reflectEnvironment,
                              data.refractEnvironment, data.toneOperator};
  for (ReferenceMaker* maker : others)
    if (maker) maker->ClearAFlagInHierarchy(flag);
}

RenderCallEnum::RenderCallEnum(Call call, TimeValue time, ULONG flags, bool preventDuplicates)
    : call(call), time(time), flags(flags), preventDuplicates(preventDuplicates) {
  BeginEnumeration(preventDuplicates);
}

RenderCallEnum::~RenderCallEnum() { EndEnumeration(); }

int RenderCallEnum::proc(ReferenceMaker* maker) {
  if (maker->TestAFlag(A_WORK1)) return REF_ENUM_CONTINUE;
  maker->SetAFlag(A_WORK1);
  if (call == Call::renderBegin)
    maker->RenderBegin(time, flags);
  else
    maker->RenderEnd(time);
  return REF_ENUM_CONTINUE;
}

void RenderCallEnum::send(ReferenceMaker* maker) {
  const bool allReferences = call == Call::renderBegin;
  if (maker) maker->EnumRefHierarchy(*this, true, allReferences, allReferences, preventDuplicates);
}

void RenderCallEnum::sendTree(INode* root, const KUtils::SequenceData& data) {
  if (!root) return;
  forEachNode(root, [&](INode* node) {
    // A node that the filter rejects sends nothing itself, but its children are still tested on
    // their own.
    if (passesRenderFilter(node, data)) send(node);
  });
}
