/*
 * Checks that the hook captures debug strings in order, from several threads at once, and up to a
 * size limit; the capture is shared by the process, so each test clears it before and after.
 */
#include <windows.h>

#include "winhooks.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(OutputDebugString, IsCapturedInOrderAndCleared) {
  kwin32::hooks::clearDebugOutput();
  OutputDebugStringA("[A] one\n");
  OutputDebugStringA("[B] two\n");
  // A null string must add nothing.
  OutputDebugStringA(nullptr);
  EXPECT_EQ(kwin32::hooks::debugOutput(), "[A] one\n[B] two\n");
  kwin32::hooks::clearDebugOutput();
  EXPECT_EQ(kwin32::hooks::debugOutput(), "");
}

TEST(OutputDebugString, KeepsEveryLineFromManyThreads) {
  kwin32::hooks::clearDebugOutput();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 250; ++i) OutputDebugStringA("line\n");
    });
  // All writers must have ended before the text is read.
  for (auto& thread : threads) thread.join();
  std::string text = kwin32::hooks::debugOutput();
  // 4 threads times 250 lines of 5 characters; a lost line would make it shorter.
  EXPECT_EQ(text.size(), 1000u * 5);
  kwin32::hooks::clearDebugOutput();
}

TEST(OutputDebugString, KeepsOnlyTheNewestMegabyte) {
  kwin32::hooks::clearDebugOutput();
  std::string block(1000, 'x');
  // 1,100,000 characters plus "end" exceed the 1,048,576 kept, so the oldest 51,427 go.
  for (int i = 0; i < 1100; ++i) OutputDebugStringA(block.c_str());
  OutputDebugStringA("end");
  std::string text = kwin32::hooks::debugOutput();
  EXPECT_EQ(text.size(), size_t(1) << 20);
  EXPECT_EQ(text.substr(text.size() - 3), "end");
  kwin32::hooks::clearDebugOutput();
}

}  // namespace
