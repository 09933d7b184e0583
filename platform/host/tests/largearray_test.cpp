// Large arrays: the storage an array releases serves the next one, and arrays that must start all
// zero still do.
#include "host/largearray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

TEST(LargeArray, ReleasedStorageServesTheNextArray) {
  // A size no other array of these tests has, so that the pool holds one such block.
  const std::size_t bytes = std::size_t(14) << 20;
  void *first = largearray::allocate(bytes);
  std::memset(first, 0xab, bytes);
  largearray::release(first, bytes);
  void *second = largearray::allocate(bytes - 100);
  EXPECT_EQ(second, first);
  largearray::release(second, bytes - 100);
}

TEST(LargeArray, ArraysThatStartZeroStayZeroAfterOthersReleased) {
  for (std::size_t megabytes : {2, 3, 8}) {
    SCOPED_TRACE(megabytes);
    const std::size_t bytes = megabytes << 20;
    {
      UnfilledLargeVector<unsigned char> dirty(bytes);
      std::memset(dirty.data(), 0xab, bytes);
    }
    const ZeroedLargeArray<unsigned char> zeroed(bytes);
    EXPECT_EQ(static_cast<std::size_t>(std::count(zeroed.data(), zeroed.data() + bytes, 0)), bytes);
    {
      UnfilledLargeVector<unsigned char> dirty(bytes);
      std::memset(dirty.data(), 0xcd, bytes);
    }
    const LargeVector<unsigned char> filled(bytes);
    EXPECT_EQ(static_cast<std::size_t>(std::count(filled.begin(), filled.end(), 0)), bytes);
  }
}

} // namespace
