// The plain colour elements: the base's channel under the row's identifier, which the core and
// the materials feed through the sample's channel sink; those whose row names an IllumParams term
// also take that term from the host's materials in PostIllum. The bake elements are colour
// elements too, their twins taking the term of the render element they mirror.
#pragma once

#include "elements/kelotableelement.h"

template <class Base>
class KeloColorElement : public KeloTableElement<Base> {
public:
  using KeloTableElement<Base>::KeloTableElement;

  // Reflection and self-illumination only from a material with a shader; the diffuse filter
  // only outside shadow mode, as the shader's diffuse map channel.
  void PostIllum(ShadeContext& sc, IllumParams& ip) override;
};

extern template class KeloColorElement<KeloRenderElement>;
extern template class KeloColorElement<KeloBakeElement>;
