// The sizes of memory mappings by their start, for frees that know only the address. Open
// addressing with linear probing, at most half full, in a fixed array: a table in static storage
// takes nothing from the heap and needs no destructor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>

template <size_t kSlots>
class MappingTable {
  static_assert(kSlots > 0 && (kSlots & (kSlots - 1)) == 0, "the probes wrap by masking");

public:
  // False when the table is full; the memory must then be freed some other way.
  bool add(void* start, size_t size) {
    std::lock_guard lock(mutex_);
    if (live_ >= kSlots / 2) return false;
    size_t i = home(start);
    while (slots_[i].start) i = (i + 1) % kSlots;
    slots_[i] = Slot{start, size};
    live_++;
    bytes_ += size;
    return true;
  }

  // The size of the mapping at start, no longer listed; 0 when start is not listed.
  size_t remove(void* start) {
    std::lock_guard lock(mutex_);
    size_t i = find(start);
    if (!slots_[i].start) return 0;
    const size_t size = slots_[i].size;
    // Later entries of the run move back into the hole when their home lies at or before it, so
    // that every entry stays reachable from its home.
    for (size_t j = (i + 1) % kSlots; slots_[j].start; j = (j + 1) % kSlots) {
      if ((j - home(slots_[j].start)) % kSlots >= (j - i) % kSlots) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = Slot{};
    live_--;
    bytes_ -= size;
    return size;
  }

  // The size of the mapping at start; 0 when start is not listed.
  size_t sizeAt(void* start) {
    std::lock_guard lock(mutex_);
    return slots_[find(start)].size;
  }

  // The sizes of the listed mappings together.
  size_t bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

private:
  struct Slot {
    void* start = nullptr;
    size_t size = 0;
  };
  // Mappings start on 2 MiB boundaries.
  static size_t home(void* start) { return (reinterpret_cast<uintptr_t>(start) >> 21) % kSlots; }
  // The slot that lists start, else the empty slot that ends its run; under the lock.
  size_t find(void* start) const {
    size_t i = home(start);
    while (slots_[i].start && slots_[i].start != start) i = (i + 1) % kSlots;
    return i;
  }

  std::mutex mutex_;
  Slot slots_[kSlots];
  size_t live_ = 0;
  size_t bytes_ = 0;
};
