/*
 * Turns option text into a list of name and value pairs and answers lookups in it.
 * parseCommandLine drops the program name and hands the rest to parse, which walks the text with
 * one index and appends each finished option. getInt and getString both go through find, which
 * takes the first match, so when parse is called again its options join the earlier ones and a
 * repeated name keeps its earlier value.
 */
#include "installer/commandline.h"

#include <climits>
#include <cstring>
#include <strings.h>

namespace {

// Tabs count only around the program name; parse itself splits at blanks alone.
bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// The first double quote at or after from whose preceding byte is not the escape byte; -1 when
// the text ends first.
long findClosingQuote(const char* text, long from, long len, unsigned char escape) {
  for (long k = from; k < len; ++k) {
    // The cast matters where char is signed: a byte such as 0xAC would be negative there and never
    // equal the escape.
    if (text[k] == '"' && (k == 0 || static_cast<unsigned char>(text[k - 1]) != escape)) return k;
  }
  return -1;
}

// value without the escape bytes that stand before a double quote; others are its own bytes
// (0xAC is part of many UTF-8 characters, as in a folder named with a euro sign).
std::string withoutQuoteEscapes(const std::string& value, unsigned char escape) {
  std::string result;
  for (size_t k = 0; k < value.size(); ++k) {
    // Only the escape byte is dropped; the quote after it is copied on the next turn.
    if (static_cast<unsigned char>(value[k]) == escape && k + 1 < value.size() && value[k + 1] == '"') continue;
    result.push_back(value[k]);
  }
  return result;
}

}  // namespace

int CommandLine::parseCommandLine(const char* commandLine, unsigned char escape) {
  if (!commandLine) return 0;
  const char* p = commandLine;
  while (isBlankOrTab(*p)) ++p;
  if (*p == '"') {
    const char* close = std::strchr(p + 1, '"');
    // Without a closing quote the whole line counts as the program name, and parse gets an empty
    // text.
    p = close ? close + 1 : p + std::strlen(p);
  } else {
    while (*p && !isBlankOrTab(*p)) ++p;
  }
  while (isBlankOrTab(*p)) ++p;
  return parse(p, escape);
}

int CommandLine::parse(const char* text, unsigned char escape) {
  if (!text) return 0;
  const long len = static_cast<long>(std::strlen(text));
  long j = 0;
  while (j < len) {
    bool quotedWhole = false;
    // A quote before the hyphen wraps the whole option, so "-dir=C:\a b" yields the value C:\a b
    // with its blank.
    if (text[j] == '"') {
      quotedWhole = true;
      ++j;
    }
    if (j >= len || text[j] != '-') return -1;
    ++j;
    if (j < len && text[j] == '-') ++j;
    const long nameStart = j;
    while (j < len && text[j] != ' ' && text[j] != '=') ++j;
    Option option;
    option.name.assign(text + nameStart, j - nameStart);
    while (j < len && text[j] == ' ') ++j;
    // Blanks may stand on both sides of the sign: -dir = x gives the same option as -dir=x. In "-a
    // -b" no sign follows, so a is stored with an empty value.
    if (j < len && text[j] == '=') {
      while (j < len && (text[j] == '=' || text[j] == ' ')) ++j;
      if (j < len && text[j] == '"') {
        const long close = findClosingQuote(text, j + 1, len, escape);
        if (close < 0) return -2;
        option.value.assign(text + j + 1, close - j - 1);
        j = close + 1;
      } else if (quotedWhole) {
        const long close = j < len ? findClosingQuote(text, j + 1, len, escape) : -1;
        if (close < 0) return -2;
        option.value.assign(text + j, close - j);
        j = close + 1;
      } else {
        const long start = j;
        while (j < len && text[j] != ' ') ++j;
        option.value.assign(text + start, j - start);
        // Steps over the blank that ended the value. At the end of the text j becomes len + 1,
        // which the tests of j < len below allow for.
        ++j;
      }
      option.value = withoutQuoteEscapes(option.value, escape);
    } else if (quotedWhole && !option.name.empty() && option.name.back() == '"') {
      // "-name" without a value: the closing quote ends the option, it is not part of the name.
      option.name.pop_back();
    }
    while (j < len && text[j] == ' ') ++j;
    options.push_back(std::move(option));
  }
  return 0;
}

const CommandLine::Option* CommandLine::find(const char* name) const {
  if (!name) return nullptr;
  for (const Option& option : options) {
    if (strcasecmp(option.name.c_str(), name) == 0) return &option;
  }
  return nullptr;
}

bool CommandLine::getInt(const char* name, int* out) const {
  const Option* option = find(name);
  if (!option) return false;
  const char* p = option->value.c_str();
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Growth stops once value has passed INT_MAX, so long digit strings cannot overflow the long
    // long: 99999999999 stops at 9999999999 and is then clamped to 2147483647. The remaining
    // digits are still stepped over.
    if (value <= INT_MAX) value = value * 10 + (*p - '0');
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  if (out) *out = static_cast<int>(value);
  return true;
}

bool CommandLine::getString(const char* name, const char** out) const {
  const Option* option = find(name);
  if (!option) return false;
  if (out) *out = option->value.c_str();
  return true;
}
