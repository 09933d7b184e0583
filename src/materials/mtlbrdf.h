// The main material's BRDF of one hit. The material fills the inputs from its parameters, maps and
// the ray context and calls setupContext; the core sees the object as the hit's BSDFSampler and,
// through getBRDF, as the BRDFSampler of the side it evaluates, whose set-up (setupBasis) derives
// the reflection and refraction directions, the Fresnel factor, the energy split between diffuse,
// reflection and refraction, translucency and the anisotropic frame. PhongBRDF, BlinnBRDF and
// WardBRDF differ only in their lobe exponent and highlight. An object lives for one hit on one
// render thread and allocates nothing.
#pragma once

#include <climits>

#include "sobrane/bsdfsampler.h"
#include "sobrane/color.h"
#include "sobrane/matrix.h"
#include "sobrane/vector.h"

class GlossyLobeSampler;
class BlinnLobeSampler;
class PhongLobeSampler;
class RayContext;
class Texmap;
class WardLobeSampler;

namespace KUtils {
class IrradianceMap;
class KeloVolume;
}  // namespace KUtils

// Slot order: the 15 of BRDFSampler, then getBRDF and traceBSDFForward of BSDFSampler, then the
// BRDF's own operations below. Tracing and the shading result live in mtlbrdftrace.cpp.
class MtlBRDF : public KUtils::BRDFSampler, public KUtils::BSDFSampler {
public:
  // Glossiness at or above this is a mirror, for reflection, highlight and refraction.
  static constexpr float mirrorGlossiness = 0.99999f;
  // The highlight and refraction threshold of the light-colour estimate.
  static constexpr float lightingGlossiness = 0.999999f;
  // Anisotropy is kept this far inside ±1, where the stretch would divide by zero.
  static constexpr float maxAnisotropy = 0.999f;

  // Inputs, written by the material before setupContext; colours times the hit's opacity.
  KUtils::Color diffuseColor{0.0f, 0.0f, 0.0f};
  KUtils::Color reflectionColor{0.0f, 0.0f, 0.0f};
  KUtils::Color refractionColor{0.0f, 0.0f, 0.0f};
  KUtils::Color translucencyColor{0.0f, 0.0f, 0.0f};
  int traceReflections = 1;
  // The effective filters that setupBasis derives from the colours.
  KUtils::Color diffuseFilter{0.0f, 0.0f, 0.0f};
  KUtils::Color reflectionFilter{0.0f, 0.0f, 0.0f};
  KUtils::Color refractionFilter{0.0f, 0.0f, 0.0f};
  KUtils::Color translucencyFilter{0.0f, 0.0f, 0.0f};
  KUtils::Color opacityTransparency{0.0f, 0.0f, 0.0f};  // 1 - opacity per channel
  int twoSided = 0;
  const int* renderChannels = nullptr;  // the material's render-channel indices
  int renderChannelCount = 0;
  // The material's normals, reversed (facing inverted) for a back-side hit.
  KUtils::Vector normal{0.0f, 0.0f, 1.0f};
  KUtils::Vector geomNormal{0.0f, 0.0f, 1.0f};
  int facing = 0;
  // The working normals of every operation: the context's, never reversed; getBRDF overwrites
  // them from the material's. facingUnflipped is set when the hit is seen from the back.
  KUtils::Vector normalUnflipped{0.0f, 0.0f, 1.0f};
  KUtils::Vector geomNormalUnflipped{0.0f, 0.0f, 1.0f};
  int facingUnflipped = 0;
  unsigned char totalInternalReflection = 0;
  int computeGI = 1;  // 0: the hit takes no indirect diffuse light
  int qmcgiSubdivs = 8;
  float diffuseRoughness = 0.0f;
  float reflectionGlossiness = 1.0f;
  int reflectionSubdivs = 8;
  int fresnel = 0;
  int reflectionOn = 0;
  int reflectionMaxDepth = 5;
  KUtils::Color reflectionExitColor{0.0f, 0.0f, 0.0f};
  float hilightGlossiness = 1.0f;
  int specularOn = 1;
  float fresnelIOR = 1.6f;
  int traceReflectionsOption = 1;  // reflection takes its energy from refraction and diffuse
  int reflectOnBack = 0;
  float refractionGlossiness = 1.0f;
  int refractionSubdivs = 8;
  float refractionIOR = 1.6f;
  int traceRefractions = 1;
  int refractionMaxDepth = 5;
  int traceRefractionsOption = 1;  // refraction takes its energy from diffuse
  int affectAlpha = 0;
  // Read by the material only.
  KUtils::Color fogColor{1.0f, 1.0f, 1.0f};
  float fogBias = 0.0f;
  float translucencyMultiplier = 1.0f;
  float scatterCoefficient = 0.0f;
  float frontBackCoefficient = 1.0f;
  float thickness = 1000.0f;
  int fogOn = 0;
  KUtils::Color refractionExitColor{0.0f, 0.0f, 0.0f};
  int useRefractionExitColor = 0;
  int affectShadows = 0;
  int translucencyType = 0;  // 0 none, 1 hard (wax), 2 soft (water), 3 hybrid
  float anisotropy = 0.0f;   // -1 to 1
  float anisotropyRotation = 0.0f;  // degrees
  int anisotropyDerivation = 0;     // 0 an object axis, 1 a map channel
  int anisotropyAxis = 2;           // 0 x, 1 y, 2 z
  int anisotropyChannel = 1;
  int glossyAsGI = 1;               // 0 never, 1 only for GI rays, 2 always
  int reflectiveCaustics = 0;
  int refractiveCaustics = 0;
  float cutOff = 0.01f;
  int useIrradMap = 1;
  int preservationMode = 0;         // 0 per colour channel, 1 by the average of the three
  Texmap* environmentMap = nullptr;
  int environmentPriority = INT_MIN;
  int reflectUseInterpolation = 0;
  int refractUseInterpolation = 0;
  KUtils::IrradianceMap* reflectInterpolationMap = nullptr;
  KUtils::IrradianceMap* refractInterpolationMap = nullptr;
  KUtils::KeloVolume* volume = nullptr;  // the material's own interior volume

  // Derived by getBRDF, setupContext and setupBasis.
  int side = 0;
  KUtils::Vector reflectionDir{0.0f, 0.0f, 1.0f};
  KUtils::Vector refractionDir{0.0f, 0.0f, -1.0f};
  RayContext* context = nullptr;
  float fresnelFactor = 1.0f;
  float refractionRelIOR = 1.0f;
  float reflectionRelIOR = 1.0f;
  int glossyReflection = 0;
  float reflectionExponent = 1.0f;
  int hilightOn = 0;
  float hilightExponent = 1.0f;
  int setupGlossyReflection = 0;
  float setupReflectionExponent = 1.0f;
  int setupHilightOn = 0;
  float setupHilightExponent = 1.0f;
  int glossyRefraction = 0;
  float refractionExponent = 1.0f;
  KUtils::Vector stretchedBasis[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  KUtils::Matrix localFromWorld{1};
  KUtils::Matrix stretch{1};
  KUtils::Matrix unstretch{1};
  int diffuseLightWeighting = 0;
  KUtils::Color lightAccum{0.0f, 0.0f, 0.0f};
  KUtils::Color lightTotal{0.0f, 0.0f, 0.0f};
  // Cleared by setupBasis when neither the shading nor the geometric normal has a direction: the
  // side then answers black everywhere.
  int shadingValid = 1;
  // Set while the frame is isotropic: stretch and unstretch are the identity and localFromWorld
  // orthonormal, which the highlights use to skip the matrices.
  int isotropicFrame = 1;

  // The side's BRDF, null when the surface has no such side. One-sided: side 1 is null, any other
  // side takes the material's normals. Two-sided: side 0 answers a front hit, side 1 a back hit
  // with the normals reversed. The answered side is set up (setupBasis).
  KUtils::BRDFSampler* getBRDF(int side) override;

  KUtils::Color getDiffuseColor(KUtils::Color& weight) override;
  KUtils::Vector getNormal() override;
  KUtils::Color getLightingColor(KUtils::Color& weight) override;
  // One light sample from unit direction toward: the diffuse (parts & 1) and specular (parts & 2)
  // light, times light; both light colours are emptied and the result added to lightAccum.
  KUtils::Color eval(KUtils::KeloContext& context, const KUtils::Vector& toward, KUtils::Color& light,
                     KUtils::Color& unshadowedLight, float lightDensity, int parts) override;
  void scaleLight(float factor) override;
  // Moves lightAccum into lightTotal; with writeChannels, lightTotal goes to the render channels of
  // the material in the context's fragment, when it has one.
  void flushLight(int writeChannels) override;
  int useIrradianceMap() override;
  int reserved1(int a, int b) override;
  // What a shadow ray sees through the surface: the opacity's transparency, and with affectShadows
  // (unless the render traces caustics) what the refraction lets through after the reflection.
  KUtils::Color getTransparency(const KUtils::KeloContext& context) override;
  KUtils::Color filterColor(int kind, KUtils::Color colour) override;
  // max(0, 1 - getTransparency) per channel.
  KUtils::Color getOpacity(const KUtils::KeloContext& context, int kind) override;
  int reserved2(int a, int b, int c) override;
  float reserved3(int a, int b, int c, int d) override;
  void* reserved4() override;

  // Diffuse, reflection and refraction into the context's result and its fragment's channels;
  // the diffuse light of the GI only with withDiffuse (and computeGI).
  void shade(KUtils::KeloContext& context, int withDiffuse) override;

  // Derives the side's directions, Fresnel factor, filters and frame for the context's hit.
  virtual void setupBasis();
  // Keeps the context and turns the glossinesses into lobes (mirror at mirrorGlossiness).
  virtual void setupContext(RayContext& context);
  // The variant's lobe exponent of a glossiness.
  virtual float lobeExponent(float glossiness) = 0;
  // The variant's highlight towards unit direction toward, weighed against a light sample of
  // density lightDensity; black for no highlight.
  virtual KUtils::Color evalHilight(float cosL, const KUtils::Vector& toward, float lightDensity) = 0;
  virtual void onSetupDone();
  // The variant's glossy reflection lobe through reflectThroughLobe.
  virtual KUtils::Color traceGlossyReflection() = 0;
  // The glossy reflection through sampler, filled by the variant: the interpolation map's
  // answer where it may answer, else the traced lobe.
  KUtils::Color reflectThroughLobe(GlossyLobeSampler& sampler);

  // The reflected colour before reflectionFilter: the exit colour at the depth limit (cut-off or
  // not), black below the cut-off, else a mirror ray or the glossy lobe.
  KUtils::Color traceReflection();
  // The refracted colour before refractionFilter. transparency enters white and leaves as what
  // the refraction lets through (black for a glossy lobe, for no refraction and below the
  // cut-off); refused from the 150th spawn on.
  KUtils::Color traceRefraction(KUtils::Color& transparency);
  // The lobe passes the cut-off: filter times the path weight, averaged, above cutOff.
  bool passesCutOff(const KUtils::Color& filter) const;
  // subdivs², or 0 (the core's count) on photon rays and, unless a record is filled, in pass 3.
  int lobeSampleCount(int subdivs, bool fillingRecord) const;
  // Spawn flags of the glossy lobes.
  unsigned glossyReflectionFlags() const;
  unsigned glossyRefractionFlags() const;

protected:
  ~MtlBRDF() = default;

  // The Fresnel reflectance of unit direction d at unit normal n, given d's refracted direction t
  // at relative index eta; 0 for eta within 1e-6 of 1.
  static float fresnelReflectance(const KUtils::Vector& d, const KUtils::Vector& n, const KUtils::Vector& t,
                                  float eta);
  // The highlight of half-lobe value v = a / b (b > 0) weighed against a light sample of density
  // k: reflectionFilter × v·k²/(4v² + k²); black for a below the normal floats or k = 0.
  KUtils::Color weighedHilight(float a, float b, float lightDensity) const;

private:
  void takeMaterialNormals(bool reversed);
  void setupOuterMedium();
  void setupFresnel(const KUtils::Vector& d, const KUtils::Vector& n);
  void splitEnergy();
  void setupAnisotropicFrame();
  void setIsotropicFrame(const KUtils::Vector& n);
};

// A cosine-power highlight lobe around the mirror direction, stretched for anisotropy.
class PhongBRDF : public MtlBRDF {
public:
  // 1 / (1 - g)^3.5 - 1.
  float lobeExponent(float glossiness) override;
  KUtils::Color evalHilight(float cosL, const KUtils::Vector& toward, float lightDensity) override;
  KUtils::Color traceGlossyReflection() override;
  // The reflection lobe of the hit; total reset.
  void initLobeSampler(PhongLobeSampler& sampler) const;
};

// A cosine-power lobe of half vectors around the normal.
class BlinnBRDF : public MtlBRDF {
public:
  // 1 / (1 - g)^3.5 - 1.
  float lobeExponent(float glossiness) override;
  KUtils::Color evalHilight(float cosL, const KUtils::Vector& toward, float lightDensity) override;
  KUtils::Color traceGlossyReflection() override;
  // The reflection lobe of the hit; total reset.
  void initLobeSampler(BlinnLobeSampler& sampler) const;
};

// A Ward lobe of half vectors.
class WardBRDF : public MtlBRDF {
public:
  // The roughness (1 - g)².
  float lobeExponent(float glossiness) override;
  KUtils::Color evalHilight(float cosL, const KUtils::Vector& toward, float lightDensity) override;
  KUtils::Color traceGlossyReflection() override;
  // The reflection lobe of the hit; total reset.
  void initLobeSampler(WardLobeSampler& sampler) const;
};

// A variant as the material's per-thread pools keep it: linked through nextFree.
template <class Variant>
class PooledBRDF final : public Variant {
public:
  PooledBRDF* nextFree = nullptr;
};

// The cosine-power exponent 1 / (1 - g)^3.5 - 1 of a glossiness g below 1.
float cosinePowerExponent(float glossiness);
