// Storage for the host's large arrays: mesh geometry and normals, image pixels and channels,
// file text. Memory the kernel hands out page by page makes a fault per 4 KiB on first touch,
// which on a million-face mesh costs more than the work done with it; arrays of 2 MiB or more are
// therefore backed by 2 MiB pages where the kernel allows it, faulted in by the threads that
// first write them.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace largearray {

// bytes of memory aligned for any scalar type; throws std::bad_alloc.
void *allocate(std::size_t bytes);
// Frees memory from allocate of the same size.
void release(void *memory, std::size_t bytes) noexcept;

} // namespace largearray

// Without initialise, vector growth leaves new elements that need no constructor call (trivially
// copyable and destructible types) unset, and default-constructs others, for arrays that threads
// fill in parts after they are sized.
template <class T, bool initialise = true>
class LargeArrayAllocator {
public:
  typedef T value_type;
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  template <class U>
  struct rebind {
    typedef LargeArrayAllocator<U, initialise> other;
  };

  LargeArrayAllocator() = default;
  template <class U>
  LargeArrayAllocator(const LargeArrayAllocator<U, initialise> &) {}

  T *allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T))
      throw std::bad_array_new_length();
    return static_cast<T *>(largearray::allocate(n * sizeof(T)));
  }
  void deallocate(T *p, std::size_t n) noexcept { largearray::release(p, n * sizeof(T)); }

  template <class U, class... Args>
  void construct(U *p, Args &&...args) {
    // Such a type's object exists in the storage without a constructor call.
    if constexpr (sizeof...(Args) == 0 && !initialise && std::is_trivially_copy_constructible_v<U> &&
                  std::is_trivially_destructible_v<U>)
      return;
    else if constexpr (sizeof...(Args) == 0 && !initialise)
      ::new (static_cast<void *>(p)) U;
    else
      ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const LargeArrayAllocator<U, initialise> &) const {
    return true;
  }
};

template <class T>
using LargeVector = std::vector<T, LargeArrayAllocator<T>>;
template <class T>
using UnfilledLargeVector = std::vector<T, LargeArrayAllocator<T, false>>;
