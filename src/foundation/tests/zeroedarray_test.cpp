#include "foundation/zeroedarray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/hugepagearray.h"

namespace {

// Sizes below and above the point where large blocks come straight from the kernel; each is
// allocated where a freed block of the same size was left dirty.
TEST(ZeroedArray, StartsZeroWhereMemoryWasUsedBefore) {
  for (size_t count : {size_t(100), size_t(1) << 16, size_t(3) << 20}) {
    {
      std::unique_ptr<unsigned char[]> dirty(new unsigned char[count]);
      std::memset(dirty.get(), 0xAB, count);
    }
    ZeroedArray<unsigned char> array(count);
    ASSERT_EQ(array.size(), count);
    EXPECT_EQ(std::count(array.data(), array.data() + count, 0), static_cast<std::ptrdiff_t>(count)) << count;
  }
  ZeroedArray<float> none(0);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.data(), nullptr);
}

// Only elements that need no constructor call are left unset.
TEST(UnfilledVector, ConstructsWhatNeedsAConstructorAndCopiesValues) {
  UnfilledVector<std::string> names(3);
  EXPECT_EQ(names[2], "");
  UnfilledVector<int> values(1 << 20);
  for (size_t i = 0; i < values.size(); i++) values[i] = static_cast<int>(i);
  values.resize(values.size() + 1, 7);
  const UnfilledVector<int> copy = values;
  EXPECT_EQ(copy, values);
  EXPECT_EQ(copy.back(), 7);
}

}  // namespace
