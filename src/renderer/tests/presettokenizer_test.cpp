/*
 * Checks how the tokenizer cuts preset text into numbers, identifiers, quoted strings and brace
 * blocks. Each test feeds one text through a tokenizer whose position moves on with each
 * successful read, so the order of the calls is part of what is tested. A read that finds nothing
 * of its kind leaves the position for the next call, except for a bad string, which uses up the
 * rest of the text.
 */
#include "renderer/presettokenizer.h"

#include <gtest/gtest.h>

#include <string>

TEST(PresetTokenizer, FloatsReadWithoutExponent) {
  struct Case {
    const char* text;
    float value;
    int next;
  };
  // The last column is what peek reports after the number, with -1 for the end of the text. In "
  // 7 }" the blank before the brace is passed over, so peek gives '}'.
  const Case cases[] = {{"-1.5", -1.5f, -1}, {"+.25", 0.25f, -1}, {"3.", 3.0f, -1},
                        {"1e3", 1.0f, 'e'},  {"x", 0.0f, 'x'},    {"  7 }", 7.0f, '}'}};
  for (const Case& c : cases) {
    PresetTokenizer tokens(c.text);
    EXPECT_FLOAT_EQ(tokens.readFloat(), c.value) << c.text;
    EXPECT_EQ(tokens.peek(), c.next) << c.text;
  }
  PresetTokenizer exponent("1e3");
  exponent.readFloat();
  std::string word;
  ASSERT_TRUE(exponent.readIdentifier(word));
  EXPECT_EQ(word, "e3");
}

TEST(PresetTokenizer, IntegersSignedAndUnsigned) {
  // 4294967295 is the largest 32-bit unsigned value, so readUInt must not pass through a signed
  // int.
  PresetTokenizer tokens("-42 +7 19 4294967295 abc");
  EXPECT_EQ(tokens.readInt(), -42);
  EXPECT_EQ(tokens.readInt(), 7);
  EXPECT_EQ(tokens.readUInt(), 19u);
  EXPECT_EQ(tokens.readUInt(), 4294967295u);
  // No digits read as 0 and take nothing.
  EXPECT_EQ(tokens.readInt(), 0);
  std::string word;
  EXPECT_TRUE(tokens.readIdentifier(word));
  EXPECT_EQ(word, "abc");
}

TEST(PresetTokenizer, CommentsAndBlanksSkippedLoneSlashKept) {
  PresetTokenizer tokens("// line\r\n\t/* block { } */ _id9 /x /* open to the end");
  std::string word;
  ASSERT_TRUE(tokens.readIdentifier(word));
  EXPECT_EQ(word, "_id9");
  // Neither peek nor the failed readIdentifier takes the slash, so skipToken is needed to get to
  // x. The comment left open then counts as blank up to the end.
  EXPECT_EQ(tokens.peek(), '/');
  EXPECT_FALSE(tokens.readIdentifier(word));
  tokens.skipToken();
  EXPECT_TRUE(tokens.readIdentifier(word));
  EXPECT_EQ(word, "x");
  EXPECT_TRUE(tokens.atEnd());
}

TEST(PresetTokenizer, QuotedStringsUpTo511Characters) {
  std::string value;
  const std::string longest(511, 'a');
  const std::string two = "\"" + longest + "\" \"\"";
  PresetTokenizer fits(two);
  ASSERT_TRUE(fits.readString(value));
  EXPECT_EQ(value, longest);
  ASSERT_TRUE(fits.readString(value));
  EXPECT_EQ(value, "");

  const std::string tooLong = "\"" + std::string(512, 'a') + "\"";
  const std::string unterminated = "\"abc";
  for (const std::string& text : {tooLong, unterminated}) {
    PresetTokenizer tokens(text);
    EXPECT_FALSE(tokens.readString(value));
    EXPECT_TRUE(tokens.atEnd());
  }
}

TEST(PresetTokenizer, BlocksSkipNestedBracesButNotQuotedOnes) {
  // The text starts inside a block whose opening brace is already taken. The inner pair closes
  // first, the quoted brace is not counted, and the second bare closing brace ends the block and
  // is part of the result.
  PresetTokenizer tokens("a { \"}\" } b } rest");
  const std::string_view body = tokens.skipBlock();
  EXPECT_EQ(body, "a { \"}\" } b }");
  std::string word;
  ASSERT_TRUE(tokens.readIdentifier(word));
  EXPECT_EQ(word, "rest");
  PresetTokenizer cut("{ { ");
  EXPECT_EQ(cut.skipBlock(), "{ { ");
  EXPECT_TRUE(cut.atEnd());
}
