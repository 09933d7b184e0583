/*
 * Splits preset text into tokens with one position that only moves forward. The public reads skip
 * blanks and comments first and then take characters, while readDigits and skipBlock start exactly
 * where the position stands. At the end of the text look and get give -1, which no character test
 * accepts, so the loops stop there.
 */
#include "renderer/presettokenizer.h"

namespace {

bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isIdentifierStart(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isIdentifierPart(int c) { return isIdentifierStart(c) || isDigit(c); }

}  // namespace

void PresetTokenizer::skipBlanks() {
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      pos++;
    } else if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '/') {
      const size_t end = text.find('\n', pos);
      pos = end == std::string_view::npos ? text.size() : end + 1;
    } else if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '*') {
      const size_t end = text.find("*/", pos + 2);
      pos = end == std::string_view::npos ? text.size() : end + 2;
    } else {
      return;
    }
  }
}

bool PresetTokenizer::atEnd() { return peek() < 0; }

int PresetTokenizer::peek() {
  skipBlanks();
  return look();
}

bool PresetTokenizer::readIdentifier(std::string& word) {
  if (!isIdentifierStart(peek())) return false;
  word.clear();
  while (isIdentifierPart(look())) word.push_back(static_cast<char>(get()));
  return true;
}

uint32_t PresetTokenizer::readDigits() {
  uint32_t value = 0;
  while (isDigit(look())) value = value * 10u + static_cast<uint32_t>(get() - '0');
  return value;
}

int32_t PresetTokenizer::readInt() {
  const int sign = peek();
  if (sign == '+' || sign == '-') get();
  const uint32_t value = readDigits();
  // Negating as unsigned avoids signed overflow: "-2147483648" gives 2147483648, whose negation
  // wraps to the smallest int32_t.
  return static_cast<int32_t>(sign == '-' ? 0u - value : value);
}

// Takes no sign: "-5" reads as 0 and stays in place.
uint32_t PresetTokenizer::readUInt() {
  skipBlanks();
  return readDigits();
}

float PresetTokenizer::readFloat() {
  const int sign = peek();
  if (sign == '+' || sign == '-') get();
  float value = 0.0f;
  while (isDigit(look())) value = value * 10.0f + static_cast<float>(get() - '0');
  if (look() == '.') {
    get();
    // Weight of the next decimal digit: "2.25" adds 2 x 0.1, then 5 x 0.01.
    float f = 0.1f;
    while (isDigit(look())) {
      value += static_cast<float>(get() - '0') * f;
      f *= 0.1f;
    }
  }
  return sign == '-' ? -value : value;
}

bool PresetTokenizer::readString(std::string& value) {
  if (peek() != '"') return false;
  get();
  const size_t end = text.find('"', pos);
  if (end == std::string_view::npos || end - pos > maxString) {
    // Moving to the end makes a failed string finish the reader's loop.
    pos = text.size();
    return false;
  }
  value.assign(text.substr(pos, end - pos));
  pos = end + 1;
  return true;
}

bool PresetTokenizer::expect(char c) {
  // peek gives 0 to 255, so a negative char would never match without the cast.
  if (peek() != static_cast<unsigned char>(c)) return false;
  get();
  return true;
}

void PresetTokenizer::skipToken() {
  std::string word;
  const int c = peek();
  // After a failed string the position is at the end, so the final get takes nothing.
  if (c < 0 || readIdentifier(word) || readString(word)) return;
  if (isDigit(c) || c == '+' || c == '-' || c == '.') {
    // Takes at least the sign, the '.' or a digit.
    readFloat();
    return;
  }
  get();
}

std::string_view PresetTokenizer::skipBlock() {
  const size_t start = pos;
  // The opening brace is already passed, hence 1. For "a{b}c}" the depth goes 2, 1, 0 and all six
  // characters are returned.
  int depth = 1;
  bool quoted = false;
  while (depth > 0) {
    const int c = get();
    if (c < 0) break;
    if (c == '"') quoted = !quoted;
    else if (!quoted && c == '{') depth++;
    else if (!quoted && c == '}') depth--;
  }
  return text.substr(start, pos - start);
}
