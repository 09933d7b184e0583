// The pixel's colour before any clamping: the fragment's colour, with what the background adds
// through the surfaces when add_background is on, times the multiplier, colour-mapped only when
// color_mapping is on. The bake element KeloCompleteMap is the same with the background always
// added: its block has no add_background, which then reads as on.
#pragma once

#include "elements/kelocolorelement.h"

constexpr ParamID add_background = 22;

template <class Base>
class KeloUnclampedColor final : public KeloColorElement<Base> {
public:
  using KeloColorElement<Base>::KeloColorElement;

  // Also reads add_background.
  void renderBegin(KUtils::KeloRenderer* renderer) override;
  // value := the fragment's colour as above; black without a fragment.
  void mapValue(void* value, const KUtils::ShadeFragment* fragment, KUtils::ColorMapper* mapper, int mode, double a,
                double b) override;

private:
  int addBackground = 1;
};

extern template class KeloUnclampedColor<KeloRenderElement>;
extern template class KeloUnclampedColor<KeloBakeElement>;
