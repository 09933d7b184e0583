/*
 * Serves a plug-in class's parameter-block descriptions: finds them, builds or resets an owner's
 * blocks from them, and opens their command-panel rollouts. BeginEditParams records each map in
 * openMaps_, where GetParamMap looks it up until EndEditParams destroys it.
 */
#include "host/classdesc.h"

#include "host/baseinterface.h"
#include "host/paramblock.h"
#include "host/parammap2.h"

ParamBlockDesc2 *ClassDesc2::GetParamBlockDesc(int i) const {
  return i >= 0 && i < NumParamBlockDescs() ? paramBlockDescs_[static_cast<size_t>(i)] : nullptr;
}

ParamBlockDesc2 *ClassDesc2::GetParamBlockDescByID(short id) const {
  for (ParamBlockDesc2 *pbd : paramBlockDescs_)
    if (pbd->ID == id)
      return pbd;
  return nullptr;
}

const char *ClassDesc2::GetRsrcString(INT_PTR id) {
  // One buffer per thread: a second call on the same thread overwrites the first text, and texts
  // over 255 characters are cut.
  static thread_local char text[256];
  if (id < 0 || id > 0xFFFF || LoadStringA(HInstance(), static_cast<UINT>(id), text, sizeof text) == 0)
    text[0] = '\0';
  return text;
}

void ClassDesc2::MakeAutoParamBlocks(ReferenceMaker *owner) {
  for (ParamBlockDesc2 *pbd : paramBlockDescs_)
    if (pbd->flags & P_AUTO_CONSTRUCT)
      owner->ReplaceReference(pbd->ref_no, CreateParameterBlock2(pbd, owner));
}

void ClassDesc2::BeginEditParams(IObjParam *ip, ReferenceMaker *obj, ULONG, Animatable *) {
  for (ParamBlockDesc2 *pbd : paramBlockDescs_) {
    IParamBlock2 *block = obj->GetParamBlockByID(pbd->ID);
    // The last test keeps a repeated call from opening a second rollout for a description that
    // already has one.
    if (!(pbd->flags & P_AUTO_UI) || block == nullptr || GetParamMap(pbd) != nullptr)
      continue;
    char title[256] = "";
    LoadStringA(HInstance(), static_cast<UINT>(pbd->title), title, sizeof title);
    if (IParamMap2 *map = CreateCPParamMap2(block, ip, HInstance(), pbd->dlg_template, title, 0, pbd->dlg_proc))
      openMaps_.emplace_back(pbd, map);
  }
}

void ClassDesc2::EndEditParams(IObjParam *, ReferenceMaker *, ULONG, Animatable *) {
  for (auto &[pbd, map] : openMaps_) {
    // The procedure belongs to the description, which keeps it for the next rollout.
    map->SetUserDlgProc(nullptr);
    DestroyCPParamMap2(map);
  }
  // Without this, GetParamMap would hand out destroyed maps and BeginEditParams would take their
  // blocks as still open.
  openMaps_.clear();
}

IParamMap2 *ClassDesc2::GetParamMap(ParamBlockDesc2 *pbd) {
  for (auto &[open, map] : openMaps_)
    if (open == pbd)
      return map;
  return nullptr;
}

void ClassDesc2::Reset(ReferenceMaker *owner, BOOL updateUI, BOOL callSetHandlers) {
  for (ParamBlockDesc2 *pbd : paramBlockDescs_)
    if (pbd->flags & P_AUTO_CONSTRUCT)
      if (auto *block = dynamic_cast<IParamBlock2 *>(owner->GetReference(pbd->ref_no)))
        block->ResetAll(updateUI, callSetHandlers);
}

BaseInterface *ClassDesc2::GetInterface(Interface_ID id) const {
  for (BaseInterface *fpi : interfaces_)
    if (fpi->GetID() == id)
      return fpi;
  return nullptr;
}
