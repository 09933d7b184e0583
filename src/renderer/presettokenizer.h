// Reads the tokens of a presets file held in memory. Every read stops at the end of the text;
// nothing reads past it, so truncated files and garbage end a reader's loop instead of hanging.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class PresetTokenizer {
public:
  // Longest quoted string taken; a longer one is a failed read.
  static constexpr size_t maxString = 511;

  // The text must outlive the tokenizer.
  explicit PresetTokenizer(std::string_view text) : text(text) {}

  // Skips blanks, "//" comments to the line end and "/*" comments to "*/" or the end; a lone
  // '/' stays as the next token character.
  void skipBlanks();
  bool atEnd();
  // The next token's first character after the blanks, or -1 at the end; nothing is taken.
  int peek();
  // A letter or '_' then letters, digits and '_'; false (nothing taken) for any other token.
  bool readIdentifier(std::string& word);
  // Optional sign then decimal digits; no digits read as 0. Values wrap, never overflow.
  int32_t readInt();
  uint32_t readUInt();
  // Optional sign, digits, optionally '.' and digits, accumulated in single precision; no
  // exponent ("1e3" reads 1 and leaves "e3").
  float readFloat();
  // A '"', up to maxString characters without escapes, a '"'. False at a missing opening quote,
  // at the end of the text inside the string, or for a longer string.
  bool readString(std::string& value);
  // Takes the character c as the next token; false (nothing taken) when another one follows.
  bool expect(char c);
  // Takes one token of any kind (identifier, number, string, or one other character); used to
  // pass over values that nothing reads.
  void skipToken();
  // From just after an opening '{': moves to just after its matching '}' or to the end, braces
  // in quoted strings not counted. Returns the characters passed, closing brace included.
  std::string_view skipBlock();

private:
  int get() { return pos < text.size() ? static_cast<unsigned char>(text[pos++]) : -1; }
  int look() const { return pos < text.size() ? static_cast<unsigned char>(text[pos]) : -1; }
  uint32_t readDigits();

  std::string_view text;
  size_t pos = 0;
};
