#include "host/kelo/objfile.h"

#include "host/hostthreads.h"
#include "host/kelo/programerror.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t maxTriangles = 50000000;
// Below this many bytes per thread a thread costs more than it saves.
constexpr std::size_t minBytesPerThread = std::size_t(1) << 20;
// Runs per thread: runs of as many bytes take different times by the statements they hold, and
// other work may hold up a thread, so threads that take many small runs each as they come finish
// close together; the last runs leave idle no more than a small run's time.
constexpr std::size_t runsPerThread = 16;

// One corner of a polygon: indices from 0, -1 where the corner has no coordinate or normal.
struct Corner {
  int vertex;
  int uv;
  int normal;
};

// The positive index farthest into an array that a face named, and where, checked once the
// whole file is read: an index may name an element listed further down.
struct FarthestIndex {
  long long index = 0;
  std::size_t line = 0;
};

enum { vertexArray, uvArray, normalArray, arrayCount };

// What a run of whole lines holds, counted before it is read: its lines, the statements that
// add one element each, the triangles of its faces and its last "s" statement. Exact for lines
// that read without error.
struct Census {
  std::size_t lines = 0;
  std::size_t elements[arrayCount] = {0, 0, 0};
  std::size_t triangles = 0;
  bool grouped = false;
  // The only token after the last "s"; empty when it has none or several.
  std::string_view lastGroup;
};

// Where a run of lines starts: the lines and elements before it, and the smoothing group then.
struct Start {
  std::size_t line = 0;
  std::size_t elements[arrayCount] = {0, 0, 0};
  std::size_t triangles = 0;
  DWORD group = 0;
};

[[noreturn]] void failAt(const std::string &origin, std::size_t line, const std::string &message) {
  throw InputError(origin + ": line " + std::to_string(line) + ": " + message);
}

// What each byte is to the tokens of a line: part of a token, a blank between tokens, or the end
// of the line's statements (its newline, or the '#' of its comment).
enum ByteKind : unsigned char { tokenByte, blankByte, endByte };

constexpr std::array<ByteKind, 256> byteKinds = [] {
  std::array<ByteKind, 256> kinds{};
  for (unsigned char c : {' ', '\t', '\r', '\v', '\f'})
    kinds[c] = blankByte;
  kinds['\n'] = endByte;
  kinds['#'] = endByte;
  return kinds;
}();

ByteKind kindOf(char c) { return byteKinds[static_cast<unsigned char>(c)]; }

bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Eight bytes of text are looked at in one machine word, the first byte lowest, so that the end
// of a token or of a run of digits is found without a branch per byte.
static_assert(std::endian::native == std::endian::little);

constexpr std::uint64_t everyByte(unsigned char byte) { return 0x0101010101010101ull * byte; }

constexpr std::uint64_t highBits = everyByte(0x80);

std::uint64_t eightBytes(const char *at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The high bit of each byte of word from low to high, both below 0x80; no carry crosses bytes.
std::uint64_t bytesWithin(std::uint64_t word, unsigned char low, unsigned char high) {
  const std::uint64_t seven = word & ~highBits;
  return (seven + everyByte(0x80 - low)) & ~(seven + everyByte(0x7f - high)) & ~word & highBits;
}

// How many bytes of word come before the first with a high bit in marks.
unsigned leading(std::uint64_t marks) { return static_cast<unsigned>(std::countr_zero(marks)) / 8; }

// How many bytes have a high bit in marks (and no other bit), added up in the top byte: without a
// population count instruction in the base instruction set, std::popcount is a library call.
std::size_t marked(std::uint64_t marks) { return static_cast<std::size_t>(((marks >> 7) * everyByte(1)) >> 56); }

// The whole number of the first count (1 to 8) bytes of word, all digits.
std::uint64_t digitsValue(std::uint64_t word, unsigned count) {
  // Into the top bytes, the first digit highest, then pairs, fours and eights added up in place.
  word = (word & everyByte(0x0f)) << (8 * (8 - count));
  word = (word * 10 + (word >> 8)) & 0x00ff00ff00ff00ffull;
  word = (word * 100 + (word >> 16)) & 0x0000ffff0000ffffull;
  return (word * 10000 + (word >> 32)) & 0xffffffffull;
}

constexpr std::uint64_t wholePowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// 10^0 to 10^22: every one exact in a double.
constexpr std::array<double, 23> powersOfTen = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The lines of a text one by one, each as its tokens up to its comment; the last line need not end
// in a newline. One pass over the bytes finds the tokens, the comment and the newline together.
class LineCursor {
public:
  // Bytes up to readable may be looked at; past a text that ends in a newline every token and run
  // of digits stops at it, so readable may lie beyond such a text's end.
  LineCursor(std::string_view text, const char *readable)
      : at_(text.data()), end_(text.data() + text.size()),
        readable_(!text.empty() && text.back() == '\n' ? readable : end_) {}

  // No line left.
  bool done() const { return at_ == end_; }
  // Moves to the next token of the current line; false at its end.
  bool more() {
    while (at_ < end_ && kindOf(*at_) == blankByte)
      ++at_;
    return at_ < end_ && kindOf(*at_) == tokenByte;
  }
  // The next token of the current line; empty at its end.
  std::string_view token() {
    more();
    const char *start = at_;
    for (;;) {
      if (readable_ - at_ < 8) {
        while (at_ < end_ && kindOf(*at_) == tokenByte)
          ++at_;
        break;
      }
      const std::uint64_t word = eightBytes(at_);
      const unsigned count = leading(bytesWithin(word, '\t', '\r') | bytesWithin(word, ' ', ' ') |
                                     bytesWithin(word, '\n', '\n') | bytesWithin(word, '#', '#'));
      at_ += count;
      if (count < 8)
        break;
    }
    return std::string_view(start, static_cast<std::size_t>(at_ - start));
  }
  // The number of tokens left on the current line, up to most, and the cursor at its end.
  std::size_t countTokens(std::size_t most) {
    std::size_t count = 0;
    // Whether the byte before at_ belongs to a token.
    std::uint64_t inToken = 0;
    while (readable_ - at_ >= 8) {
      const std::uint64_t word = eightBytes(at_);
      const std::uint64_t ends = bytesWithin(word, '\n', '\n') | bytesWithin(word, '#', '#');
      std::uint64_t tokenBytes = ~(bytesWithin(word, '\t', '\r') | bytesWithin(word, ' ', ' ') | ends) & highBits;
      if (ends != 0)
        tokenBytes &= (ends & -ends) - 1;
      count += marked(tokenBytes & ~((tokenBytes << 8) | inToken));
      if (ends != 0) {
        at_ += leading(ends);
        return std::min(count, most);
      }
      inToken = tokenBytes >> 56;
      at_ += 8;
    }
    // The last bytes of the text, one by one, past the rest of a token that began before them.
    while (inToken != 0 && at_ < end_ && kindOf(*at_) == tokenByte)
      ++at_;
    while (more()) {
      token();
      ++count;
    }
    return std::min(count, most);
  }
  // At a token's start, reads the token when it is a decimal number whose double one multiply or
  // divide of exact doubles gives: a sign, digits with a point, and an exponent, the digits a whole
  // number up to 2^53 and the power of ten within 22 either way. Then that one rounding is the
  // only one, as in a correct conversion. False, and nothing read, for every other token.
  bool decimal(double &value) {
    const char *at = at_;
    const bool negative = *at == '-';
    if (*at == '-' || *at == '+')
      ++at;
    std::uint64_t mantissa = 0;
    std::size_t count = digits(at, mantissa);
    std::size_t fraction = 0;
    if (at < end_ && *at == '.') {
      ++at;
      fraction = digits(at, mantissa);
      count += fraction;
    }
    // Past 19 digits the mantissa may have wrapped.
    if (count == 0 || count > 19 || mantissa > (std::uint64_t(1) << 53))
      return false;
    long long exponent = 0;
    if (at < end_ && (*at == 'e' || *at == 'E')) {
      ++at;
      const bool negativeExponent = at < end_ && *at == '-';
      if (at < end_ && (*at == '-' || *at == '+'))
        ++at;
      const char *exponentDigits = at;
      for (; at < end_ && isDigit(*at); ++at)
        exponent = std::min(exponent * 10 + (*at - '0'), 1000LL);
      if (at == exponentDigits)
        return false;
      if (negativeExponent)
        exponent = -exponent;
    }
    exponent -= static_cast<long long>(fraction);
    if (!endsToken(at) || exponent < -22 || exponent > 22)
      return false;
    // Signed, which converts in one instruction; the mantissa fits.
    const double whole = static_cast<double>(static_cast<std::int64_t>(mantissa));
    value = exponent >= 0 ? whole * powersOfTen[exponent] : whole / powersOfTen[-exponent];
    if (negative)
      value = -value;
    at_ = at;
    return true;
  }
  // Reads a whole number of 1 to 18 digits after an optional '-', which cannot overflow; false, and
  // nothing read, for anything else.
  bool whole(long long &value) {
    const char *at = at_;
    const bool negative = at < end_ && *at == '-';
    at += negative;
    std::uint64_t magnitude = 0;
    const std::size_t count = digits(at, magnitude);
    if (count == 0 || count > 18)
      return false;
    value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    at_ = at;
    return true;
  }
  // Moves past c when it comes next.
  bool skip(char c) {
    if (at_ == end_ || *at_ != c)
      return false;
    ++at_;
    return true;
  }
  // Whether the token being read ends where the cursor is.
  bool tokenEnds() const { return endsToken(at_); }
  // Moves past the rest of the current line, its comment and its newline.
  void nextLine() {
    if (at_ < end_ && *at_ == '\n') {
      ++at_;
      return;
    }
    const void *newline = at_ < end_ ? std::memchr(at_, '\n', static_cast<std::size_t>(end_ - at_)) : nullptr;
    at_ = newline ? static_cast<const char *>(newline) + 1 : end_;
  }

private:
  bool endsToken(const char *at) const { return at == end_ || kindOf(*at) != tokenByte; }

  // Reads the digits at at into value, which wraps past 19 of them; returns how many.
  std::size_t digits(const char *&at, std::uint64_t &value) const {
    const char *start = at;
    while (readable_ - at >= 8) {
      const std::uint64_t word = eightBytes(at);
      const unsigned count = leading(~bytesWithin(word, '0', '9') & highBits);
      if (count == 0)
        return static_cast<std::size_t>(at - start);
      value = value * wholePowersOfTen[count] + digitsValue(word, count);
      at += count;
      if (count < 8)
        return static_cast<std::size_t>(at - start);
    }
    for (; at < end_ && isDigit(*at); ++at)
      value = value * 10 + static_cast<unsigned>(*at - '0');
    return static_cast<std::size_t>(at - start);
  }

  const char *at_;
  const char *end_;
  const char *readable_;
};

// Reads a run of whole lines into arrays sized for the whole text, from where the run starts. On
// cache lines of its own: the reader's position changes with every line, and threads that wrote
// readers sharing a cache line would pass the line between their caches line by line.
class alignas(64) ObjReader {
public:
  ObjReader(const std::string &origin, const Start &start, MeshData &data) : origin_(origin), at_(start), data_(data) {}

  // Reads text, whose bytes up to readable may be looked at (see LineCursor).
  void read(std::string_view text, const char *readable);
  bool allUVs() const { return allUVs_; }
  bool allNormals() const { return allNormals_; }
  const FarthestIndex &farthest(int array) const { return farthest_[array]; }
  // Where the lines after the run start.
  const Start &end() const { return at_; }

private:
  [[noreturn]] void fail(const std::string &message) const { failAt(origin_, at_.line, message); }

  void statement(LineCursor &line);
  // Stores the values of a "v", "vt" or "vn" statement as the next element of array: between
  // least and most numbers, the first count of them kept (missing ones as 0).
  void coordinates(std::string_view keyword, LineCursor &line, std::size_t least, std::size_t most,
                   std::size_t count, int array, const char *what);
  float number(std::string_view token, const char *what) const;
  // The index from 0 of a corner's reference into an array of size elements so far.
  int index(std::string_view token, std::size_t size, FarthestIndex &farthest, const char *what) const;
  // The index from 0 of value, which names one of size elements so far or a later one.
  int resolved(long long value, std::size_t size, FarthestIndex &farthest) const;
  // The corners of a face in polygon_: those of the tokens, or the failure of the first that is
  // not one.
  void corners(const std::vector<std::string_view> &tokens);
  // The same for the corners of the rest of line in the usual form (indices of up to 18 digits,
  // valid so far); false for any other, with line somewhere in the face.
  bool quickCorners(LineCursor &line);
  // One index of a corner in the usual form, from 0; -1 for any other.
  int quickIndex(LineCursor &line, int array);
  // Adds the triangles of the face in polygon_.
  void triangles();
  decltype(MeshData::vertices) &values(int array) {
    return array == vertexArray ? data_.vertices : array == uvArray ? data_.uvs : data_.normals;
  }

  const std::string &origin_;
  Start at_;
  MeshData &data_;
  // The corner tokens and the corners of the face being read; one buffer each for every line.
  std::vector<std::string_view> tokens_;
  std::vector<Corner> polygon_;
  // Texture coordinates and normals are dropped at the end unless every corner had them.
  bool allUVs_ = true, allNormals_ = true;
  FarthestIndex farthest_[arrayCount];
};

// A token as shown in messages: cut when long, bytes outside printable ASCII as '?'.
std::string shown(std::string_view token) {
  std::string text;
  for (char c : token.substr(0, 40))
    text += (c >= ' ' && c <= '~') ? c : '?';
  return "\"" + text + (token.size() > 40 ? "...\"" : "\"");
}

// The tokens after "s" of the current line: the first, and whether it is the only one.
std::string_view groupToken(LineCursor &line, bool &alone) {
  const std::string_view first = line.token();
  alone = !first.empty() && line.token().empty();
  return first;
}

// The group bits of an "s" statement whose only token after "s" is name; false when it names
// none.
bool smoothingGroup(std::string_view name, DWORD &bits) {
  if (name == "off") {
    bits = 0;
    return true;
  }
  unsigned long long group = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), group);
  if (error != std::errc() || end != name.data() + name.size())
    return false;
  // "s" numbers groups; a host face keeps its groups as bits.
  bits = group == 0 ? 0 : DWORD(1) << ((group - 1) % 32);
  return true;
}

// Adds a face of corners corners; those past the most a face may have are not read.
void addFace(std::size_t corners, Census &counted) {
  corners = std::min(corners, maxObjCorners + 1);
  counted.triangles += corners > 2 ? corners - 2 : 0;
}

// Adds the lines of text, whole lines of which the last may lack its newline, one by one.
void countLines(std::string_view text, const char *readable, Census &counted) {
  for (LineCursor line(text, readable); !line.done(); line.nextLine()) {
    ++counted.lines;
    const std::string_view keyword = line.token();
    if (keyword == "v")
      ++counted.elements[vertexArray];
    else if (keyword == "vt")
      ++counted.elements[uvArray];
    else if (keyword == "vn")
      ++counted.elements[normalArray];
    else if (keyword == "f")
      addFace(line.countTokens(maxObjCorners + 1), counted);
    else if (keyword == "s") {
      bool alone = false;
      const std::string_view group = groupToken(line, alone);
      counted.grouped = true;
      counted.lastGroup = alone ? group : std::string_view();
    }
  }
}

// The bits of a 64-byte block that mark bytes equal to byte.
std::uint64_t bytesEqual(const __m128i (&block)[4], char byte) {
  const __m128i wanted = _mm_set1_epi8(byte);
  std::uint64_t bits = 0;
  for (int i = 0; i < 4; ++i)
    bits |= std::uint64_t(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block[i], wanted)))) << (16 * i);
  return bits;
}

// The bits of a 64-byte block that mark the bytes '\t' to '\r'.
std::uint64_t controlBlanks(const __m128i (&block)[4]) {
  // '\t' to '\r' become the lowest signed bytes, every other byte a greater one.
  const __m128i shift = _mm_set1_epi8(static_cast<char>(-9 - 128)), limit = _mm_set1_epi8(static_cast<char>(5 - 128));
  std::uint64_t bits = 0;
  for (int i = 0; i < 4; ++i)
    bits |= std::uint64_t(static_cast<unsigned>(
                _mm_movemask_epi8(_mm_cmplt_epi8(_mm_add_epi8(block[i], shift), limit))))
            << (16 * i);
  return bits;
}

// The set bits of bits: std::popcount is a library call on the base instruction set.
std::size_t bitCount(std::uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555ull;
  bits = (bits & 0x3333333333333333ull) + ((bits >> 2) & 0x3333333333333333ull);
  bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return static_cast<std::size_t>((bits * 0x0101010101010101ull) >> 56);
}

// Counts the line from start to its newline at end, whose only blanks are spaces and which has
// no comment, from its first bytes and the token starts before its block and marked in starts;
// false, and nothing counted, for an "s" statement or a line that starts with a blank.
bool countSimpleLine(const char *start, const char *end, std::size_t startsBefore, std::uint64_t starts,
                     Census &counted) {
  if (start == end) {
    ++counted.lines;
    return true;
  }
  // The keyword ends at the first space or at the newline; start[1] and, past a byte of the
  // keyword, start[2] are within the line.
  auto endsKeyword = [](char c) { return c == ' ' || c == '\n'; };
  const bool single = endsKeyword(start[1]);
  if (start[0] == ' ' || (start[0] == 's' && single))
    return false;
  ++counted.lines;
  if (start[0] == 'v' && single)
    ++counted.elements[vertexArray];
  else if (start[0] == 'f' && single)
    addFace(startsBefore + bitCount(starts) - 1, counted);
  else if (start[0] == 'v' && (start[1] == 't' || start[1] == 'n') && endsKeyword(start[2]))
    ++counted.elements[start[1] == 't' ? uvArray : normalArray];
  return true;
}

// Counts the lines of text 64 bytes at a time. A line of tokens that holds no blank but spaces and
// no comment, and begins with its keyword, is told by its first bytes and the token starts that
// the blocks mark; every other line is counted as countLines counts it.
Census census(std::string_view text, const char *readable) {
  Census counted;
  const char *at = text.data(), *const end = at + text.size();
  const char *lineStart = at;
  // Of the current line in the blocks before this one: its token starts, and whether it holds
  // another blank or a comment.
  std::size_t startsBefore = 0;
  bool otherBefore = false;
  // 1 when the byte before the block belongs to a token: the text starts at a line's start.
  std::uint64_t inToken = 0;
  for (; end - at >= 64; at += 64) {
    __m128i block[4];
    for (int i = 0; i < 4; ++i)
      block[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 16 * i));
    const std::uint64_t newlines = bytesEqual(block, '\n');
    const std::uint64_t others = (controlBlanks(block) & ~newlines) | bytesEqual(block, '#');
    const std::uint64_t tokenBytes = ~(newlines | others | bytesEqual(block, ' '));
    const std::uint64_t starts = tokenBytes & ~((tokenBytes << 1) | inToken);
    inToken = tokenBytes >> 63;
    // The bytes after the last newline met.
    std::uint64_t rest = ~std::uint64_t(0);
    for (std::uint64_t newline = newlines; newline != 0; newline &= newline - 1) {
      const unsigned bit = static_cast<unsigned>(std::countr_zero(newline));
      const std::uint64_t line = rest & ((std::uint64_t(1) << bit) - 1);
      const char *lineEnd = at + bit;
      const bool simple = !otherBefore && (others & line) == 0;
      if (!simple || !countSimpleLine(lineStart, lineEnd, startsBefore, starts & line, counted))
        countLines(std::string_view(lineStart, static_cast<std::size_t>(lineEnd + 1 - lineStart)), readable, counted);
      rest = ~((std::uint64_t(2) << bit) - 1);
      lineStart = lineEnd + 1;
      startsBefore = 0;
      otherBefore = false;
    }
    startsBefore += bitCount(starts & rest);
    otherBefore = otherBefore || (others & rest) != 0;
  }
  countLines(std::string_view(lineStart, static_cast<std::size_t>(end - lineStart)), readable, counted);
  return counted;
}

void ObjReader::read(std::string_view text, const char *readable) {
  for (LineCursor line(text, readable); !line.done(); line.nextLine()) {
    ++at_.line;
    statement(line);
  }
}

void ObjReader::statement(LineCursor &line) {
  const std::string_view keyword = line.token();
  if (keyword == "v")
    coordinates(keyword, line, 3, 7, 3, vertexArray, "vertex coordinate");
  else if (keyword == "vt")
    coordinates(keyword, line, 1, 3, 2, uvArray, "texture coordinate");
  else if (keyword == "vn")
    coordinates(keyword, line, 3, 3, 3, normalArray, "normal coordinate");
  else if (keyword == "f") {
    const LineCursor face = line;
    if (!quickCorners(line)) {
      line = face;
      tokens_.clear();
      for (std::string_view token = line.token(); !token.empty() && tokens_.size() <= maxObjCorners;
           token = line.token())
        tokens_.push_back(token);
      corners(tokens_);
    }
    triangles();
  } else if (keyword == "s") {
    bool alone = false;
    const std::string_view group = groupToken(line, alone);
    if (!alone || !smoothingGroup(group, at_.group))
      fail(alone ? "expected a smoothing group number or \"off\", got " + shown(group)
                 : "expected a smoothing group number or \"off\" after \"s\"");
  }
  // Objects, groups, materials, lines, points and curves do not change the mesh.
}

void ObjReader::coordinates(std::string_view keyword, LineCursor &line, std::size_t least, std::size_t most,
                            std::size_t count, int array, const char *what) {
  // Numbers that all read quickly are valid; any other line is read token by token.
  const LineCursor numbers = line;
  double quick[3] = {0.0, 0.0, 0.0};
  std::size_t given = 0;
  for (double value = 0.0; line.more(); ++given) {
    if (given == most || !line.decimal(value)) {
      given = most + 1;
      break;
    }
    if (given < count)
      quick[given] = value;
  }
  if (given >= least && given <= most) {
    // Always finite and within a float's range.
    values(array).at(at_.elements[array]++) = Point3(quick[0], quick[1], quick[2]);
    return;
  }
  line = numbers;
  std::string_view tokens[7];
  given = 0;
  for (std::string_view token = line.token(); !token.empty() && given <= maxObjCorners; token = line.token())
    if (given++ < most)
      tokens[given - 1] = token;
  if (given < least || given > most)
    fail("expected " + std::to_string(least) + (least == most ? "" : " to " + std::to_string(most)) + " numbers after \"" +
         std::string(keyword) + "\", got " + std::to_string(given));
  float value[3] = {0.0f, 0.0f, 0.0f};
  for (std::size_t i = 0; i < given; ++i) {
    const float parsed = number(tokens[i], what);
    if (i < count)
      value[i] = parsed;
  }
  values(array).at(at_.elements[array]++) = Point3(value[0], value[1], value[2]);
}

float ObjReader::number(std::string_view token, const char *what) const {
  std::string_view digits = token;
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-')
    digits.remove_prefix(1);
  double value = 0.0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error == std::errc::result_out_of_range)
    fail(std::string("the ") + what + " " + shown(token) + " is not a finite number");
  if (error != std::errc() || end != digits.data() + digits.size())
    fail(std::string("the ") + what + " " + shown(token) + " is not a number");
  if (!std::isfinite(value) || std::fabs(value) > FLT_MAX)
    fail(std::string("the ") + what + " " + shown(token) + " is not a finite number");
  return static_cast<float>(value);
}

int ObjReader::index(std::string_view token, std::size_t size, FarthestIndex &farthest, const char *what) const {
  long long value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error == std::errc::result_out_of_range || (error == std::errc() && end == token.data() + token.size() &&
                                                  (value > INT_MAX || value < -static_cast<long long>(INT_MAX))))
    fail(std::string("the ") + what + " index " + shown(token) + " is out of range");
  if (error != std::errc() || end != token.data() + token.size() || token.empty())
    fail(std::string("the ") + what + " index " + shown(token) + " is not a whole number");
  if (value == 0)
    fail(std::string("a face names ") + what + " 0; indices count from 1, or from -1 backwards");
  if (value < 0 && static_cast<unsigned long long>(-value) > size)
    fail(std::string("a face names ") + what + " " + std::to_string(value) + " of " + std::to_string(size));
  return resolved(value, size, farthest);
}

int ObjReader::resolved(long long value, std::size_t size, FarthestIndex &farthest) const {
  // Counted back from the last one listed so far.
  if (value < 0)
    return static_cast<int>(static_cast<long long>(size) + value);
  if (value > farthest.index) {
    farthest.index = value;
    farthest.line = at_.line;
  }
  return static_cast<int>(value - 1);
}

void ObjReader::corners(const std::vector<std::string_view> &tokens) {
  if (tokens.size() > maxObjCorners)
    fail("a face has more than " + std::to_string(maxObjCorners) + " corners");
  polygon_.clear();
  for (const std::string_view token : tokens) {
    // v, v/t, v//n or v/t/n.
    std::string_view part[3];
    int parts = 0;
    const char *at = token.data(), *end = at + token.size();
    for (;; ++at) {
      const char *start = at;
      while (at < end && *at != '/')
        ++at;
      part[parts++] = std::string_view(start, static_cast<std::size_t>(at - start));
      if (at == end)
        break;
      if (parts == 3)
        fail("the corner " + shown(token) + " has more than three parts");
    }
    Corner corner;
    corner.vertex = index(part[0], at_.elements[vertexArray], farthest_[vertexArray], "vertex");
    corner.uv = parts > 1 && !part[1].empty()
                    ? index(part[1], at_.elements[uvArray], farthest_[uvArray], "texture coordinate")
                    : -1;
    corner.normal = parts > 2 && !part[2].empty()
                        ? index(part[2], at_.elements[normalArray], farthest_[normalArray], "normal")
                        : -1;
    if (parts > 2 && part[2].empty())
      fail("the corner " + shown(token) + " ends in \"/\"");
    allUVs_ = allUVs_ && corner.uv >= 0;
    allNormals_ = allNormals_ && corner.normal >= 0;
    polygon_.push_back(corner);
  }
}

bool ObjReader::quickCorners(LineCursor &line) {
  // What this sets of allUVs_, allNormals_ and farthest_ for corners before the one it gives up on,
  // the general reading sets the same.
  polygon_.clear();
  while (line.more()) {
    // v, v/t, v//n or v/t/n.
    const int vertex = quickIndex(line, vertexArray);
    int uv = -1, normal = -1;
    if (vertex < 0)
      return false;
    if (line.skip('/')) {
      if (!line.skip('/')) {
        if ((uv = quickIndex(line, uvArray)) < 0)
          return false;
        if (line.skip('/') && (normal = quickIndex(line, normalArray)) < 0)
          return false;
      } else if ((normal = quickIndex(line, normalArray)) < 0)
        return false;
    }
    if (!line.tokenEnds() || polygon_.size() == maxObjCorners)
      return false;
    allUVs_ = allUVs_ && uv >= 0;
    allNormals_ = allNormals_ && normal >= 0;
    polygon_.push_back(Corner{vertex, uv, normal});
  }
  return true;
}

// Inline: the cursor then stays in registers through the corners of a face.
inline int ObjReader::quickIndex(LineCursor &line, int array) {
  long long value = 0;
  const std::size_t size = at_.elements[array];
  if (!line.whole(value) || value == 0 || value > INT_MAX || value < -static_cast<long long>(INT_MAX) ||
      (value < 0 && static_cast<unsigned long long>(-value) > size))
    return -1;
  return resolved(value, size, farthest_[array]);
}

void ObjReader::triangles() {
  const std::vector<Corner> &polygon = polygon_;
  const std::size_t count = polygon.size();
  // Faces of fewer than three corners are no faces.
  if (count < 3)
    return;
  if (at_.triangles + count - 2 > maxTriangles)
    fail("more than " + std::to_string(maxTriangles) + " triangles");
  if (at_.triangles + count - 2 > data_.faces.size())
    throw std::logic_error("OBJ faces read otherwise than counted");
  // A file that names coordinates or normals it lacks is refused at the end; their faces are
  // not kept meanwhile.
  const bool keepUVs = allUVs_ && !data_.uvFaces.empty(), keepNormals = allNormals_ && !data_.normalFaces.empty();
  for (std::size_t k = 1; k + 1 < count; ++k) {
    const Corner &a = polygon[0], &b = polygon[k], &c = polygon[k + 1];
    const std::size_t t = at_.triangles++;
    data_.faces[t] = {a.vertex, b.vertex, c.vertex};
    if (keepUVs)
      data_.uvFaces[t] = {a.uv, b.uv, c.uv};
    if (keepNormals)
      data_.normalFaces[t] = {a.normal, b.normal, c.normal};
    data_.smoothing[t] = at_.group;
  }
}

// Where each of count runs of text starts: at a line's start, no earlier than its even share.
std::vector<std::size_t> runStarts(std::string_view text, std::size_t count) {
  std::vector<std::size_t> starts(count + 1, text.size());
  starts[0] = 0;
  for (std::size_t i = 1; i < count; ++i) {
    const std::size_t from = std::max(hostthreads::rangeStart(i, count, text.size()), starts[i - 1]);
    const std::size_t newline = text.find('\n', from);
    starts[i] = newline == std::string_view::npos ? text.size() : newline + 1;
  }
  return starts;
}

void checkFarthest(const std::string &origin, const FarthestIndex &farthest, std::size_t size, const char *what) {
  if (static_cast<unsigned long long>(farthest.index) > size)
    failAt(origin, farthest.line, std::string("a face names ") + what + " " + std::to_string(farthest.index) + " of " +
                                      std::to_string(size));
}

} // namespace

MeshData parseObj(std::string_view text, const std::string &origin, std::size_t runs) {
  runs = std::max<std::size_t>(runs, 1);
  const std::vector<std::size_t> starts = runStarts(text, runs);
  auto runText = [&](std::size_t run) { return text.substr(starts[run], starts[run + 1] - starts[run]); };

  // Counted first, so that each run knows where it starts and writes its elements in place.
  std::vector<Census> counts(runs);
  const char *readable = text.data() + text.size();
  hostthreads::runTasks(runs, [&](std::size_t run) { counts[run] = census(runText(run), readable); });
  std::vector<Start> runStart(runs);
  for (std::size_t run = 1; run < runs; ++run) {
    const Start &before = runStart[run - 1];
    const Census &counted = counts[run - 1];
    Start &start = runStart[run];
    start.line = before.line + counted.lines;
    for (int array = 0; array < arrayCount; ++array)
      start.elements[array] = before.elements[array] + counted.elements[array];
    start.triangles = before.triangles + counted.triangles;
    // A statement that names no group fails where it is read.
    start.group = before.group;
    if (counted.grouped && !smoothingGroup(counted.lastGroup, start.group))
      start.group = 0;
  }
  const Start &last = runStart[runs - 1];
  // No more than a file may have; the run that reaches the limit refuses the face beyond it.
  const std::size_t triangles = std::min(last.triangles + counts[runs - 1].triangles, maxTriangles);
  MeshData data;
  data.vertices.resize(last.elements[vertexArray] + counts[runs - 1].elements[vertexArray]);
  data.uvs.resize(last.elements[uvArray] + counts[runs - 1].elements[uvArray]);
  data.normals.resize(last.elements[normalArray] + counts[runs - 1].elements[normalArray]);
  data.faces.resize(triangles);
  data.smoothing.resize(triangles);
  if (!data.uvs.empty())
    data.uvFaces.resize(triangles);
  if (!data.normals.empty())
    data.normalFaces.resize(triangles);

  // The first run that fails has the error of reading the lines one by one: the runs before it
  // read as counted, so it starts where a single reader would be.
  std::vector<ObjReader> readers;
  readers.reserve(runs);
  for (std::size_t run = 0; run < runs; ++run)
    readers.emplace_back(origin, runStart[run], data);
  hostthreads::runTasks(runs, [&](std::size_t run) {
    ObjReader &reader = readers[run];
    reader.read(runText(run), readable);
    const Start &end = reader.end();
    const Start &next = run + 1 < runs ? runStart[run + 1] : Start{};
    if (run + 1 < runs && (end.elements[vertexArray] != next.elements[vertexArray] ||
                           end.elements[uvArray] != next.elements[uvArray] ||
                           end.elements[normalArray] != next.elements[normalArray] || end.triangles != next.triangles))
      throw std::logic_error("OBJ lines read otherwise than counted");
  });

  bool allUVs = true, allNormals = true;
  FarthestIndex farthest[arrayCount];
  for (const ObjReader &reader : readers) {
    allUVs = allUVs && reader.allUVs();
    allNormals = allNormals && reader.allNormals();
    for (int array = 0; array < arrayCount; ++array)
      if (reader.farthest(array).index > farthest[array].index)
        farthest[array] = reader.farthest(array);
  }
  checkFarthest(origin, farthest[vertexArray], data.vertices.size(), "vertex");
  checkFarthest(origin, farthest[uvArray], data.uvs.size(), "texture coordinate");
  checkFarthest(origin, farthest[normalArray], data.normals.size(), "normal");
  if (data.faces.empty())
    throw InputError(origin + ": the file has no faces");
  if (!allUVs) {
    data.uvs = {};
    data.uvFaces = {};
  }
  if (!allNormals) {
    data.normals = {};
    data.normalFaces = {};
  }
  return data;
}

MeshData parseObj(std::string_view text, const std::string &origin) {
  const std::size_t threads = hostthreads::rangeCount(text.size(), minBytesPerThread);
  return parseObj(text, origin, threads > 1 ? threads * runsPerThread : 1);
}
