// The renderer's bucket orders: one object of each, from which the setting
// system_region_sequence picks the one that a sequence renders with.
#pragma once

#include "sobrane/regionsequence.h"
#include "sobrane/table.h"

class RegionSequenceList {
public:
  // Holds one order of each identifier, 0 to 5 in turn.
  RegionSequenceList();
  // Deletes the orders from the last to the first.
  ~RegionSequenceList();
  RegionSequenceList(const RegionSequenceList&) = delete;
  RegionSequenceList& operator=(const RegionSequenceList&) = delete;

  int getCount() const { return orders.count; }
  // The order at index 0 .. getCount() - 1; the index is not checked.
  KUtils::RegionSequence* get(int index) const { return orders[index]; }
  // The last order with that identifier; null when none has it.
  KUtils::RegionSequence* find(int id) const;

private:
  KUtils::Table<KUtils::RegionSequence*, 5> orders;
};
