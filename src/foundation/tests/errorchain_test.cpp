/*
 * Checks how a chain of error records renders as text, how handles share the records and how codes
 * are indexed. Adding a record puts it in front, so both the text and getCode start with the
 * newest one. The sharing tests read refCount and next straight from the records, because the text
 * can't show who holds a reference.
 */
#include "foundation/errorchain.h"

#include <cstring>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace {

// The '#' filler would show in the result if getText left its text unterminated, as c_str() is
// read up to the first NUL.
std::string textOf(const ErrorChain& chain, int size) {
  std::string buffer(size > 0 ? size : 1, '#');
  chain.getText(buffer.data(), size);
  return buffer.c_str();
}

ErrorChain twoRecords() {
  ErrorChain chain("loadPreset", -1, "Cannot open file \"%s\"", "a.txt");
  chain.add(nullptr, -2, "while %s", "loading");
  return chain;
}

}  // namespace

TEST(ErrorChain, Texts) {
  struct Case {
    const char* name;
    ErrorChain chain;
    // Counts the terminator: 18 bytes hold the 13 characters of "while loading", the line break,
    // "[lo" and the NUL.
    int size;
    const char* expected;
  } cases[] = {
      {"empty", ErrorChain(), 512, "No error"},
      {"empty, 4 bytes", ErrorChain(), 4, "No "},
      {"empty, 1 byte", ErrorChain(), 1, ""},
      {"named", ErrorChain("savePreset", -1, "code %d", 7), 512, "[savePreset] code 7"},
      {"nameless", ErrorChain(nullptr, -1, "just this"), 512, "just this"},
      {"two records, newest first", twoRecords(), 512, "while loading\n[loadPreset] Cannot open file \"a.txt\""},
      {"two records cut inside the name", twoRecords(), 18, "while loading\n[lo"},
      {"cut before the line break", twoRecords(), 14, "while loading"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(textOf(c.chain, c.size), c.expected);
  }
}

TEST(ErrorChain, GetTextWithoutRoomWritesNothing) {
  char buffer[4] = "abc";
  ErrorChain().getText(buffer, 0);
  EXPECT_STREQ(buffer, "abc");
}

TEST(ErrorChain, MessagesKeepAtMost511Characters) {
  std::string long600(600, 'x');
  // The limit applies to the message alone: the text below still has "[place] " in front of the
  // 511 characters.
  ErrorChain chain("place", -1, "%s", long600.c_str());
  EXPECT_EQ(strlen(chain.getFirst()->message), 511u);
  EXPECT_EQ(textOf(chain, 1024), "[place] " + std::string(511, 'x'));
}

TEST(ErrorChain, HandlesShareRecords) {
  ErrorChain original("inner", -1, "cause");
  {
    ErrorChain copy = original;
    EXPECT_EQ(copy.getFirst(), original.getFirst());
    EXPECT_EQ(original.getFirst()->refCount, 2);
    copy.add("outer", -3, "effect");
    // The new record holds the reference that the copy had.
    EXPECT_EQ(original.getFirst()->refCount, 2);
    EXPECT_EQ(copy.getFirst()->next, original.getFirst());
  }
  EXPECT_EQ(original.getFirst()->refCount, 1);
  EXPECT_EQ(textOf(original, 512), "[inner] cause");

  ErrorChain assigned;
  assigned = original;
  // Self-assignment must leave the count at 2, one for each handle, and the move below passes its
  // reference on without raising it.
  assigned = assigned;
  EXPECT_EQ(original.getFirst()->refCount, 2);
  ErrorChain moved = std::move(assigned);
  EXPECT_TRUE(assigned.isEmpty());
  EXPECT_EQ(original.getFirst()->refCount, 2);
  EXPECT_EQ(textOf(moved, 512), "[inner] cause");
}

TEST(ErrorChain, CodesCountFromTheNewest) {
  ErrorChain chain = twoRecords();
  EXPECT_FALSE(chain.isEmpty());
  EXPECT_EQ(chain.getCode(0), -2);
  EXPECT_EQ(chain.getCode(1), -1);
  EXPECT_EQ(chain.getCode(2), 0);
  EXPECT_EQ(ErrorChain().getCode(0), 0);
}
