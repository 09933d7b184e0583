/*
 * Turns header type names into types and body data into fixed 8-byte slots. readPlyProperty reads
 * a plain value or a list's count and items through readPlyValue, which hides the three formats;
 * the plyValueAs functions then interpret the slot by its type. A slot does not record its type,
 * so the caller must pass the one it was read with.
 */
#include "cordane/plyproperty.h"

#include "cordane/plyinput.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>
#include <strings.h>

namespace {

struct TypeName {
  const char* name;
  PlyValueType type;
};

constexpr TypeName typeNames[] = {
    {"char", plyChar},   {"int8", plyChar},    {"uchar", plyUchar}, {"uint8", plyUchar},
    {"short", plyShort}, {"int16", plyShort},  {"ushort", plyUshort}, {"uint16", plyUshort},
    {"int", plyInt},     {"int32", plyInt},    {"uint", plyUint},   {"uint32", plyUint},
    {"float", plyFloat}, {"float32", plyFloat}, {"double", plyDouble}, {"float64", plyDouble},
};

// Copies the bytes, since a cast pointer into the byte array would break alignment and aliasing
// rules.
template <class T>
T slotAs(const PlyValue& value) {
  T result;
  std::memcpy(&result, value.bytes, sizeof result);
  return result;
}

template <class T>
PlyValue slotOf(T stored) {
  PlyValue value;
  std::memcpy(value.bytes, &stored, sizeof stored);
  return value;
}

// Converting a double outside the int range is undefined, so it is clamped first: 3e9 gives
// 2147483647. NaN would pass through the clamp and needs its own test.
int truncated(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int>(std::clamp(value, double(INT_MIN), double(INT_MAX)));
}

}  // namespace

PlyValueType plyValueType(const std::string& name) {
  for (const TypeName& entry : typeNames)
    if (strcasecmp(entry.name, name.c_str()) == 0) return entry.type;
  return plyUnknownType;
}

int plyValueSize(PlyValueType type) {
  switch (type) {
    case plyChar:
    case plyUchar:
      return 1;
    case plyShort:
    case plyUshort:
      return 2;
    case plyInt:
    case plyUint:
    case plyFloat:
      return 4;
    case plyDouble:
      return 8;
    default:
      return 0;
  }
}

int plyValueAsInt(const PlyValue& value, PlyValueType type) {
  switch (type) {
    case plyChar:
      return slotAs<int8_t>(value);
    case plyUchar:
      return slotAs<uint8_t>(value);
    case plyShort:
      return slotAs<int16_t>(value);
    case plyUshort:
      return slotAs<uint16_t>(value);
    case plyInt:
    // A uint above INT_MAX comes out negative: 4294967295 gives -1.
    case plyUint:
      return slotAs<int32_t>(value);
    case plyFloat:
      return truncated(slotAs<float>(value));
    case plyDouble:
      return truncated(slotAs<double>(value));
    default:
      return 0;
  }
}

float plyValueAsFloat(const PlyValue& value) { return slotAs<float>(value); }

PlyValue readPlyValue(PlyInput& in, PlyFormat format, PlyValueType type) {
  if (format == plyAscii) {
    switch (type) {
      case plyChar:
      case plyUchar:
        // The cast keeps the low byte, so one case serves both types: -1 is stored as 255, which
        // slotAs<int8_t> reads back as -1.
        return slotOf(static_cast<uint8_t>(in.readPlyInt()));
      case plyShort:
      case plyUshort:
        return slotOf(static_cast<uint16_t>(in.readPlyInt()));
      case plyInt:
      case plyUint:
        return slotOf(static_cast<uint32_t>(in.readPlyInt()));
      case plyFloat:
        return slotOf(in.readPlyFloat());
      case plyDouble:
        return slotOf(static_cast<double>(in.readPlyFloat()));
      default:
        return PlyValue{};
    }
  }
  PlyValue value;
  const int size = plyValueSize(type);
  in.bytes(value.bytes, size);
  // Only the value's own bytes are turned, so 00 00 00 05 becomes 05 00 00 00, which is 5 on a
  // little-endian host.
  if (format == plyBinaryBigEndian) std::reverse(value.bytes, value.bytes + size);
  return value;
}

void readPlyProperty(PlyInput& in, PlyFormat format, PlyProperty& property) {
  if (!property.isList) {
    property.value = readPlyValue(in, format, property.type);
    return;
  }
  property.value = readPlyValue(in, format, property.countType);
  // At least 1, so that an unknown type cannot cause a division by zero.
  const int64_t valueBytes = format == plyAscii ? 1 : std::max(plyValueSize(property.type), 1);
  // A count of 1000 binary ints with 40 bytes left is cut to 10, and a negative count to 0, before
  // any memory is reserved.
  const int count = static_cast<int>(
      std::clamp<int64_t>(plyValueAsInt(property.value, property.countType), 0, in.left() / valueBytes));
  // The list never shrinks, so its memory serves the following items; listCount, not size(), tells
  // how many entries are current.
  if (property.list.size() < size_t(count)) property.list.resize(size_t(count));
  property.listCount = count;
  for (int k = 0; k < count; ++k) {
    const int64_t at = in.position();
    property.list[k] = readPlyValue(in, format, property.type);
    if (in.position() == at) {
      std::fill(property.list.begin() + k, property.list.begin() + count, PlyValue{});
      return;
    }
  }
}

int64_t plyItemMinimumBytes(const PlyProperty* properties, int count, PlyFormat format) {
  int64_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    // A list may be empty, so only its count is certain to be there.
    const PlyValueType first = properties[i].isList ? properties[i].countType : properties[i].type;
    bytes += format == plyAscii ? 1 : std::max(plyValueSize(first), 1);
  }
  return std::max<int64_t>(bytes, 1);
}
