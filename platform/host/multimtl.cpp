/*
 * Keeps a material's slots as parallel tables in one parameter block and shades with the slot that
 * a material id selects. A change of the block reaches NotifyRefChanged, which brings the tables
 * up to the slot count and marks the id lookup stale. The next SlotForID with slots present
 * rebuilds the lookup under a lock; Shade and Requirements both choose their slot through it.
 */
#include "host/multimtl.h"

#include "host/classdesc.h"
#include "host/paramtable.h"
#include "host/shadecontext.h"

namespace {

class MultiMtlClassDesc : public ClassDesc2 {
public:
  int IsPublic() override { return 1; }
  void *Create(BOOL) override { return new MultiMtl; }
  const char *ClassName() override { return "Multi/Sub-Object"; }
  SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
  Class_ID ClassID() override { return multiMtlClassID; }
  const char *Category() override { return ""; }
  const char *InternalName() override { return "Multimaterial"; }
};

MultiMtlClassDesc multiMtlDesc;

// Entries added to a table start from the defaults given here, so a new slot is on and unnamed;
// its id comes from growSlotTables.
ParamBlockDesc2 multiMtlParams(
    0, "parameters", 0, &multiMtlDesc, 0, 0, 0, 0,
    {
        paramDef(multi_mtls, "materialList", TYPE_MTL_TAB),
        paramDef(multi_ons, "mapEnabled", static_cast<ParamType2>(TYPE_BOOL | TYPE_TAB), intValue(1)),
        paramDef(multi_names, "names", static_cast<ParamType2>(TYPE_STRING | TYPE_TAB), textValue("")),
        paramDef(multi_ids, "materialIDList", TYPE_INT_TAB),
    });

} // namespace

ClassDesc2 *GetMultiMtlDesc() { return &multiMtlDesc; }

MultiMtl::MultiMtl() { ReplaceReference(0, CreateParameterBlock2(&multiMtlParams, this)); }

int MultiMtl::NumSubMtls() { return pblock_->Count(multi_mtls); }

Mtl *MultiMtl::GetSubMtl(int i) {
  if (i < 0 || i >= NumSubMtls()) return nullptr;
  return static_cast<Mtl *>(pblock_->GetReferenceTarget(multi_mtls, 0, i));
}

void MultiMtl::SetSubMtl(int i, Mtl *m) {
  if (i >= 0 && i < NumSubMtls()) pblock_->SetValue(multi_mtls, 0, static_cast<ReferenceTarget *>(m), i);
}

void MultiMtl::SetNumSubMtls(int n) {
  pblock_->SetCount(multi_mtls, n); // grows the other tables through the block's notification
  // The notification only lengthens tables, so shortening them is done here: going from 5 slots to
  // 3 drops the last two entries of each.
  for (ParamID id : {multi_ons, multi_names, multi_ids}) {
    if (pblock_->Count(id) > n) pblock_->SetCount(id, n);
  }
}

// Each SetCount here notifies and so enters this method again, even when the count stays the same;
// the length checks before the calls are what end the recursion.
void MultiMtl::growSlotTables() {
  const int n = NumSubMtls();
  for (ParamID id : {multi_ons, multi_names}) {
    if (pblock_->Count(id) < n) pblock_->SetCount(id, n);
  }
  // The old length is kept because it marks where the new ids begin: with 2 ids and 4 slots, slots
  // 2 and 3 get ids 2 and 3, and the first two keep theirs.
  const int ids = pblock_->Count(multi_ids);
  if (ids >= n) return;
  pblock_->SetCount(multi_ids, n);
  for (int i = ids; i < n; ++i) pblock_->SetValue(multi_ids, 0, i, i);
}

RefResult MultiMtl::NotifyRefChanged(const Interval &, RefTargetHandle target, PartID &, RefMessage message) {
  if (message == REFMSG_CHANGE && target == pblock_) {
    growSlotTables();
    slotsCurrent_.store(false, std::memory_order_release);
  }
  return REF_SUCCEED;
}

const std::unordered_map<int, int> &MultiMtl::slotsByID() {
  // This acquire pairs with the release store below: a thread that reads true also sees the filled
  // map. Those that read false queue on the lock, and the second check spares the later ones a
  // rebuild.
  if (slotsCurrent_.load(std::memory_order_acquire)) return slotsByID_;
  std::lock_guard<std::mutex> held(slotsLock_);
  if (!slotsCurrent_.load(std::memory_order_relaxed)) {
    slotsByID_.clear();
    const int n = NumSubMtls();
    // try_emplace keeps the first slot of a repeated id: ids 1, 2, 1 give slot 0 for id 1.
    for (int i = 0; i < n; ++i) slotsByID_.try_emplace(pblock_->GetInt(multi_ids, 0, i), i);
    slotsCurrent_.store(true, std::memory_order_release);
  }
  return slotsByID_;
}

int MultiMtl::SlotForID(int id) {
  const int n = NumSubMtls();
  if (n == 0) return -1;
  const std::unordered_map<int, int> &slots = slotsByID();
  if (auto found = slots.find(id); found != slots.end()) return found->second;
  // The remainder takes the sign of id: with 3 slots, id 7 gives slot 1, and id -1 gives -1, which
  // becomes slot 2.
  int slot = id % n;
  return slot < 0 ? slot + n : slot;
}

void MultiMtl::Shade(ShadeContext &sc) {
  int slot = SlotForID(sc.mtlNum);
  Mtl *sub = slot >= 0 && pblock_->GetInt(multi_ons, 0, slot) ? GetSubMtl(slot) : nullptr;
  if (sub == nullptr) {
    sc.out.c = Color();
    sc.out.t = Color();
    return;
  }
  sub->Shade(sc);
}

// Sub-materials are asked with -1, so a nested multi-material answers for all its slots that are
// on.
ULONG MultiMtl::Requirements(int subMtlNum) {
  ULONG req = 0;
  if (subMtlNum < 0) {
    for (int i = 0; i < NumSubMtls(); ++i)
      if (Mtl *sub = GetSubMtl(i); sub != nullptr && pblock_->GetInt(multi_ons, 0, i)) req |= sub->Requirements(-1);
    return req;
  }
  int slot = SlotForID(subMtlNum);
  Mtl *sub = slot >= 0 ? GetSubMtl(slot) : nullptr;
  return sub != nullptr ? sub->Requirements(-1) : 0;
}
