/*
 * Keeps the links between makers and targets in two records that must agree: linked_ in the maker,
 * by reference index, and dependents_ in the target, as pairs of maker and index. ReplaceReference
 * updates both, along with the maker's own storage through SetReference. Destruction works from
 * either end: a dying maker withdraws its entries from its targets, and a dying target nulls the
 * slots still linked to it. Messages travel from a target to its dependents, while enumeration,
 * flag clearing and the cycle check follow GetReference the other way.
 */
#include "host/reference.h"

#include "host/nameenumcallback.h"
#include "host/remapdir.h"

#include <algorithm>

void RefEnumProc::BeginEnumeration(bool preventDuplicates) {
  open_ = true;
  preventDuplicates_ = preventDuplicates;
  visited_.clear();
}

void RefEnumProc::EndEnumeration() {
  open_ = false;
  preventDuplicates_ = false;
  visited_.clear();
}

ReferenceMaker::~ReferenceMaker() {
  // Works from linked_ because a derived class's GetReference can no longer be called from this
  // destructor. A target held in slots 0 and 2 keeps a dependent after the first removal, so it
  // can be freed only at the second.
  std::vector<RefTargetHandle> linked = std::move(linked_);
  for (size_t slot = 0; slot < linked.size(); ++slot) {
    RefTargetHandle target = linked[slot];
    if (target != nullptr && target->removeDependent(this, static_cast<int>(slot)))
      target->deleteIfUnreferenced();
  }
}

RefTargetHandle ReferenceMaker::GetReference(int) { return nullptr; }

void ReferenceMaker::SetReference(int, RefTargetHandle) {}

RefResult ReferenceMaker::NotifyRefChanged(const Interval &, RefTargetHandle, PartID &,
                                           RefMessage) {
  return REF_SUCCEED;
}

int ReferenceMaker::RenderBegin(TimeValue, ULONG) { return 0; }

int ReferenceMaker::RenderEnd(TimeValue) { return 0; }

void ReferenceMaker::EnumAuxFiles(NameEnumCallback &nameEnum, DWORD flags) {
  if (flags & FILE_ENUM_DONT_RECURSE)
    return;
  for (int i = 0; i < NumRefs(); ++i)
    if (RefTargetHandle target = GetReference(i))
      target->EnumAuxFiles(nameEnum, flags);
}

IOResult ReferenceMaker::Save(ISave *) { return IO_OK; }

IOResult ReferenceMaker::Load(ILoad *) { return IO_OK; }

ReferenceTarget *ReferenceTarget::Clone(RemapDir &) { return nullptr; }

void ReferenceTarget::BaseClone(ReferenceTarget *from, ReferenceTarget *to, RemapDir &remap) {
  if (from != nullptr && to != nullptr)
    remap.AddEntry(from, to);
}

RefResult ReferenceMaker::ReplaceReference(int which, RefTargetHandle target, BOOL delOld) {
  if (which < 0 || which >= NumRefs())
    return REF_FAIL;
  RefTargetHandle old = GetReference(which);
  if (old == target)
    return REF_SUCCEED;
  // Tested before anything is written, so a refusal leaves both sides as they were. A target that
  // is this maker itself also counts as a cycle.
  if (target != nullptr && target->reaches(this))
    return REF_FAIL;

  // The new target is linked before the old one is let go. If only old held target, freeing old
  // drops that reference, and target survives because this maker is already its dependent.
  if (target != nullptr)
    target->dependents_.emplace_back(this, which);
  SetReference(which, target);
  if (linked_.size() <= static_cast<size_t>(which))
    linked_.resize(which + 1, nullptr);
  linked_[which] = target;

  // Only a link made here may free the old target: one set by SetReference alone is not ours.
  if (old != nullptr && old->removeDependent(this, which) && delOld)
    old->deleteIfUnreferenced();
  return REF_SUCCEED;
}

RefResult ReferenceMaker::DeleteReference(int which) { return ReplaceReference(which, nullptr); }

RefResult ReferenceMaker::DeleteAllRefs() {
  for (int i = 0; i < NumRefs(); ++i)
    DeleteReference(i);
  return REF_SUCCEED;
}

bool ReferenceMaker::EnumRefHierarchy(RefEnumProc &proc, bool, bool, bool,
                                      bool preventDuplicatesViaFlag) {
  // Inside an open enumeration, repeats are skipped only if both this call and BeginEnumeration
  // asked for it, and the visits are kept for later calls.
  if (proc.open_)
    return enumerate(proc, preventDuplicatesViaFlag && proc.preventDuplicates_);
  proc.BeginEnumeration(preventDuplicatesViaFlag);
  bool finished = enumerate(proc, preventDuplicatesViaFlag);
  proc.EndEnumeration();
  return finished;
}

bool ReferenceMaker::enumerate(RefEnumProc &proc, bool preventDuplicates) {
  // A repeated maker answers true, as a skipped one does, so the walk goes on with its siblings;
  // false is kept for a halt.
  if (preventDuplicates && !proc.visited_.insert(this).second)
    return true;
  int answer = proc.proc(this);
  if (answer == RefEnumProc::REF_ENUM_HALT)
    return false;
  if (answer == RefEnumProc::REF_ENUM_SKIP)
    return true;
  for (int i = 0; i < NumRefs(); ++i) {
    RefTargetHandle target = GetReference(i);
    if (target != nullptr && !target->enumerate(proc, preventDuplicates))
      return false;
  }
  return true;
}

void ReferenceMaker::ClearAFlagInHierarchy(DWORD mask) {
  // Shared targets are reached along several paths; each is cleared and descended once.
  std::unordered_set<ReferenceMaker *> seen;
  std::vector<ReferenceMaker *> pending{this};
  while (!pending.empty()) {
    ReferenceMaker *maker = pending.back();
    pending.pop_back();
    if (!seen.insert(maker).second)
      continue;
    maker->ClearAFlag(mask);
    for (int i = 0; i < maker->NumRefs(); ++i)
      if (RefTargetHandle target = maker->GetReference(i))
        pending.push_back(target);
  }
}

bool ReferenceMaker::reaches(ReferenceMaker *target) {
  std::unordered_set<ReferenceMaker *> seen;
  std::vector<ReferenceMaker *> pending{this};
  while (!pending.empty()) {
    ReferenceMaker *maker = pending.back();
    pending.pop_back();
    if (maker == target)
      return true;
    if (!seen.insert(maker).second)
      continue;
    for (int i = 0; i < maker->NumRefs(); ++i)
      if (RefTargetHandle next = maker->GetReference(i))
        pending.push_back(next);
  }
  return false;
}

ReferenceTarget::~ReferenceTarget() { releaseDependents(false); }

void ReferenceTarget::DeleteMe() {
  releaseDependents(true);
  DeleteThis();
}

void ReferenceTarget::releaseDependents(bool notify) {
  // The list is taken before any maker is told. A maker that replaces its reference while
  // answering then finds no link to remove, so it does not free this target in the middle of its
  // deletion.
  std::vector<std::pair<ReferenceMaker *, int>> dependents = std::move(dependents_);
  dependents.erase(dependents.begin(), dependents.begin() + static_cast<std::ptrdiff_t>(departed_));
  dependents_.clear();
  departed_ = 0;
  std::vector<ReferenceMaker *> told;
  for (auto [maker, slot] : dependents) {
    if (notify && std::find(told.begin(), told.end(), maker) == told.end()) {
      told.push_back(maker);
      PartID part = PART_ALL;
      maker->NotifyRefChanged(FOREVER, this, part, REFMSG_TARGET_DELETED);
    }
    // A maker that answered the message by referencing something else keeps that.
    if (maker->linked_[static_cast<size_t>(slot)] != this)
      continue;
    maker->linked_[static_cast<size_t>(slot)] = nullptr;
    maker->SetReference(slot, nullptr);
  }
}

RefResult ReferenceTarget::NotifyDependents(const Interval &changeInt, PartID partID,
                                            RefMessage message, SClass_ID sclass, BOOL propagate,
                                            RefTargetHandle target) {
  // A maker holding several references to this target hears the message once.
  std::vector<ReferenceMaker *> makers;
  for (auto dependent = dependents_.begin() + static_cast<std::ptrdiff_t>(departed_); dependent != dependents_.end();
       ++dependent)
    if (std::find(makers.begin(), makers.end(), dependent->first) == makers.end())
      makers.push_back(dependent->first);

  // Walks the collected copy, since a maker may change dependents_ while it answers.
  for (ReferenceMaker *maker : makers) {
    // A maker of another superclass is passed over whole: the message does not travel through it
    // to its own dependents either.
    if (sclass != NOTIFY_ALL && maker->SuperClassID() != sclass)
      continue;
    // Passed by reference, so each maker gets a fresh copy; what it changes there reaches its own
    // dependents but not the other makers.
    PartID part = partID;
    RefResult answer = maker->NotifyRefChanged(changeInt, target ? target : this, part, message);
    if (answer == REF_STOP || !propagate)
      continue;
    if (auto *next = dynamic_cast<ReferenceTarget *>(maker))
      next->NotifyDependents(changeInt, part, message, sclass, propagate);
  }
  return REF_SUCCEED;
}

bool ReferenceTarget::removeDependent(ReferenceMaker *maker, int slot) {
  const auto first = dependents_.begin() + static_cast<std::ptrdiff_t>(departed_);
  auto it = std::find(first, dependents_.end(), std::make_pair(maker, slot));
  if (it == dependents_.end())
    return false;
  if (it != first) {
    dependents_.erase(it);
    return true;
  }
  // With four entries, the first removal from the front gives 1 * 2 < 4 and only advances
  // departed_; the second gives 2 * 2 >= 4, so both are erased and departed_ returns to 0.
  if (++departed_ * 2 >= dependents_.size()) {
    dependents_.erase(dependents_.begin(), dependents_.begin() + static_cast<std::ptrdiff_t>(departed_));
    departed_ = 0;
  }
  return true;
}

void ReferenceTarget::deleteIfUnreferenced() {
  if (!HasDependents() && freedWithLastReference())
    DeleteThis();
}
