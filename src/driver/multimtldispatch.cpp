/*
 * Lets a hit on a Multi/Sub-Object material reach the native part of the sub-material that its
 * material ID selects. Preparation hangs a sorted table on each such material, the BSDF and volume
 * calls look up the context's material number in it while rendering, and the release detaches and
 * deletes the tables. Prepare and release must be given the same materials, since the release
 * visits only those in its list.
 */
#include "driver/multimtldispatch.h"

#include "driver/raycontext.h"
#include "host/multimtl.h"

#include <algorithm>

namespace {

void prepare(Mtl* mtl) {
  // Existing render data means that the material was already handled, perhaps as a sub-material of
  // an earlier one.
  if (mtl->GetRenderData() || mtl->GetInterface(KUtils::KRenderMtlInterfaceId)) return;
  if (mtl->ClassID() != multiMtlClassID) return;
  IParamBlock2* block = mtl->GetParamBlock(0);
  const int slots = block ? block->Count(multi_mtls) : 0;
  std::vector<MultiMtlDispatch::Entry> entries;
  // The render data is set before the slots are read, so a material that reaches itself again
  // is left alone.
  MultiMtlDispatch* dispatch = new MultiMtlDispatch;
  mtl->SetRenderData(dispatch);
  for (int slot = 0; slot < slots; slot++) {
    // A slot that is switched off still gets an entry, with null pointers, so its ID is found but
    // yields no render material.
    MultiMtlDispatch::Entry entry{nullptr, nullptr, block->GetInt(multi_ids, 0, slot)};
    if (block->GetInt(multi_ons, 0, slot)) {
      entry.subMtl = static_cast<Mtl*>(block->GetReferenceTarget(multi_mtls, 0, slot));
      if (entry.subMtl) {
        // A nested multi-material gets its own dispatch before its native part is asked for.
        prepare(entry.subMtl);
        entry.renderMtl = KUtils::getKRenderMtl(entry.subMtl);
      }
    }
    entries.push_back(entry);
  }
  dispatch->setEntries(std::move(entries));
}

}  // namespace

void MultiMtlDispatch::setEntries(std::vector<Entry> slots) {
  entries = std::move(slots);
  // The bisection in renderMtlOf relies on this order.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.mtlID < b.mtlID; });
}

void MultiMtlDispatch::renderBegin(int, KUtils::KeloCore*) {}

void MultiMtlDispatch::renderEnd(KUtils::KeloCore*) {}

void MultiMtlDispatch::frameBegin(int, KUtils::KeloCore*) {}

void MultiMtlDispatch::frameEnd(KUtils::KeloCore*) {}

void MultiMtlDispatch::addRenderChannel(int) {}

KUtils::BSDFSampler* MultiMtlDispatch::getBSDF(KUtils::KeloContext& context, bool flag) {
  KUtils::KRenderMtl* mtl = renderMtlOf(context);
  return mtl ? mtl->getBSDF(context, flag) : nullptr;
}

void MultiMtlDispatch::releaseBSDF(KUtils::KeloContext& context, KUtils::BSDFSampler* bsdf) {
  if (KUtils::KRenderMtl* mtl = renderMtlOf(context)) mtl->releaseBSDF(context, bsdf);
}

KUtils::KeloVolume* MultiMtlDispatch::getVolume(KUtils::KeloContext& context) {
  KUtils::KRenderMtl* mtl = renderMtlOf(context);
  return mtl ? mtl->getVolume(context) : nullptr;
}

KUtils::KRenderMtl* MultiMtlDispatch::renderMtlOf(KUtils::KeloContext& context) const {
  const int id = static_cast<RayContext&>(context).mtlNum;
  // Yields the first entry whose ID is not below the wanted one, so equality must still be tested:
  // with IDs 1, 3 and 5, a search for 4 stops at 5 and returns null.
  auto found = std::lower_bound(entries.begin(), entries.end(), id,
                                [](const Entry& entry, int value) { return entry.mtlID < value; });
  return found != entries.end() && found->mtlID == id ? found->renderMtl : nullptr;
}

void prepareMultiMaterials(KUtils::Table<MtlBase*, 100>& materials) {
  // All render data is cleared before the first prepare, because prepare recurses and takes any
  // non-null pointer as a sign of finished work.
  for (int i = 0; i < materials.count; i++)
    if (materials[i]->SuperClassID() == MATERIAL_CLASS_ID) static_cast<Mtl*>(materials[i])->SetRenderData(nullptr);
  for (int i = 0; i < materials.count; i++)
    if (materials[i]->SuperClassID() == MATERIAL_CLASS_ID) prepare(static_cast<Mtl*>(materials[i]));
}

void releaseMultiMaterials(KUtils::Table<MtlBase*, 100>& materials) {
  for (int i = 0; i < materials.count; i++) {
    if (materials[i]->SuperClassID() != MATERIAL_CLASS_ID) continue;
    Mtl* mtl = static_cast<Mtl*>(materials[i]);
    // Whatever render data is found here is deleted as a dispatch, so nothing else may have been
    // attached to these materials since the preparation.
    if (void* data = mtl->GetRenderData()) {
      mtl->SetRenderData(nullptr);
      delete static_cast<MultiMtlDispatch*>(data);
    }
  }
}
