/*
 * Turns a shading fragment into one colour, with the background switch read once at render begin
 * and then used by each mapValue call.
 */
#include "elements/kelounclampedcolor.h"

#include "sobrane/colormapper.h"
#include "sobrane/shadefragment.h"

#include <cstring>

template <class Base>
void KeloUnclampedColor<Base>::renderBegin(KUtils::KeloRenderer* renderer) {
  Base::renderBegin(renderer);
  addBackground = this->intParam(add_background, 1);
}

template <class Base>
void KeloUnclampedColor<Base>::mapValue(void* value, const KUtils::ShadeFragment* fragment,
                                        KUtils::ColorMapper* mapper, int, double a, double b) {
  KUtils::Color c(0.0f, 0.0f, 0.0f);
  if (fragment) {
    c = fragment->colour;
    if (addBackground) c += fragment->background;
    c = c * this->multiplier;
    // Mapping comes last: 0.5 with a background of 0.25 and a multiplier of 2 reaches the mapper
    // as 1.5.
    if (mapper && this->colorMapping) c = mapper->mapColor(c, a, b);
  }
  memcpy(value, &c, sizeof c);
}

// Another Base needs its own line here to link.
template class KeloUnclampedColor<KeloRenderElement>;
template class KeloUnclampedColor<KeloBakeElement>;
