/*
 * Reads a file through a 64 KiB window and takes words, numbers or raw bytes from it. Everything
 * draws on get, which serves the window and calls fill when it is used up; seek and unget only
 * move the position. Each text reader puts back the byte that ended its token, so the next one
 * starts there. End of file, a failed read and an input that is not open all appear as -1 from
 * get.
 */
#include "cordane/plyinput.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int windowSize = 1 << 16;
// Win32FileStream's disposition for an existing file only.
constexpr int openExisting = 1;
// Far beyond any count or value a 32-bit field holds, and far from overflowing.
constexpr int64_t intLimit = int64_t(1) << 40;

bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isWordStart(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

bool PlyInput::open(const char* fileName) {
  close();
  if (stream_.openFile(fileName, GENERIC_READ, FILE_SHARE_READ, openExisting) != 0) return false;
  size_ = stream_.getSize();
  if (size_ < 0) {
    close();
    return false;
  }
  window_.resize(windowSize);
  return true;
}

void PlyInput::close() {
  stream_.close();
  window_.clear();
  window_.shrink_to_fit();
  windowStart_ = 0;
  windowLength_ = 0;
  index_ = 0;
  size_ = 0;
}

// The window's end counts as inside, since the next get then fills from there. Any other position
// just empties the window; nothing is read yet.
void PlyInput::seek(int64_t position) {
  if (position >= windowStart_ && position <= windowStart_ + windowLength_) {
    index_ = static_cast<int>(position - windowStart_);
    return;
  }
  windowStart_ = position;
  windowLength_ = 0;
  index_ = 0;
}

bool PlyInput::fill() {
  windowStart_ += index_;
  index_ = 0;
  windowLength_ = 0;
  int done = 0;
  if (window_.empty() || stream_.seek(windowStart_) != 0 || stream_.read(window_.data(), windowSize, &done) != 0)
    return false;
  windowLength_ = done;
  return done > 0;
}

int PlyInput::get() {
  if (index_ < windowLength_ || fill()) return window_[index_++];
  return -1;
}

// After a get that returned -1 nothing was consumed, so this would step back over an earlier byte.
// Hence the readers' checks for -1.
void PlyInput::unget() {
  if (position() > 0) seek(position() - 1);
}

void PlyInput::bytes(unsigned char* out, int count) {
  for (int i = 0; i < count; ++i) {
    const int c = get();
    out[i] = c < 0 ? 0 : static_cast<unsigned char>(c);
  }
}

void PlyInput::skipBlanks() {
  for (;;) {
    int c = get();
    if (isBlank(c)) continue;
    if (c == '/') {
      const int next = get();
      if (next == '/') {
        skipLine();
        continue;
      }
      if (next == '*') {
        int previous = 0;
        while ((c = get()) != -1 && !(previous == '*' && c == '/')) previous = c;
        continue;
      }
      // A slash that starts no comment is put back as well, by the unget below.
      if (next != -1) unget();
    }
    if (c != -1) unget();
    return;
  }
}

bool PlyInput::readPlyToken(std::string& word) {
  skipBlanks();
  int c = get();
  if (!isWordStart(c)) {
    if (c != -1) unget();
    return false;
  }
  word.clear();
  for (; isWordStart(c) || isDigit(c); c = get())
    if (word.size() < maxWordLength) word.push_back(static_cast<char>(c));
  if (c != -1) unget();
  return true;
}

// Past 2^40 further digits are consumed but ignored, so the value cannot overflow. Without digits
// the result is 0.
int64_t PlyInput::readPlyInt() {
  skipBlanks();
  int c = get();
  const bool negative = c == '-';
  if (c == '-' || c == '+') c = get();
  int64_t value = 0;
  for (; isDigit(c); c = get())
    if (value < intLimit) value = value * 10 + (c - '0');
  if (c != -1) unget();
  return negative ? -value : value;
}

// For 2.5e-1 the digits give 2 + 5 * 0.1 = 2.5, and the exponent scales that to 0.25.
float PlyInput::readPlyFloat() {
  skipBlanks();
  int c = get();
  const bool negative = c == '-';
  if (c == '-' || c == '+') c = get();
  float value = 0.0f;
  for (; isDigit(c); c = get()) value = value * 10.0f + float(c - '0');
  if (c == '.') {
    float weight = 0.1f;
    for (c = get(); isDigit(c); c = get()) {
      value += float(c - '0') * weight;
      weight *= 0.1f;
    }
  }
  if (c == 'e' || c == 'E') {
    value *= std::pow(10.0f, static_cast<float>(readPlyInt()));
  } else if (c != -1) {
    unget();
  }
  return negative ? -value : value;
}

void PlyInput::skipLine() {
  for (int c = get(); c != -1 && c != '\n'; c = get()) {
  }
}
