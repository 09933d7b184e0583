// One light that takes part in a render: a switched-on scene light, the driver's GI light, or one
// of the host's default lights when the scene has none. The wrapper holds the light's render
// descriptor for the sequence and the driver's light list owns the wrappers. Every frame, update
// brings the descriptor to the frame and reads the node's photon settings; render threads then
// ask the wrapper for direct light and photons, which only read it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/packedcolor.h"
#include "foundation/quilmarexport.h"
#include "foundation/sincos.h"
#include "host/interval.h"
#include "sobrane/color.h"
#include "sobrane/vector.h"

class INode;
class Kelo;
class LightDesc;
class LightObject;
class LightSamplerInterface;
class ObjLightDesc;
struct DefaultLight;

namespace KUtils {
class BRDFSampler;
class BSDFSampler;
class KeloContext;
class KeloCore;
}  // namespace KUtils

// A spherical triangle on the unit sphere prepared for sampling directions uniformly by solid
// angle (Arvo's method).
class SphericalTriangle {
public:
  // Prepares the triangle of unit corners a, b, c; false, leaving it unprepared, when an edge
  // plane is degenerate (its normal shorter than 1e-6).
  bool prepare(const KUtils::Vector& a, const KUtils::Vector& b, const KUtils::Vector& c);
  // The solid angle; 0 when unprepared.
  float getArea() const { return area; }
  // The unit direction for the uniform values u and v in [0, 1).
  KUtils::Vector sampleDir(float u, float v) const { return sampleDirAt(u * area, v); }
  // The same with u given as the solid angle it selects, u times the area: a caller that picks
  // one of several triangles by its share of their sum passes its value times that sum directly.
  KUtils::Vector sampleDirAt(float areaPart, float v) const;

private:
  KUtils::Vector corner[3];
  KUtils::Vector thirdAcrossFirst;  // the third corner without its part along the first, unit
  float thirdAcrossSecond = 0.0f;   // its cosine to the second corner
  float cosC = 0.0f;       // the cosine of the side between the first two corners
  float alpha = 0.0f;      // the angle at the first corner
  float sinAlpha = 0.0f, cosAlpha = 1.0f;
  float area = 0.0f;
};

inline KUtils::Vector SphericalTriangle::sampleDirAt(float areaPart, float v) const {
  const KUtils::Vector& a = corner[0];
  const KUtils::Vector& b = corner[1];
  float s, t;
  sinCos(areaPart - alpha, s, t);
  const float uu = t - cosAlpha, vv = s + sinAlpha * cosC;
  const float q = std::clamp(((vv * t - uu * s) * cosAlpha - vv) / ((vv * s + uu * t) * sinAlpha), -1.0f, 1.0f);
  const float across = std::sqrt(std::max(0.0f, 1.0f - q * q));
  const KUtils::Vector cPrime = a * q + thirdAcrossFirst * across;
  // The cosine of cPrime to b from the corners' cosines, so that it need not wait for cPrime.
  const float cb = q * cosC + across * thirdAcrossSecond;
  const float z = 1.0f - v * (1.0f - cb);
  // The part of cPrime across b is sqrt(1 - cb²) long and d's is sqrt(1 - z²); with 1 - z =
  // v (1 - cb) their ratio is sqrt(v (1 + z) / (1 + cb)), free of cancellation.
  const float scale = cb > -1.0f ? std::sqrt(std::max(0.0f, v * (1.0f + z) / (1.0f + cb))) : 0.0f;
  const KUtils::Vector d = b * z + (cPrime - b * cb) * scale;
  // d is unit up to rounding, so one Newton step of the inverse square root from 1 makes it unit.
  return d * (1.5f - 0.5f * d.lengthSqr());
}

// A light's photon settings of one kind (caustic or diffuse).
struct PhotonSettings {
  int generate = 0;
  int subdivs = 0;
  float multiplier = 0.0f;
};

class KRenderLightObj {
public:
  KRenderLightObj() = default;
  virtual ~KRenderLightObj() = default;
  KRenderLightObj(const KRenderLightObj&) = delete;
  KRenderLightObj& operator=(const KRenderLightObj&) = delete;

  // The light's direct light at the context's hit (a RayContext) through bsdf, also into out:
  // black for the GI light, a light without descriptor or one that is off. record, the core's
  // light-sample record, goes to a light that samples itself; isLast tells the BSDF that this
  // light's samples are the last of the sum.
  virtual KUtils::Color directLight(KUtils::Color& out, KUtils::KeloContext& context, KUtils::BSDFSampler* bsdf,
                                    void* record, bool isLast);
  // Sets the context's ray and photon power for one photon of weight; returns the red power. 0
  // for a light without descriptor or one that is off; a light type that emits no photons gets
  // a zero ray.
  virtual float emitPhoton(KUtils::KeloContext& context, float weight);

  // Wraps the light of node: 1 on success. Refuses (0) a node without a light object, the host's
  // skylight (with a warning) and a light whose descriptor cannot be made (the exception is
  // reported). The descriptor becomes the node's render data; a light that samples itself is
  // given the driver's core and renderID, which the node also takes as its render ID.
  int init(INode* lightNode, Kelo* renderDriver, int renderID);
  // Wraps a new descriptor of a host default light; 1.
  int initDefault(const DefaultLight& light, Kelo* renderDriver);
  // Wraps the driver's GI light descriptor, which stays the driver's; 1.
  int initGI(ObjLightDesc* desc, Kelo* renderDriver);
  // Gives back the descriptor: a scene light's is taken from its node's render data and deleted,
  // a default light's deleted, the GI light's left to the driver.
  void freeData();
  // Brings the light to time t: its state, the descriptor's update for the frame, the affect
  // masks, the node's photon settings (Kelo_Caustics_* and Kelo_Diffuse_*, defaults when absent;
  // all off for lights without a node or that are off) and, when photons are generated, the
  // emission data.
  void update(TimeValue t);
  // Forwards to a light that samples itself; 0 for the others.
  int compileGeometry(KUtils::KeloCore* core);

  // The descriptor the light is evaluated through; null for a scene light whose object made none.
  ObjLightDesc* getDescriptor() const { return descriptor; }
  // The light's node; null for the GI and default lights.
  INode* getNode() const { return node; }
  bool isGILight() const { return giLight; }
  bool isDefaultLight() const { return defaultLight; }
  // The light's own sampling, null for the host's lights.
  LightSamplerInterface* getNativeSampler() const { return nativeSampler; }
  const PhotonSettings& getCaustics() const { return caustics; }
  const PhotonSettings& getDiffuse() const { return diffuse; }
  // Solid angle (or beam area) of the emitted photons over 2 pi, from the last update.
  float getEmissionMeasure() const { return emissionMeasure; }
  KUtils::Color getEmissionColor() const { return emissionColor; }
  // Bit 1 affects diffuse, bit 2 specular.
  int getAffectMask() const { return affectMask; }
  // -1, or -3 when GI rays are not to see the light's specular part.
  int getGIAffectMask() const { return giAffectMask; }

private:
  SphericalTriangle firstTriangle;
  SphericalTriangle secondTriangle;
  float spotCos[2] = {};     // cos(falloff / 2), cos(hotspot / 2) of a circular spot
  float rectHalf[2] = {};    // half width and height of a rectangular beam
  int affectMask = 3;
  int giAffectMask = -1;
  Kelo* driver = nullptr;
  INode* node = nullptr;
  LightObject* lightObject = nullptr;
  LightDesc* renderDescriptor = nullptr;  // what freeData gives back
  ObjLightDesc* descriptor = nullptr;
  Interval validity{static_cast<TimeValue>(0x80000000), static_cast<TimeValue>(0x80000000)};
  bool defaultLight = false;
  LightSamplerInterface* nativeSampler = nullptr;
  bool giLight = false;
  PhotonSettings caustics;
  PhotonSettings diffuse;
  KUtils::Color emissionColor{0.0f, 0.0f, 0.0f};
  float emissionMeasure = 0.0f;
  KUtils::Vector lightFrame[4];  // the light's X, Y and Z axes and its position, world space

  void readPhotonSettings();
  void prepareEmission();
};

// The side of a BSDF that takes light samples: the front, else the back; null for none.
QUILMAR_EXPORT KUtils::BRDFSampler* sampledSide(KUtils::BSDFSampler* bsdf);

