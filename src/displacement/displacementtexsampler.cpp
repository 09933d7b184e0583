/*
 * Turns a texture position into one height sample by giving the map a shading context built on the
 * stack.
 */
#include "displacement/displacementtexsampler.h"

#include <algorithm>
#include <cmath>

#include "host/mtl.h"
#include "host/noise.h"
#include "lights/texmapshadecontext.h"

float DisplacementTexSampler::evaluate(float u, float v) {
  if (!texmap) return std::clamp(noise3(Point3(100.0f * u, 100.0f * v, 0.0f)), 0.0f, 1.0f);
  TexmapShadeContext context;
  context.filterMaps = filterMap;
  // Subtracting the floor wraps negatives too: u = -0.25 becomes 0.75.
  context.uvw = Point3(u - std::floor(u), v - std::floor(v), 0.0f);
  context.duvw = Point3(filterBlur, filterBlur, filterBlur);
  context.normal = Point3(0.0f, 0.0f, 1.0f);
  context.view = Point3(0.0f, 0.0f, -1.0f);
  return texmap->EvalMono(context);
}
