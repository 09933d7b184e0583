/*
 * Maps originals to their copies, so CloneRef calls a target's Clone only when no copy is recorded
 * yet.
 */
#include "host/remapdir.h"

#include "host/reference.h"

ReferenceTarget *RemapDir::FindMapping(ReferenceTarget *from) const {
  auto it = map_.find(from);
  return it == map_.end() ? nullptr : it->second;
}

void RemapDir::AddEntry(ReferenceTarget *from, ReferenceTarget *to) { map_[from] = to; }

ReferenceTarget *RemapDir::CloneRef(ReferenceTarget *target) {
  if (target == nullptr)
    return nullptr;
  if (ReferenceTarget *copy = FindMapping(target))
    return copy;
  ReferenceTarget *copy = target->Clone(*this);
  // A null result is not recorded, so a later request calls Clone again.
  if (copy != nullptr)
    AddEntry(target, copy);
  return copy;
}
