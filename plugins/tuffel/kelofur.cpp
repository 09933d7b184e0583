/*
 * Connects the fur object to the host: it hands out its parameter blocks as references and
 * sub-animations, reacts to their changes, and draws and picks itself in the viewports. A block
 * change only marks the preview stale; the next Display rebuilds it, and box and hit queries use
 * whatever that left. The class descriptor makes the blocks and runs the rollouts.
 */
#include "kelofur.h"

#include "furdialogs.h"
#include "furdisplay.h"
#include "furparamids.h"
#include "furstrings.h"
#include "kelofurdesc.h"

#include "host/box3.h"
#include "host/coreinterface.h"
#include "host/paramblock.h"
#include "host/parammap2.h"
#include "proxy/objectviewport.h"

#include <algorithm>
#include <iterator>

namespace fur {

// The descriptor builds the default blocks and sets them as references, which fills blocks_
// through SetReference.
KeloFur::KeloFur() { GetKeloFurDesc()->MakeAutoParamBlocks(this); }

Class_ID KeloFur::ClassID() { return keloFurClassId; }

void KeloFur::BeginEditParams(IObjParam *ip, ULONG flags, Animatable *prev) {
  KeloFurClassDesc *desc = GetKeloFurDesc();
  // The procedures need the object before the rollouts open, since WM_INITDIALOG already applies
  // its enabling rules. EndEditParams runs in the opposite order, so they keep it until the
  // rollouts are closed.
  desc->startEditing(this, ip);
  desc->ClassDesc2::BeginEditParams(ip, this, flags, prev);
}

void KeloFur::EndEditParams(IObjParam *ip, ULONG flags, Animatable *next) {
  KeloFurClassDesc *desc = GetKeloFurDesc();
  desc->ClassDesc2::EndEditParams(ip, this, flags, next);
  desc->startEditing(nullptr, nullptr);
}

Animatable *KeloFur::SubAnim(int i) { return GetParamBlock(i); }

std::string KeloFur::SubAnimName(int i) {
  // In block order; each id must exist in the string table, because a null text cannot become a
  // std::string.
  static constexpr int names[blockCount] = {paramsTitleStringId, mapsTitleStringId, displayTitleStringId};
  return i >= 0 && i < blockCount ? furString(names[i]) : "";
}

IParamBlock2 *KeloFur::GetParamBlock(int i) { return i >= 0 && i < blockCount ? blocks_[i] : nullptr; }

IParamBlock2 *KeloFur::GetParamBlockByID(short id) {
  for (IParamBlock2 *block : blocks_)
    if (block != nullptr && block->ID() == id) return block;
  return nullptr;
}

RefTargetHandle KeloFur::GetReference(int i) { return GetParamBlock(i); }

void KeloFur::SetReference(int i, RefTargetHandle target) {
  if (i >= 0 && i < blockCount) blocks_[i] = static_cast<IParamBlock2 *>(target);
}

RefResult KeloFur::NotifyRefChanged(const Interval &, RefTargetHandle target, PartID &, RefMessage message) {
  if (message != REFMSG_CHANGE || target == nullptr) return REF_SUCCEED;
  if (std::find(std::begin(blocks_), std::end(blocks_), target) == std::end(blocks_)) return REF_SUCCEED;
  // Done before the test for the first block, so that map and display changes make the preview
  // stale too.
  preview_.markStale();
  IParamBlock2 *params = blocks_[paramsBlockId];
  if (target != params) return REF_SUCCEED;
  // The block has a map only while its rollout is open; otherwise there are no controls to enable.
  if (IParamMap2 *map = params->GetMap()) {
    const ParamID changed = params->LastNotifyParamID();
    if (changed == distribution || changed == placement || changed == generateWcoord)
      updateParamsUI(GetCOREInterface()->GetTime(), map);
  }
  GetKeloFurDesc()->InvalidateUI(params->GetDesc());
  return REF_SUCCEED;
}

ReferenceTarget *KeloFur::Clone(RemapDir &remap) {
  auto *copy = new KeloFur();
  // The constructor has already given the copy default blocks; each is replaced by a clone, and a
  // null block here leaves the copy its default.
  BaseClone(this, copy, remap);
  for (int i = 0; i < blockCount; ++i)
    if (blocks_[i] != nullptr) copy->ReplaceReference(i, blocks_[i]->Clone(remap));
  return copy;
}

void KeloFur::GetLocalBoundBox(TimeValue, INode *, ViewExp *, Box3 &box) { box = furIconBox(); }

void KeloFur::GetWorldBoundBox(TimeValue t, INode *node, ViewExp *view, Box3 &box) {
  box = furIconWorldBox(t, node, *view);
  // The strands are already in world space, so their box is added without the node's transform. An
  // empty box adds nothing.
  Box3 strands;
  preview_.getPreviewBox(strands);
  box += strands;
}

int KeloFur::Display(TimeValue t, INode *node, ViewExp *view, int) {
  updatePreview(t, 0);
  drawFur(t, node, *view, preview_);
  return 0;
}

int KeloFur::HitTest(TimeValue t, INode *node, int type, int crossing, int, IPoint2 *p, ViewExp *view) {
  // No update here, so picking tests the strands that were last drawn.
  return hitTestDrawing(*view, type, crossing, p, [&](GraphicsWindow &) { drawFur(t, node, *view, preview_); });
}

void *KeloFur::GetInterface(ULONG id) {
  return id == KRenderObjectInterfaceId ? &renderObject_ : GeomObject::GetInterface(id);
}

void KeloFur::ReleaseInterface(ULONG id, void *i) {
  if (id != KRenderObjectInterfaceId) GeomObject::ReleaseInterface(id, i);
}

void KeloFur::updateParamsUI(TimeValue t, IParamMap2 *map) {
  // With the default values (per area, all faces, W coordinate on) perFace and materialID are
  // greyed, while perArea, referenceFrame and wChannel can be edited.
  IParamBlock2 *params = blocks_[paramsBlockId];
  const bool perFaces = params->GetInt(distribution, t) == distributionPerFace;
  const bool byMaterial = params->GetInt(placement, t) == placementMaterialID;
  const bool wCoord = params->GetInt(generateWcoord, t) != 0;
  map->Enable(perFace, perFaces);
  map->Enable(perArea, !perFaces);
  map->Enable(referenceFrame, !perFaces);
  map->Enable(materialID, byMaterial);
  map->Enable(wChannel, wCoord);
  // The labels are plain dialog items without a parameter, so the map cannot enable them by id.
  HWND page = map->GetHWnd();
  EnableWindow(GetDlgItem(page, furdialogs::refFrameLabelId), !perFaces);
  EnableWindow(GetDlgItem(page, furdialogs::channelLabelId), wCoord);
}

}  // namespace fur
