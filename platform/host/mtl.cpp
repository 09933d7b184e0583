#include "host/mtl.h"

float Texmap::EvalMono(ShadeContext &sc) {
  AColor c = EvalColor(sc);
  return (c.r + c.g + c.b) / 3.0f;
}
