/*
 * Converts samples to and from their byte record through 32-bit words that are put together byte
 * by byte, so the result doesn't depend on the machine's byte order. Encoding and decoding use the
 * same offsets and must change together.
 */
#include "samplescope/irradiancemap/samplerecord.h"

#include <cstring>

float SampleRecord::getFloat(const unsigned char* at) {
  const uint32_t word = getWord(at);
  float value;
  // Copies the bits instead of converting the number, so that 1.0f comes from the word 0x3f800000.
  std::memcpy(&value, &word, sizeof value);
  return value;
}

void SampleRecord::putFloat(unsigned char* at, float value) {
  uint32_t word;
  std::memcpy(&word, &value, sizeof word);
  putWord(at, word);
}

KUtils::DirectionCode SampleRecord::getDirectionCode(const unsigned char* at) {
  const uint32_t word = getWord(at);
  return KUtils::DirectionCode{static_cast<uint16_t>(word), static_cast<uint16_t>(word >> 16)};
}

namespace {

// The inverse of getDirectionCode(): v = 0x1234 and u = 0xabcd give 0xabcd1234, stored as the
// bytes 34 12 cd ab.
uint32_t directionWord(const KUtils::DirectionCode& code) { return uint32_t(code.v) | uint32_t(code.u) << 16; }

}  // namespace

void SampleRecord::encode(const KUtils::IrradianceSample& s, unsigned char* out) {
  const float floats[7] = {s.position.x, s.position.y, s.position.z, s.normal.x, s.normal.y, s.normal.z, s.size};
  // Seven floats fill bytes 0 to 27, which is why color starts at 28.
  for (int i = 0; i < 7; i++) putFloat(out + 4 * i, floats[i]);
  putWord(out + 28, s.color);
  putWord(out + 32, s.color2);
  putWord(out + 36, directionWord(s.normalCode));
  putWord(out + 40, directionWord(s.directionCode));
  // The unsigned cast keeps the bit pattern, so -1 travels as 0xffffffff and decode() turns it
  // back into -1.
  putWord(out + 44, static_cast<uint32_t>(s.group));
  for (int i = 0; i < 6; i++) putWord(out + 48 + 4 * i, s.extraColors[i]);
  putWord(out + 72, static_cast<uint32_t>(s.level));
  putFloat(out + 76, s.distance);
  putFloat(out + 80, s.stamp);
}

KUtils::IrradianceSample SampleRecord::decode(const unsigned char* in) {
  KUtils::IrradianceSample s;
  s.position = KUtils::Vector(getFloat(in), getFloat(in + 4), getFloat(in + 8));
  s.normal = KUtils::Vector(getFloat(in + 12), getFloat(in + 16), getFloat(in + 20));
  s.size = getFloat(in + 24);
  s.color = getWord(in + 28);
  s.color2 = getWord(in + 32);
  s.normalCode = getDirectionCode(in + 36);
  s.directionCode = getDirectionCode(in + 40);
  s.group = static_cast<int32_t>(getWord(in + 44));
  for (int i = 0; i < 6; i++) s.extraColors[i] = getWord(in + 48 + 4 * i);
  s.level = static_cast<int32_t>(getWord(in + 72));
  s.distance = getFloat(in + 76);
  s.stamp = getFloat(in + 80);
  return s;
}
