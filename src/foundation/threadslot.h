// Per-thread data on cache lines of its own: threads that write their own values many times a
// pixel would otherwise keep taking a shared line from each other.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

constexpr size_t cacheLineSize = 64;

// One render thread's value in an array of per-thread values.
template <class T>
struct alignas(cacheLineSize) ThreadSlot {
  T value{};
};

// A vector allocator whose storage starts and ends on cache-line bounds, for the buffers that one
// thread writes.
template <class T>
class CacheLineAllocator {
public:
  using value_type = T;

  CacheLineAllocator() = default;
  template <class U>
  CacheLineAllocator(const CacheLineAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n > (static_cast<size_t>(-1) - cacheLineSize) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(::operator new(roundedUp(n * sizeof(T)), std::align_val_t(cacheLineSize)));
  }
  void deallocate(T* p, size_t n) noexcept {
    ::operator delete(p, roundedUp(n * sizeof(T)), std::align_val_t(cacheLineSize));
  }

  template <class U>
  bool operator==(const CacheLineAllocator<U>&) const {
    return true;
  }

private:
  static size_t roundedUp(size_t bytes) { return (bytes + cacheLineSize - 1) / cacheLineSize * cacheLineSize; }
};

template <class T>
using ThreadVector = std::vector<T, CacheLineAllocator<T>>;
