#include "foundation/hugepagearray.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace {

constexpr size_t mebibyte = size_t(1) << 20;

TEST(HugePageStorage, ReleasedStorageGoesToTheNextRequestOfAboutItsSize) {
  size_t capacity = 0;
  void* first = allocateHugePageStorage(5 * mebibyte, 8, capacity);
  EXPECT_EQ(capacity, 6 * mebibyte);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % (2 * mebibyte), 0u);
  releaseHugePageStorage(first, capacity);
  size_t again = 0;
  void* second = allocateHugePageStorage(5 * mebibyte + 1, 8, again);
  EXPECT_EQ(second, first);
  EXPECT_EQ(again, 6 * mebibyte);

  // A kept block more than twice the request is left for larger ones.
  releaseHugePageStorage(second, again);
  size_t small = 0;
  void* third = allocateHugePageStorage(mebibyte, 8, small);
  EXPECT_NE(third, second);
  EXPECT_LE(small, 4 * mebibyte);
  releaseHugePageStorage(third, small);
}

TEST(HugePageArray, KeepsItsStorageUntilItMustGrow) {
  HugePageArray<float> array;
  array.resize(mebibyte);
  float* storage = array.data();
  array.resize(10);
  EXPECT_EQ(array.data(), storage);
  EXPECT_EQ(array.size(), 10u);
  array.resize(mebibyte);
  EXPECT_EQ(array.data(), storage);
  EXPECT_EQ(array.size(), mebibyte);
}

}  // namespace
