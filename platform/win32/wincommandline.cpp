/*
 * Splits a command line into words and joins words back into a line. splitCommandLine reads the
 * program part first, with its simpler quoting, then walks the arguments, counting each run of
 * backslashes before it looks for a double quote. joinCommandLine applies the same two sets of
 * rules in reverse, so a change to one function needs the matching change in the other.
 */
#include "wincommandline.h"

namespace kwin32 {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> splitCommandLine(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  if (i == line.size()) return words;
  std::string program;
  if (line[i] == '"') {
    size_t close = line.find('"', i + 1);
    program = line.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
    // No blank is needed after the closing quote: "a"b gives the program a and the argument b.
    i = close == std::string::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && !isBlank(line[i])) program += line[i++];
  }
  words.push_back(program);
  for (;;) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i == line.size()) return words;
    std::string word;
    bool quoted = false;
    while (i < line.size() && (quoted || !isBlank(line[i]))) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
      if (i < line.size() && line[i] == '"') {
        word.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          word += '"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          word += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        word.append(backslashes, '\\');
        if (i < line.size() && (quoted || !isBlank(line[i]))) word += line[i++];
      }
    }
    words.push_back(word);
  }
}

std::string joinCommandLine(const std::vector<std::string>& words) {
  std::string line;
  for (size_t w = 0; w < words.size(); ++w) {
    const std::string& word = words[w];
    if (w > 0) line += ' ';
    if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) {
      line += word;
      continue;
    }
    line += '"';
    if (w == 0) {
      // The program part cannot hold a double quote.
      line += word + '"';
      continue;
    }
    size_t backslashes = 0;
    for (char c : word) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      // A quote that follows one backslash is written with three, which split into one backslash
      // and a literal quote.
      line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
  }
  return line;
}

}  // namespace kwin32
