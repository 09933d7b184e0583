// The plain colour elements: the base's channel under the row's identifier, which the core and
// the materials feed through the sample's channel sink; those whose row names an IllumParams term
// also take that term from the host's materials in PostIllum.
#pragma once

#include "elements/kelotableelement.h"

class KeloColorElement : public KeloTableElement {
public:
  using KeloTableElement::KeloTableElement;

  // Reflection and self-illumination only from a material with a shader; the diffuse filter
  // only outside shadow mode, as the shader's diffuse map channel.
  void PostIllum(ShadeContext& sc, IllumParams& ip) override;
};
