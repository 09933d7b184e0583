// The record of one clone operation: which target became which copy, so that targets reached
// along several references are copied once and shared again in the copy.
#pragma once

#include <unordered_map>

class ReferenceTarget;

class RemapDir {
public:
  RemapDir() = default;
  RemapDir(const RemapDir &) = delete;
  RemapDir &operator=(const RemapDir &) = delete;

  // The copy recorded for from, or null.
  ReferenceTarget *FindMapping(ReferenceTarget *from) const;
  void AddEntry(ReferenceTarget *from, ReferenceTarget *to);
  // The copy of target in this clone: the recorded one, else a new one from target's Clone.
  // Null for null and for targets that cannot be cloned.
  ReferenceTarget *CloneRef(ReferenceTarget *target);

private:
  std::unordered_map<ReferenceTarget *, ReferenceTarget *> map_;
};
