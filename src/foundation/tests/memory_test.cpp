/*
 * Checks allocation through programNew and the global operators, above all the failing path: a
 * trace goes to the debug output, and a text with the heap figures is thrown as const char*. An
 * impossible size triggers that path without using up memory. The debug output and the heap check
 * result are shared hooks, so they are cleared or reset around the exact comparisons. The last
 * tests call the heap walkers directly and compare their figures.
 */
#include "foundation/memory.h"

#include "winhooks.h"
#include "sanitizers.h"

#include <windows.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

// A sanitizer's allocator reports an impossible size as an error unless told to return null;
// the failure path needs malloc's null.
#if defined(KELO_ADDRESS_SANITIZER)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif
#if defined(KELO_THREAD_SANITIZER)
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

// More than any malloc can serve, under every allocator we build with.
constexpr size_t impossibleSize = size_t(1) << 62;

// Only the size varies. The status and the number of visited blocks are the same whatever has been
// allocated before.
std::string expectedFailureTrace(size_t size) {
  return "[operator new] failed (size is " + std::to_string(size) +
         ")\n"
         "[getFreeHeapMemory] Getting free heap memory.\n"
         "[getFreeHeapMemory] heapstatus=-5\n"
         "[getFreeHeapMemory] Number of blocks visited: 3\n";
}

class ProgramNew : public ::testing::Test {
 protected:
  void SetUp() override { kwin32::hooks::clearDebugOutput(); }
  void TearDown() override {
    // The test of a damaged heap sets a result that would otherwise add its note to later failure
    // texts.
    kwin32::hooks::setHeapCheckResult(std::nullopt);
    kwin32::hooks::clearDebugOutput();
  }
};

// Calls f, which must throw the allocation-failure text; returns the text.
template <class F>
std::string failureTextOf(F f) {
  // Only a const char* is caught; another exception, such as std::bad_alloc, leaves here and fails
  // the test.
  try {
    f();
  } catch (const char* text) {
    return text;
  }
  ADD_FAILURE() << "no text was thrown";
  return std::string();
}

TEST_F(ProgramNew, ReturnsUsableMemory) {
  char* block = static_cast<char*>(programNew(100));
  ASSERT_NE(block, nullptr);
  std::memset(block, 7, 100);
  programDelete(block);
  // Zero bytes still give a block that has to be released, and null may be released too.
  void* empty = programNew(0);
  EXPECT_NE(empty, nullptr);
  programDelete(empty);
  programDelete(nullptr);
}

TEST_F(ProgramNew, FailureReportsAndThrowsTheHeapFigures) {
  std::string text = failureTextOf([] { programNew(impossibleSize); });
  EXPECT_EQ(kwin32::hooks::debugOutput(), expectedFailureTrace(impossibleSize));
  unsigned long long requested = 0, heap = 0, freeSpace = 0;
  int consumed = 0;
  // %n stores how many characters were read and does not count in the result, so 3 means all the
  // figures. Comparing that number with the text length shows that nothing follows, such as a note
  // on damage.
  ASSERT_EQ(std::sscanf(text.c_str(),
                        "Memory allocation failure; %llu bytes requested; %llu bytes already in heap; %llu bytes "
                        "free heap space.%n",
                        &requested, &heap, &freeSpace, &consumed),
            3)
      << text;
  EXPECT_EQ(static_cast<size_t>(consumed), text.size()) << text;
  EXPECT_EQ(requested, impossibleSize);
  EXPECT_GT(heap, 0u);
  EXPECT_GE(heap, freeSpace);
}

TEST_F(ProgramNew, FailureNotesADamagedHeap) {
  kwin32::hooks::setHeapCheckResult(_HEAPBADNODE);
  std::string text = failureTextOf([] { programNew(impossibleSize); });
  const std::string damaged = " Heap is reported damaged.\n";
  // Without this check a shorter text would make the unsigned difference below wrap and substr
  // throw.
  ASSERT_GT(text.size(), damaged.size());
  EXPECT_EQ(text.substr(text.size() - damaged.size()), damaged);
  EXPECT_EQ(text.rfind("Memory allocation failure; ", 0), 0u);
  EXPECT_LT(text.size(), 512u);
}

TEST_F(ProgramNew, ThrownTextStaysReadableOnItsThread) {
  const char* first = nullptr;
  try {
    programNew(impossibleSize);
  } catch (const char* text) {
    first = text;
  }
  ASSERT_NE(first, nullptr);
  std::string copy = first;
  // Other work, with allocations, does not disturb the text until the next failure.
  std::string other(1000, 'x');
  EXPECT_EQ(std::string(first), copy);
}

TEST_F(ProgramNew, GlobalOperatorNewIsTheProgramsAndHidden) {
#if defined(KELO_ADDRESS_SANITIZER)
  GTEST_SKIP() << "AddressSanitizer keeps its own operator new (see memory.cpp)";
#else
  // The results escape through a volatile store, so that the compiler keeps the allocations.
  static void* volatile sink;
  // Volatile hides the value from the compiler, which could otherwise reject or fold an allocation
  // of a constant impossible size.
  volatile size_t size = impossibleSize;
  std::string text = failureTextOf([&] { sink = ::operator new(size); });
  EXPECT_EQ(text.rfind("Memory allocation failure; ", 0), 0u);
  kwin32::hooks::clearDebugOutput();
  text = failureTextOf([&] {
    // The new expression throws, so the two lines after it are not reached. The trace names the
    // plain size because a char array needs no extra bytes for an element count.
    char* block = new char[size];
    sink = block;
    delete[] block;
  });
  EXPECT_EQ(kwin32::hooks::debugOutput(), expectedFailureTrace(size));
  sink = ::operator new(size, std::nothrow);
  EXPECT_EQ(sink, nullptr);
  // Hidden: the process-wide operator new that other modules bind to is not this program's.
  void* exported = dlsym(RTLD_DEFAULT, "_Znwm");
  // The pointer type picks the overload with one size_t argument, the one whose mangled name is
  // looked up above.
  void* (*ours)(size_t) = &::operator new;
  EXPECT_NE(exported, reinterpret_cast<void*>(ours));
#endif
}

TEST_F(ProgramNew, NewAndDeleteStayPaired) {
  int* one = new int(5);
  // The empty parentheses set the elements to zero, so the sum below is 5 + 0.
  int* many = new int[1000]();
  EXPECT_EQ(*one + many[999], 5);
  delete one;
  delete[] many;
  auto* nothrowBlock = new (std::nothrow) double[10];
  ASSERT_NE(nothrowBlock, nullptr);
  delete[] nothrowBlock;
}

TEST(HeapWalkers, AllocatedMemoryWritesItsTraceAndCountsUsedEntries) {
  kwin32::hooks::clearDebugOutput();
  size_t used = getAllocatedMemory();
  EXPECT_GT(used, 0u);
  EXPECT_EQ(kwin32::hooks::debugOutput(),
            "[getAllocatedMemory] Getting allocated memory.\n"
            "[getAllocatedMemory] heapstatus=-5\n"
            "[getAllocatedMemory] Number of blocks visited: 3\n");
  kwin32::hooks::clearDebugOutput();
  getHeapSize();
  // Unlike the other two walkers, this one leaves no trace.
  EXPECT_EQ(kwin32::hooks::debugOutput(), "");
}

TEST(HeapWalkers, AllocatedMemoryGrowsWithAnAllocation) {
  constexpr size_t size = 16 << 20;
  size_t before = getAllocatedMemory();
  char* block = static_cast<char*>(programNew(size));
  std::memset(block, 1, size);
  size_t after = getAllocatedMemory();
  programDelete(block);
  // The block's 16 MiB must show up; the allocator's own bookkeeping may add to them.
  EXPECT_GE(after, before + size);
  kwin32::hooks::clearDebugOutput();
}

TEST(HeapWalkers, HeapSizeIsUsedPlusFree) {
  size_t used = getAllocatedMemory();
  size_t freeSpace = getFreeHeapMemory();
  size_t all = getHeapSize();
  // Measured one after another: allow for the little the trace capture allocates meanwhile.
  EXPECT_NEAR(static_cast<double>(all), static_cast<double>(used + freeSpace), 1 << 20);
  kwin32::hooks::clearDebugOutput();
}

}  // namespace
