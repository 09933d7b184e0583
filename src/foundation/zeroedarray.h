// A fixed-size array that starts all zero, for image-sized buffers made at the start of a render.
// A large array is fresh pages from the kernel that nothing has written: no thread spends time
// zeroing it, and each area is faulted in by the thread that first writes it, 2 MiB at a time
// where the kernel gives such pages (a fault per 4 KiB of an image's channels costs more than the
// render's writes to them).
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

#include "foundation/hugepagearray.h"

template <class T>
class ZeroedArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "elements are made of zero bytes and never destroyed");

public:
  ZeroedArray() = default;
  // count elements of zero bytes; throws std::bad_alloc when there is no memory.
  explicit ZeroedArray(size_t count) : storage(allocate(count)), length(count) {}

  T* data() { return storage.get(); }
  const T* data() const { return storage.get(); }
  size_t size() const { return length; }
  bool empty() const { return length == 0; }
  T& operator[](size_t i) { return storage.get()[i]; }
  const T& operator[](size_t i) const { return storage.get()[i]; }

private:
  struct Free {
    void operator()(T* array) const { freeHugePageStorage(array); }
  };

  static T* allocate(size_t count) {
    if (count == 0) return nullptr;
    if (count > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(allocateZeroedHugePageStorage(count * sizeof(T)));
  }

  std::unique_ptr<T, Free> storage;
  size_t length = 0;
};
