// How a material's surface at a hit meets the core: the BSDF of the hit, and the BRDF of each side
// that lights evaluate and that shades the hit.
#pragma once

#include "sobrane/color.h"
#include "sobrane/vector.h"

namespace KUtils {

class KeloContext;

// One side of a surface. The slot order is binding.
class BRDFSampler {
public:
  // The diffuse colour times weight; weight is cleared.
  virtual Color getDiffuseColor(Color& weight) = 0;
  virtual Vector getNormal() = 0;
  // An estimate of what a light of colour weight adds; weight is cleared.
  virtual Color getLightingColor(Color& weight) = 0;
  // One light sample from unit direction toward, with its shadowed and unshadowed colours (both
  // cleared) and the density with which it was drawn; parts: 1 diffuse, 2 specular.
  virtual Color eval(KeloContext& context, const Vector& toward, Color& light, Color& unshadowedLight,
                     float lightDensity, int parts) = 0;
  virtual void scaleLight(float factor) = 0;
  // Called after each light's samples; writeChannels asks to write the light to render channels.
  virtual void flushLight(int writeChannels) = 0;
  virtual int useIrradianceMap() = 0;
  // Writes the hit's result colours into the context.
  virtual void shade(KeloContext& context, int withDiffuse) = 0;
  virtual int reserved1(int a, int b) = 0;
  // What a shadow ray sees through the side.
  virtual Color getTransparency(const KeloContext& context) = 0;
  virtual Color filterColor(int kind, Color colour) = 0;
  virtual Color getOpacity(const KeloContext& context, int kind) = 0;
  virtual int reserved2(int a, int b, int c) = 0;
  virtual float reserved3(int a, int b, int c, int d) = 0;
  virtual void* reserved4() = 0;

protected:
  ~BRDFSampler() = default;
};

// The surface at one hit, with up to two sides. The slot order is binding.
class BSDFSampler {
public:
  // Side 0 is the front, 1 the back; null when the surface has no such side.
  virtual BRDFSampler* getBRDF(int side) = 0;
  // Shades the hit through every side that exists: each side's shade writes the context's result.
  virtual void traceBSDFForward(KeloContext& context, int withDiffuse);

  // What a shadow ray sees: the transparency of the first side that exists; white without one.
  Color getBSDFTransparency(const KeloContext& context);

protected:
  ~BSDFSampler() = default;
};

}  // namespace KUtils
