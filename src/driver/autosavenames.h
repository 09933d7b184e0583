// What the renderer hands the driver so that each frame takes the cache auto-save file names as
// the settings hold them now: a user may change them between the frames of an animation.
#pragma once

namespace KUtils {
class KeloSequenceParams;
}  // namespace KUtils

class AutoSaveNames {
public:
  // Stores the irradiance map's, caustics', photon map's and light cache's auto-save file names
  // into params as the settings blocks hold them at time 0. The texts stay the blocks'.
  virtual void readAutoSaveNames(KUtils::KeloSequenceParams& params) = 0;

protected:
  ~AutoSaveNames() = default;
};
