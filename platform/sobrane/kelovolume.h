// A medium that rays travel through: the core asks the volume that holds a ray for what survives
// each traced segment.
#pragma once

namespace KUtils {

class KeloContext;

// The slot order is binding.
class KeloVolume {
public:
  // Writes the volume's effect on the context's last segment (origin to hit) into its four results.
  virtual void shade(KeloContext& context) = 0;
  // The medium's absolute index of refraction.
  virtual float getIOR() = 0;
  // The largest component of the medium's fog colour (1: no fog).
  virtual float getMaxFog() = 0;

protected:
  ~KeloVolume() = default;
};

}  // namespace KUtils
