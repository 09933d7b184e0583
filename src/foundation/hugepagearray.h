// An array of trivial elements for large tables rebuilt in place: its storage is kept while no
// more elements are asked for, and is left uninitialised. Storage of 1 MiB or more is rounded up
// to whole 2 MiB pages, aligned to them, and asks the kernel for pages of that size: filling fresh
// memory of small pages takes one fault per 4 KiB, which costs more than the filling itself.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <type_traits>

// bytes of storage (at least 1), aligned to alignment, on 2 MiB pages from 1 MiB on;
// capacity receives the bytes actually reserved. Freed by std::free; throws std::bad_alloc when
// there is no memory.
void* allocateHugePageStorage(size_t bytes, size_t alignment, size_t& capacity);

template <class T>
class HugePageArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "elements are left uninitialised and never destroyed");

public:
  // Makes the array count elements long, with capacity for at least reserve; the elements' values
  // are undefined afterwards.
  void resize(size_t count, size_t reserve) {
    if (reserve < count) reserve = count;
    if (reserve > capacity) {
      size_t bytes = 0;
      storage.reset(static_cast<T*>(allocateHugePageStorage(reserve * sizeof(T), alignof(T), bytes)));
      capacity = bytes / sizeof(T);
    }
    length = count;
  }
  void resize(size_t count) { resize(count, count); }

  T* data() { return storage.get(); }
  const T* data() const { return storage.get(); }
  size_t size() const { return length; }
  T& operator[](size_t i) { return storage.get()[i]; }
  const T& operator[](size_t i) const { return storage.get()[i]; }

private:
  struct Free {
    void operator()(T* array) const { std::free(array); }
  };
  std::unique_ptr<T, Free> storage;
  size_t length = 0;
  size_t capacity = 0;
};
