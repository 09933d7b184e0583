// KeloMtlVolume: the inside of a main material's object as the core's medium. It attenuates each
// segment by the refraction fog and, for translucent materials, scatters a refraction ray once
// inside the object and traces on from there. It reads only its material's cache.
#pragma once

#include "sobrane/kelovolume.h"
#include "sobrane/vector.h"

class KeloMtl;

class KeloMtlVolume final : public KUtils::KeloVolume {
public:
  explicit KeloMtlVolume(const KeloMtl &mtl) : mtl_(mtl) {}

  void shade(KUtils::KeloContext &context) override;
  float getIOR() override;
  float getMaxFog() override;

  // The free path for a draw u through a fog whose largest component is b: 0 in a black fog.
  static float scatterDistance(float u, float b);
  // The new unit direction of an event about the unit direction n: forward (along n) when u1 is
  // above the forward/backward split f, and always when f is 0; its cosine to the axis is drawn
  // with the gain g, and u2 chooses the turn about it.
  static KUtils::Vector scatterDirection(const KUtils::Vector &n, float u1, float u2, float g, float f);

private:
  const KeloMtl &mtl_;
};
