// Channel values live in byte buffers of the core, so elements read and write them by copy.
#pragma once

#include "sobrane/color.h"

#include <cstring>

template <class T>
T loadValue(const void* value) {
  T v;
  memcpy(&v, value, sizeof v);
  return v;
}

template <class T>
void storeValue(void* value, const T& v) {
  memcpy(value, &v, sizeof v);
}

// The mean of a sample's weight, which scales values that have one component per channel slot.
inline float meanWeight(const KUtils::Color& c) { return (c.r + c.g + c.b) / 3.0f; }
