// The installer's option parser: "-name=value" options separated by blanks, one or two leading
// hyphens, values optionally in double quotes, an escape byte putting a double quote into a value.
#pragma once

#include <deque>
#include <string>

class CommandLine {
 public:
  // Skips the program name (quoted or not) at the start of a full command line and parses the
  // rest: parse's result.
  int parseCommandLine(const char* commandLine, unsigned char escape);
  // 0 when the text was parsed to its end, -1 when an option does not begin with '-' (or a
  // double quote and '-'), -2 when a quoted value has no closing quote. The options parsed
  // before a fault stay; the one being parsed is dropped. Only the blank separates options.
  int parse(const char* text, unsigned char escape);
  // The first option named name (case ignored) read as a decimal integer that stops at the
  // first non-digit (an empty value reads 0): true; false and out untouched when absent.
  bool getInt(const char* name, int* out) const;
  // The same lookup; out (when given) points to the value, valid while this parser lives.
  bool getString(const char* name, const char** out) const;

 private:
  struct Option {
    std::string name;
    std::string value;
  };
  const Option* find(const char* name) const;

  // A deque keeps handed-out value pointers valid while later options are appended.
  std::deque<Option> options;
};
