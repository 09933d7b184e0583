// The two options of the current renderer that the physical camera follows, read through the
// renderer's published interface "Kelo".
#pragma once

namespace lensik {

struct RendererOptions {
  bool legacyModels = false;
  bool photometricUnits = true;
};

// The current renderer's options; legacy models off and photometric units on when the host has
// no current renderer or it publishes no such interface.
RendererOptions currentRendererOptions();

}  // namespace lensik
