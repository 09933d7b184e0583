#include "foundation/mappingtable.h"

#include <cstdint>
#include <map>
#include <random>

#include <gtest/gtest.h>

namespace {

constexpr uintptr_t kHugePage = uintptr_t(1) << 21;

// Starts that share few homes, so that runs collide, wrap past the last slot and close up as
// entries leave; every answer is checked against a plain map.
TEST(MappingTable, FindsEveryListedStartWhateverTheOrderOfAddsAndRemoves) {
  constexpr size_t kSlots = 16;
  MappingTable<kSlots> table;
  std::map<uintptr_t, size_t> listed;
  std::mt19937 random(7);
  for (int step = 0; step < 20000; step++) {
    // Homes 14, 15 and 0: their runs wrap.
    const uintptr_t home = (14 + random() % 3) % kSlots;
    const uintptr_t start = (home + kSlots * (1 + random() % 6)) * kHugePage;
    void* const address = reinterpret_cast<void*>(start);
    if (random() % 2 == 0) {
      if (listed.count(start)) continue;
      const size_t size = (1 + random() % 9) * kHugePage;
      const bool added = table.add(address, size);
      ASSERT_EQ(added, listed.size() < kSlots / 2);
      if (added) listed[start] = size;
    } else {
      const auto found = listed.find(start);
      const size_t size = found == listed.end() ? 0 : found->second;
      ASSERT_EQ(table.sizeAt(address), size) << step;
      ASSERT_EQ(table.remove(address), size) << step;
      if (found != listed.end()) listed.erase(found);
    }
    size_t bytes = 0;
    for (const auto& entry : listed) bytes += entry.second;
    ASSERT_EQ(table.bytes(), bytes) << step;
  }
  for (const auto& [start, size] : listed) EXPECT_EQ(table.remove(reinterpret_cast<void*>(start)), size);
  EXPECT_EQ(table.remove(reinterpret_cast<void*>(kHugePage)), 0u);
  EXPECT_EQ(table.bytes(), 0u);
}

}  // namespace
