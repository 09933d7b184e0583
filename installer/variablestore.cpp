/*
 * Looks up and writes name and value slots in a vector; a name may stand in several slots, and the
 * backward search lets the newest win.
 */
#include "installer/variablestore.h"

#include "installer/installutils.h"

#include <cstring>

int VariableStore::find(const char* name) const {
  for (int i = count() - 1; i >= 0; --i)
    if (std::strcmp(slots[static_cast<size_t>(i)].name, name) == 0) return i;
  return -1;
}

int VariableStore::store(int index, const char* name, const char* value) {
  if (index < 0 || index >= count()) {
    // May move the slots, so references from slot() end here.
    slots.emplace_back();
    index = count() - 1;
  }
  VariableSlot& slot = slots[static_cast<size_t>(index)];
  formatBounded(slot.name, sizeof(slot.name), "%s", name);
  formatBounded(slot.value, sizeof(slot.value), "%s", value);
  return index;
}
