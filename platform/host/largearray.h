// Storage for the host's large arrays: mesh geometry and normals, image pixels and channels,
// file text. Memory the kernel hands out page by page makes a fault per 4 KiB on first touch,
// which on a million-face mesh costs more than the work done with it; arrays of 2 MiB or more are
// therefore backed by 2 MiB pages where the kernel allows it, faulted in by the threads that
// first write them. Their storage, once released, is kept for the next large arrays (the text of
// a mesh file for the mesh made from it) up to a bound.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace largearray {

// bytes of memory aligned for any scalar type, unset (released storage is reused); throws
// std::bad_alloc.
void *allocate(std::size_t bytes);
// Frees memory from allocate of the same size.
void release(void *memory, std::size_t bytes) noexcept;
// bytes of zeros, freed by release: large arrays are fresh pages that nothing has written yet.
void *allocateZeroed(std::size_t bytes);

} // namespace largearray

// A fixed-size array that starts all zero, for images: the pages of a large one are faulted in
// by the threads that first write them, not cleared by the one that makes it.
template <class T>
class ZeroedLargeArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
  explicit ZeroedLargeArray(std::size_t count)
      : storage_(static_cast<T *>(largearray::allocateZeroed(bytes(count))), Release{bytes(count)}),
        size_(count) {}

  T *data() { return storage_.get(); }
  const T *data() const { return storage_.get(); }
  std::size_t size() const { return size_; }
  T &operator[](std::size_t i) { return storage_.get()[i]; }
  const T &operator[](std::size_t i) const { return storage_.get()[i]; }

private:
  struct Release {
    std::size_t bytes;
    void operator()(T *p) const noexcept { largearray::release(p, bytes); }
  };
  static std::size_t bytes(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T))
      throw std::bad_array_new_length();
    return count * sizeof(T);
  }

  std::unique_ptr<T, Release> storage_;
  std::size_t size_;
};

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
