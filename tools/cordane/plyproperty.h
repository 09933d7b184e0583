// The elements and properties of a PLY header, and the reading of one property's values from the
// body in any of the three formats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PlyInput;

enum PlyFormat : int {
  plyAscii = 0,
  plyBinaryBigEndian = 1,
  plyBinaryLittleEndian = 2,
};

enum PlyValueType : int {
  plyUnknownType = 0,
  plyChar = 1,
  plyUchar = 2,
  plyShort = 3,
  plyUshort = 4,
  plyInt = 5,
  plyUint = 6,
  plyFloat = 7,
  plyDouble = 8,
};

// One value in its type's width, in the first bytes of the slot (host byte order), the rest zero.
struct PlyValue {
  unsigned char bytes[8] = {};
};

struct PlyProperty {
  std::string name;
  PlyValueType type = plyUnknownType;
  bool isList = false;
  PlyValueType countType = plyUnknownType;
  // The last value read; for a list, its count.
  PlyValue value;
  // A list's values: the first listCount entries are the last list read.
  std::vector<PlyValue> list;
  int listCount = 0;
};

struct PlyElement {
  std::string name;
  int64_t count = 0;
  // The element's properties in the property table: firstProperty up to (not including) endProperty.
  int firstProperty = 0;
  int endProperty = 0;
};

// The type of a header type name ("uchar", "uint8", ...), without regard to case; 0 when unknown.
PlyValueType plyValueType(const std::string& name);
// Bytes of one binary value; 0 for an unknown type.
int plyValueSize(PlyValueType type);
// Chars and shorts sign-extended, uchars and ushorts zero-extended, ints and uints as stored,
// floats and doubles truncated toward zero and held to the int range (NaN gives 0); 0 for type 0.
int plyValueAsInt(const PlyValue& value, PlyValueType type);
float plyValueAsFloat(const PlyValue& value);

// Reads one value of the type: ASCII integers stored at their type's width, ASCII doubles read as
// floats; binary values raw, byte-reversed for big-endian data, bytes past the end as 0. An
// unknown type reads nothing and gives 0.
PlyValue readPlyValue(PlyInput& in, PlyFormat format, PlyValueType type);
// Reads one property of one element item. A list's count is held to the values that the rest of
// the file can hold, and once a value reads no byte (the end of the file, or ASCII text that is
// no number) the rest of the list is 0 without reading.
void readPlyProperty(PlyInput& in, PlyFormat format, PlyProperty& property);
// The fewest bytes one item of these properties takes in the file, at least 1: every value (a
// list's count) takes its binary size, or one character in ASCII; an unknown type one byte.
int64_t plyItemMinimumBytes(const PlyProperty* properties, int count, PlyFormat format);
