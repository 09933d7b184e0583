/*
 * Builds installer packages in memory for the tests: a header, entries with a zlib stream each,
 * and an end record. The constructor writes the header, so calls to add or addRaw follow directly,
 * then end, then writeTo or appendToProgram. The order is not checked, and setMagic and addRaw
 * also allow packages that break the format.
 */
#include "packagewriter.h"

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

// Three words and 52 bytes of filler make a header of 64 bytes.
PackageWriter::PackageWriter() {
  putWord(0x63276327);
  putWord(0x75092612);
  putWord(0x78011813);
  data.append(52, '\xA5');
}

// Lowest byte first on any host: 0x63276327 becomes 27 63 27 63.
void PackageWriter::putWord(uint32_t value) {
  for (int i = 0; i < 4; ++i) data += static_cast<char>((value >> (8 * i)) & 0xff);
}

PackageWriter& PackageWriter::add(const std::string& name, const std::string& content, int level) {
  return addRaw(name, static_cast<uint32_t>(content.size()), compress(content, level));
}

// The fixed part is 12 + 320 + 276 = 608 bytes, the same as the end record's 4 + 604. contentSize
// is written as given, so it may disagree with the data; a name of 276 characters or more has no
// closing zero.
PackageWriter& PackageWriter::addRaw(const std::string& name, uint32_t contentSize, const std::string& stored,
                                     uint32_t kind) {
  putWord(kind);
  putWord(contentSize);
  putWord(static_cast<uint32_t>(stored.size()));
  data.append(320, '\x5A');
  std::string field = name.substr(0, 276);
  field.resize(276, '\0');
  data += field;
  data += stored;
  return *this;
}

PackageWriter& PackageWriter::end(const std::string& trailing) {
  putWord(0x63270003);
  data.append(604, '\x3C');
  data += trailing;
  return *this;
}

PackageWriter& PackageWriter::setMagic(int word, uint32_t value) {
  for (int i = 0; i < 4; ++i) data[static_cast<size_t>(4 * word + i)] = static_cast<char>((value >> (8 * i)) & 0xff);
  return *this;
}

void PackageWriter::writeTo(const std::string& path) const { std::ofstream(path, std::ios::binary) << data; }

std::string PackageWriter::compress(const std::string& content, int level) {
  uLongf length = compressBound(static_cast<uLong>(content.size()));
  std::string stored(length, '\0');
  if (compress2(reinterpret_cast<Bytef*>(stored.data()), &length, reinterpret_cast<const Bytef*>(content.data()),
                static_cast<uLong>(content.size()), level) != Z_OK)
    throw std::runtime_error("zlib cannot compress the entry");
  stored.resize(length);
  return stored;
}

// The package starts where the program ended, so the offset is the program's old size. It
// overwrites the first four bytes of the 20-byte marker and leaves the length unchanged; a program
// without the marker gives false and no output.
bool PackageWriter::appendToProgram(const std::string& program, const std::string& package, const std::string& output) {
  std::ifstream in(program, std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(in)), {});
  const std::string marker("_BINARYIMAGEOFFSET_\0", 20);
  size_t at = image.find(marker);
  if (at == std::string::npos) return false;
  const uint32_t offset = static_cast<uint32_t>(image.size());
  for (int i = 0; i < 4; ++i) image[at + static_cast<size_t>(i)] = static_cast<char>((offset >> (8 * i)) & 0xff);
  std::ofstream(output, std::ios::binary) << image << package;
  return true;
}
