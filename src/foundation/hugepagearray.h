// An array of trivial elements for large tables rebuilt in place: its storage is kept while no
// more elements are asked for, and is left uninitialised. Storage of 1 MiB or more is a mapping of
// whole 2 MiB pages, aligned to them, that asks the kernel for pages of that size: filling fresh
// memory of small pages takes one fault per 4 KiB, which costs more than the filling itself (on a
// virtual machine that maps each page through its host, some forty times the clearing of the
// page). Such storage goes back to a process-wide pool when the array lets it go, for the next
// array of about its size: fresh pages cost a fault each, even at 2 MiB.
// UnfilledVector is a vector on the same storage for arrays that threads fill in parts.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// bytes of storage (at least 1), aligned to alignment, on 2 MiB pages from 1 MiB on, taken from
// the pool when it holds a block of at least bytes and at most twice that; capacity receives the
// bytes actually reserved. Freed by freeHugePageStorage or releaseHugePageStorage; throws
// std::bad_alloc when there is no memory.
void* allocateHugePageStorage(size_t bytes, size_t alignment, size_t& capacity);

// bytes of zeros (at least 1), aligned for any scalar type, on 2 MiB pages from 1 MiB on: fresh
// pages that nothing has written yet, faulted in by the threads that first write them. Freed by
// freeHugePageStorage; throws std::bad_alloc when there is no memory.
void* allocateZeroedHugePageStorage(size_t bytes);

// Frees storage from either allocation at once, whatever its size; null is ignored.
void freeHugePageStorage(void* storage);

// Frees storage of capacity bytes from allocateHugePageStorage (null is ignored). Storage on 2 MiB
// pages goes to the pool, which keeps at most 64 MiB and frees the oldest blocks beyond that.
void releaseHugePageStorage(void* storage, size_t capacity);

// The bytes of storage on 2 MiB pages that the process holds and has handed out: the mappings made
// and not freed, less what the pool keeps. Storage below 1 MiB, and storage past the table of
// mappings, comes from the allocator and is counted by it.
size_t hugePageStorageInUse();

// Storage from allocateHugePageStorage whose contents are spent, held for new storage to take its
// pages: pages moved from one mapping to another keep their place in memory and need no clearing,
// where fresh ones cost the kernel a fault and a clearing each. What no new storage takes is freed
// with the holder.
class SpentHugePageStorage {
public:
  SpentHugePageStorage() = default;
  SpentHugePageStorage(const SpentHugePageStorage&) = delete;
  SpentHugePageStorage& operator=(const SpentHugePageStorage&) = delete;
  ~SpentHugePageStorage();

  // Takes storage from allocateHugePageStorage (null is ignored); a failure to hold it frees it.
  void add(void* storage) noexcept;
  // As allocateHugePageStorage, the pages of held storage moved in as far as they fit: whole
  // mappings of 2 MiB pages, none split. The contents are undefined, as ever.
  void* allocate(size_t bytes, size_t alignment, size_t& capacity);

private:
  std::vector<void*> held;
};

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
      // The old storage goes first: the pool may hand it to another array.
      storage.reset();
      length = capacity = 0;
      size_t bytes = 0;
      storage = std::unique_ptr<T, Release>(
          static_cast<T*>(allocateHugePageStorage(reserve * sizeof(T), alignof(T), bytes)), Release{bytes});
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
  struct Release {
    size_t bytes = 0;
    void operator()(T* array) const { releaseHugePageStorage(array, bytes); }
  };
  std::unique_ptr<T, Release> storage;
  size_t length = 0;
  size_t capacity = 0;
};

// A vector allocator on huge-page storage whose growth leaves elements that need no constructor
// call (trivially copyable and destructible) unset, so that a large array sized on one thread is
// first written, and its pages faulted in, by the threads that fill it. Such elements must be
// written before they are read.
template <class T>
class UnfilledAllocator {
public:
  using value_type = T;

  UnfilledAllocator() = default;
  template <class U>
  UnfilledAllocator(const UnfilledAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    size_t capacity = 0;
    return static_cast<T*>(allocateHugePageStorage(n * sizeof(T), alignof(T), capacity));
  }
  void deallocate(T* p, size_t) noexcept { freeHugePageStorage(p); }

  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    // Such a type's object exists in the storage without a constructor call.
    if constexpr (sizeof...(Args) == 0 && std::is_trivially_copy_constructible_v<U> &&
                  std::is_trivially_destructible_v<U>)
      return;
    else
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const UnfilledAllocator<U>&) const {
    return true;
  }
};

template <class T>
using UnfilledVector = std::vector<T, UnfilledAllocator<T>>;
