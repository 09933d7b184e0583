// Writes install packages for the tests, the fuzz corpus and the benchmark: header words, entry
// headers and zlib streams, with bytes of our choosing in the fields the reader never looks at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PackageWriter {
 public:
  PackageWriter();

  // An entry whose stored data is content compressed as one zlib stream.
  PackageWriter& add(const std::string& name, const std::string& content, int level = 6);
  // An entry header with the given fields, followed by the stored bytes as they are.
  PackageWriter& addRaw(const std::string& name, uint32_t contentSize, const std::string& stored,
                        uint32_t kind = 0x63270010);
  // The end header; bytes after it are added as they are.
  PackageWriter& end(const std::string& trailing = "");
  // Replaces one of the three header words.
  PackageWriter& setMagic(int word, uint32_t value);

  const std::string& bytes() const { return data; }
  void writeTo(const std::string& path) const;

  // The zlib stream of content.
  static std::string compress(const std::string& content, int level = 6);
  // A copy of program with package appended and its offset written into the first four bytes
  // of the "_BINARYIMAGEOFFSET_" marker; false when the program has no marker.
  static bool appendToProgram(const std::string& program, const std::string& package, const std::string& output);

 private:
  void putWord(uint32_t value);
  std::string data;
};
