// Storage for the host's large arrays: mesh geometry and normals, image pixels and channels,
// file text. Memory the kernel hands out page by page makes a fault per 4 KiB on first touch,
// which on a million-face mesh costs more than the work done with it; arrays of 2 MiB or more are
// therefore backed by 2 MiB pages where the kernel allows it and mapped in one call.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <vector>

namespace largearray {

// bytes of memory aligned for any scalar type; throws std::bad_alloc.
void *allocate(std::size_t bytes);
// Frees memory from allocate of the same size.
void release(void *memory, std::size_t bytes) noexcept;

} // namespace largearray

template <class T>
class LargeArrayAllocator {
public:
  typedef T value_type;
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

  LargeArrayAllocator() = default;
  template <class U>
  LargeArrayAllocator(const LargeArrayAllocator<U> &) {}

  T *allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T))
      throw std::bad_array_new_length();
    return static_cast<T *>(largearray::allocate(n * sizeof(T)));
  }
  void deallocate(T *p, std::size_t n) noexcept { largearray::release(p, n * sizeof(T)); }

  template <class U>
  bool operator==(const LargeArrayAllocator<U> &) const {
    return true;
  }
};

template <class T>
using LargeVector = std::vector<T, LargeArrayAllocator<T>>;
using LargeText = std::basic_string<char, std::char_traits<char>, LargeArrayAllocator<char>>;
