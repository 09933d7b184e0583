/*
 * Checks what debugPrintf sends to the debugger and what boundedPrintf returns and writes at the
 * limits of its buffer. The debugger text gathers in a log shared by the process, so the
 * debugPrintf tests clear it before and after use.
 */
#include "foundation/debugoutput.h"

#include "winhooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(DebugPrintf, FormatsToTheDebuggerOutputWithoutAddingALineEnd) {
  kwin32::hooks::clearDebugOutput();
  debugPrintf("[WinConsole] Init(), title=%s\n", "Kelo");
  debugPrintf("%i", 42);
  EXPECT_EQ(kwin32::hooks::debugOutput(), "[WinConsole] Init(), title=Kelo\n42");
  kwin32::hooks::clearDebugOutput();
}

TEST(DebugPrintf, KeepsTheFirst511Characters) {
  kwin32::hooks::clearDebugOutput();
  std::string text;
  for (int i = 0; i < 600; ++i) text += static_cast<char>('a' + i % 26);
  debugPrintf("%s", text.c_str());
  EXPECT_EQ(kwin32::hooks::debugOutput(), text.substr(0, 511));
  kwin32::hooks::clearDebugOutput();
}

// One call with a buffer size and a text. A text that does not fit gives -1 and keeps size - 1
// characters plus the terminator: size 4 with "abcd" keeps "abc". A size of zero or less gives 0
// and writes nothing.
struct BoundedCase {
  int size;
  const char* text;
  int result;
  const char* kept;  // null: the buffer is left untouched
};

class BoundedPrintf : public ::testing::TestWithParam<BoundedCase> {};

TEST_P(BoundedPrintf, MeetsItsEdgeTable) {
  const BoundedCase& c = GetParam();
  char buffer[16];
  std::memset(buffer, '#', sizeof(buffer));
  EXPECT_EQ(boundedPrintf(buffer, c.size, "%s", c.text), c.result);
  if (c.kept == nullptr) {
    for (char ch : buffer) EXPECT_EQ(ch, '#');
  } else {
    EXPECT_STREQ(buffer, c.kept);
    // Bytes from the stated size onwards must still hold the fill character, which shows that
    // nothing was written past the limit.
    for (int i = c.size; i < static_cast<int>(sizeof(buffer)); ++i) EXPECT_EQ(buffer[i], '#') << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BoundedPrintf,
                         ::testing::Values(BoundedCase{0, "abc", 0, nullptr}, BoundedCase{-5, "abc", 0, nullptr},
                                           BoundedCase{1, "abc", -1, ""}, BoundedCase{1, "", 0, ""},
                                           BoundedCase{4, "abc", 3, "abc"}, BoundedCase{4, "abcd", -1, "abc"},
                                           BoundedCase{10, "abc", 3, "abc"}, BoundedCase{5, "abcdefghij", -1, "abcd"}));

TEST(BoundedPrintf, FormatsArguments) {
  char buffer[64];
  EXPECT_EQ(boundedPrintf(buffer, sizeof(buffer), "[%s] %i/%u", "x", -3, 7u), 8);
  EXPECT_STREQ(buffer, "[x] -3/7");
}

}  // namespace
