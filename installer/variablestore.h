// The installation's named text variables, in the order of their creation (oldest first).
// Names compare byte for byte; the engine's getVariable and setVariable are the way in.
#pragma once

#include <cstddef>
#include <vector>

struct VariableSlot {
  char name[256];
  char value[256];
};

class VariableStore {
 public:
  // The newest slot with exactly that name, -1 when none.
  int find(const char* name) const;
  // Writes name and value, each cut to 255 characters, into slot index, or into a new slot at
  // the end when index is not a slot; returns the slot written.
  int store(int index, const char* name, const char* value);

  int count() const { return static_cast<int>(slots.size()); }
  // index must be within count().
  const VariableSlot& slot(int index) const { return slots[static_cast<size_t>(index)]; }

 private:
  std::vector<VariableSlot> slots;
};
