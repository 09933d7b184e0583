// KeloMtlVolume: the inside of a main material's object as the core's medium. It attenuates each
// segment by the refraction fog and, for translucent materials, scatters a refraction ray once
// inside the object and traces on from there. It reads only its material's cache.
#pragma once

#include "sobrane/kelovolume.h"

class KeloMtl;

class KeloMtlVolume final : public KUtils::KeloVolume {
public:
  explicit KeloMtlVolume(const KeloMtl &mtl) : mtl_(mtl) {}

  void shade(KUtils::KeloContext &context) override;
  float getIOR() override;
  float getMaxFog() override;

private:
  const KeloMtl &mtl_;
};
