#include "elements/kelounclampedcolor.h"

#include "sobrane/colormapper.h"
#include "sobrane/shadefragment.h"

#include <cstring>

void KeloUnclampedColor::renderBegin(KUtils::KeloRenderer* renderer) {
  KeloRenderElement::renderBegin(renderer);
  addBackground = intParam(add_background, 1);
}

void KeloUnclampedColor::mapValue(void* value, const KUtils::ShadeFragment* fragment, KUtils::ColorMapper* mapper,
                                  int, double a, double b) {
  KUtils::Color c(0.0f, 0.0f, 0.0f);
  if (fragment) {
    c = fragment->colour;
    if (addBackground) c += fragment->background;
    c = c * multiplier;
    if (mapper && colorMapping) c = mapper->mapColor(c, a, b);
  }
  memcpy(value, &c, sizeof c);
}
