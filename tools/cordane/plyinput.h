// The bytes of a PLY file, read one character, word or value at a time through a window over the
// file's stream, with the lexical rules of the format's header and ASCII body: blanks and comments
// ("//" to the line end, "/*" to "*/") are skipped before words and numbers.
#pragma once

#include "foundation/win32filestream.h"

#include <cstdint>
#include <string>
#include <vector>

class PlyInput {
 public:
  // Longest word kept; the rest of a longer word is read and dropped.
  static constexpr size_t maxWordLength = 127;

  PlyInput() = default;
  PlyInput(const PlyInput&) = delete;
  PlyInput& operator=(const PlyInput&) = delete;

  // Opens an existing file for reading, shared for reading; false when it cannot be opened.
  bool open(const char* fileName);
  void close();

  int64_t size() const { return size_; }
  int64_t position() const { return windowStart_ + index_; }
  // Bytes from the position to the end of the file.
  int64_t left() const { return position() < size_ ? size_ - position() : 0; }
  void seek(int64_t position);

  // The next byte, or -1 at the end of the file (the position then stays).
  int get();
  // Steps back one byte.
  void unget();
  // Reads count bytes (at most 8); those past the end of the file read as 0.
  void bytes(unsigned char* out, int count);

  // Skips blanks (tab, line feed, carriage return, space) and comments; a "/" that starts no
  // comment is left in place.
  void skipBlanks();
  // After the blanks, a letter or underscore followed by letters, digits and underscores; false
  // (nothing read but the blanks, word unchanged) when none starts there.
  bool readPlyToken(std::string& word);
  // After the blanks, an optional sign and decimal digits; 0 without digits. Saturates far beyond
  // the 32-bit range.
  int64_t readPlyInt();
  // After the blanks, an optional sign, digits, an optional fraction and an optional exponent
  // ("e" or "E" and an integer as readPlyInt reads it), accumulated in single precision.
  float readPlyFloat();
  // Reads up to and including the next line feed, or to the end of the file.
  void skipLine();

 private:
  // Loads the window at the position; false at the end of the file.
  bool fill();

  Win32FileStream stream_;
  std::vector<unsigned char> window_;
  int64_t windowStart_ = 0;
  int windowLength_ = 0;
  int index_ = 0;
  int64_t size_ = 0;
};
