// Irradiance maps: sparse sets of traced samples that the core interpolates in place of tracing at
// every hit. Materials own the maps' settings through IrradianceMapOwner and compute missing
// samples through IrradianceSampleCallback.
#pragma once

#include <cstdint>
#include <cstring>

#include "sobrane/color.h"

namespace KUtils {

class KeloContext;

// One sample of an irradiance map as its file stores it, read and written by byte offset. The
// packed colours (shared-exponent words, see packColor) lie at offsets 28, 48, 52 and 56; the float
// at 76 is the sample's distance term.
struct IrradianceSample {
  static constexpr int colourOffsets[4] = {28, 48, 52, 56};
  static constexpr int distanceOffset = 76;
  unsigned char bytes[84] = {};

  uint32_t getWord(int offset) const {
    uint32_t word;
    std::memcpy(&word, bytes + offset, sizeof word);
    return word;
  }
  void setWord(int offset, uint32_t word) { std::memcpy(bytes + offset, &word, sizeof word); }
  void setFloat(int offset, float value) { std::memcpy(bytes + offset, &value, sizeof value); }
};

// The 22-word settings record of a map, filled by its owner by word index.
struct IrradianceMapParams {
  uint32_t words[22] = {};

  void setInt(int index, int value) { std::memcpy(words + index, &value, sizeof value); }
  void setFloat(int index, float value) { std::memcpy(words + index, &value, sizeof value); }
};

// Computes a sample that a map lacks. The slot order is binding.
class IrradianceSampleCallback {
public:
  // One traced value at the context's hit into out; when record is not null it is stored there
  // too. The third argument is the map's own and may be ignored.
  virtual void computeSample(Color* out, KeloContext& context, void* mapData, IrradianceSample* record) = 0;
  virtual float reserved() = 0;

protected:
  ~IrradianceSampleCallback() = default;
};

// The slot order is binding.
class IrradianceMap {
public:
  // Settings for a render on threads threads; clear empties the map first.
  virtual void setParameters(int threads, const IrradianceMapParams& params, int clear) = 0;
  // Builds the lookup structure over the samples so far; flags 0x7fff builds all of it.
  virtual int build(int flags) = 0;
  // The interpolated value at the context's hit for a lobe of that glossiness and filter;
  // samples that the neighbourhood lacks are computed through callback.
  virtual Color lookup(KeloContext& context, IrradianceSampleCallback* callback, float glossiness,
                       const Color& filter, int flags) = 0;

protected:
  ~IrradianceMap() = default;
};

}  // namespace KUtils
