/*
 * Evaluates a surface with diffuse, reflected, refracted and translucent parts, leaving the
 * highlight's shape to three derived lobes. setupContext must run first, since it stores the ray
 * context and the lobe exponents; getBRDF then picks a side and runs setupBasis, which derives the
 * filters, directions, Fresnel factor and tangent frame that eval reads. Light from eval gathers
 * in lightAccum until flushLight moves it into lightTotal. getTransparency and getOpacity stand
 * apart: they use the material's colours and the context passed to them, not the results of that
 * setup.
 */
#include "materials/mtlbrdf.h"

#include "driver/raycontext.h"
#include "driver/refraction.h"
#include "geometry/defaultshadedata.h"
#include "geometry/surfacedatainterface.h"
#include "materials/materialrayflags.h"
#include "materials/tangentframe.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/kelovolume.h"
#include "sobrane/shadefragment.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

using CoreColor = KUtils::Color;
using KUtils::Matrix;
using KUtils::Vector;

namespace {

constexpr CoreColor black(0.0f, 0.0f, 0.0f);

float average(const CoreColor& c) { return (c.r + c.g + c.b) / 3.0f; }

// c with the energy that `by` takes away: per channel, or by the average of `by`.
CoreColor reducedBy(const CoreColor& c, const CoreColor& by, int preservationMode) {
  // With c at 0.8 in each channel and `by` at (0.5, 0, 0), mode 0 gives (0.4, 0.8, 0.8), which
  // shifts the hue. The other mode scales all channels by 1 - 0.5 / 3 and gives about 0.67 in
  // each, which keeps it.
  if (preservationMode == 0)
    return CoreColor(c.r * std::max(0.0f, 1.0f - by.r), c.g * std::max(0.0f, 1.0f - by.g), c.b * std::max(0.0f, 1.0f - by.b));
  return c * (1.0f - average(by));
}

// Unit v, or false when v has no direction.
inline bool normalizeIfLong(Vector& v) {
  const float length = v.length();
  // Written as a negated comparison so that a NaN length is rejected too.
  if (!(length > 1e-12f)) return false;
  v /= length;
  return true;
}

// The working unit normals: each stands in for the other when it has no direction; false when
// neither has one.
bool usableNormals(Vector& n, Vector& ng) {
  const bool shading = normalizeIfLong(n);
  const bool geometric = normalizeIfLong(ng);
  if (!shading && !geometric) return false;
  if (!shading) n = ng;
  if (!geometric) ng = n;
  return true;
}

// c^n for c in (0, 1]. Powers that surely leave the normal floats (log2 c is below c's binary
// exponent + 1) are 0 without powf's slow underflow path, which most light samples far from a lobe
// would take.
inline float cosinePower(float c, float n) {
  // For c = 0.4 the binary exponent is -2, so n = 200 gives 200 * -1 = -200, below -126, and the
  // result is 0. From c = 0.5 upward the product is never negative and powf is always used.
  const int exponent = static_cast<int>((std::bit_cast<uint32_t>(c) >> 23) & 0xffu) - 127;
  if (n * static_cast<float>(exponent + 1) < -126.0f) return 0.0f;
  return std::pow(c, n);
}

bool causticsTraced(const KUtils::KeloContext& context) {
  const KUtils::KeloSequenceData* data = context.getSequenceData();
  return data && data->params.caustics_on;
}

}  // namespace

// Glossiness 0 gives exponent 0, a flat lobe, and 0.5 gives about 10.3. At 1 the division is by
// zero, which is why setupContext asks only for values below mirrorGlossiness.
float cosinePowerExponent(float glossiness) { return 1.0f / std::pow(1.0f - glossiness, 3.5f) - 1.0f; }

// Null means that the requested side is not the one being seen. A one-sided material refuses side
// 1 and shades its back with unreversed normals. A two-sided one answers side 0 for front hits and
// the other side for back hits, where reversing the normals and clearing facingUnflipped makes the
// back shade like a front.
KUtils::BRDFSampler* MtlBRDF::getBRDF(int newSide) {
  side = newSide;
  if (!twoSided) {
    if (newSide == 1) return nullptr;
    takeMaterialNormals(false);
  } else if (newSide == 0) {
    if (facing) return nullptr;
    takeMaterialNormals(false);
  } else {
    if (!facing) return nullptr;
    takeMaterialNormals(true);
  }
  setupBasis();
  return this;
}

void MtlBRDF::takeMaterialNormals(bool reversed) {
  normalUnflipped = reversed ? -normal : normal;
  geomNormalUnflipped = reversed ? -geomNormal : geomNormal;
  facingUnflipped = reversed ? 0 : facing;
}

// The weight is consumed: setting it to black tells the caller that nothing is left for what lies
// behind.
CoreColor MtlBRDF::getDiffuseColor(CoreColor& weight) {
  const CoreColor c = diffuseFilter * weight;
  weight = black;
  return c;
}

Vector MtlBRDF::getNormal() { return normalUnflipped; }

CoreColor MtlBRDF::getLightingColor(CoreColor& weight) {
  CoreColor sum = diffuseFilter;
  // Only lobes blurrier than lightingGlossiness are counted along with the diffuse colour; sharper
  // ones are left out of this estimate.
  if (hilightGlossiness < lightingGlossiness) sum += reflectionFilter;
  if (refractionGlossiness < lightingGlossiness) sum += refractionFilter;
  const CoreColor c = sum * weight;
  weight = black;
  return c;
}

// Bit 1 of parts asks for the diffuse part and bit 2 for the highlight and the glossy refraction.
// Both light arguments come back black, even when the normals were unusable, so the light must be
// multiplied in before they are cleared.
CoreColor MtlBRDF::eval(KUtils::KeloContext& evalContext, const Vector& toward, CoreColor& light, CoreColor& unshadowedLight,
                    float lightDensity, int parts) {
  CoreColor result = black;
  if (shadingValid) {
    const Vector& n = normalUnflipped;
    const float cosL = std::max(0.0f, n * toward);
    if (parts & 1) {
      // Roughness flattens the falloff: with r = 0.5 and cosL = 0.25 the result is 1.5 * 0.5 * 0.5
      // = 0.375 instead of 0.25. At r = 0 the formula reduces to cosL, so the shortcut changes
      // nothing.
      const float r = diffuseRoughness;
      // Lambert, the common case, needs no power.
      float v = r == 0.0f ? cosL : (2.0f - r) * std::pow(cosL, 1.0f - r) * 0.5f;
      if (diffuseLightWeighting) v *= lightSampleWeight(cosL, lightDensity);
      result = diffuseFilter * v;
    }
    if ((parts & 2) && !(evalContext.rayFlags & materialrays::noCaustics)) {
      // On GI rays the highlight counts only when gi_reflectCaustics is on.
      if (hilightOn && (!(context->rayFlags & materialrays::giRay) || context->getSequenceData()->params.gi_reflectCaustics))
        result += evalHilight(cosL, toward, lightDensity);
      const float c = n * toward;
      // A light seen through the back of the surface shows as a lobe around the refracted
      // direction. This is left out with affectShadows, where getTransparency can already pass the
      // light tinted by the refraction colour.
      if (facingUnflipped && !totalInternalReflection && glossyRefraction && average(refractionFilter) > 1e-6f &&
          !affectShadows && c > 0.0f) {
        const float t = std::max(0.0f, toward * refractionDir);
        const float e = refractionExponent;
        float v = (1.0f + e) * std::pow(t, e) * 0.5f;
        // Fades the lobe towards the horizon instead of cutting it off: c = 0.05 halves it, and at
        // 0.1 the factor reaches 1 without a jump.
        if (c < 0.1f) v *= 10.0f * c;
        v *= lightSampleWeight(v, lightDensity);
        result += refractionFilter * v;
      }
    }
    result *= light;
  }
  light = black;
  unshadowedLight = black;
  lightAccum += result;
  return result;
}

// Touches only the light gathered since the last flush; what is already in lightTotal keeps its
// value.
void MtlBRDF::scaleLight(float factor) { lightAccum *= factor; }

void MtlBRDF::flushLight(int writeChannels) {
  lightTotal += lightAccum;
  lightAccum = black;
  if (!writeChannels || !context) return;
  KUtils::ShadeFragment* fragment = context->getGBufferFragment(0);
  if (!fragment) return;
  // The channels receive the running total, not just the batch that was flushed last.
  for (int i = 0; i < renderChannelCount; i++) fragment->writeByIndex(renderChannels[i], &lightTotal);
}

int MtlBRDF::useIrradianceMap() { return useIrradMap != 0; }

int MtlBRDF::reserved1(int, int) { return 0; }

CoreColor MtlBRDF::getTransparency(const KUtils::KeloContext& shadowContext) {
  const CoreColor& t = opacityTransparency;
  // Only shadow rays see the refraction colour, and only while caustics are off; otherwise the
  // plain opacity transparency is the answer.
  if (!(shadowContext.rayFlags & KUtils::rayFlagShadow) || !affectShadows || causticsTraced(shadowContext)) return t;
  CoreColor r = reflectionColor;
  const CoreColor& q = refractionColor;
  if (fresnel) {
    Vector n = shadowContext.hit.normal;
    Vector ng = shadowContext.hit.geomNormal;
    if (usableNormals(n, ng)) {
      if (shadowContext.backFace) n = -n;
      const Vector& d = shadowContext.viewDir;
      int reflected = 0;
      const Vector refracted = refractDirection(d, n, fresnelIOR, reflected);
      // Under total internal reflection the reflection colour stays at full strength, so less
      // light passes.
      if (!reflected) r *= fresnelReflectance(d, n, refracted, fresnelIOR);
    }
  }
  CoreColor passed;
  if (preservationMode == 0)
    passed = CoreColor(std::max(0.0f, 1.0f - r.r), std::max(0.0f, 1.0f - r.g), std::max(0.0f, 1.0f - r.b));
  else
    passed = CoreColor(1.0f, 1.0f, 1.0f) * (1.0f - average(r));
  // The opaque share passes light through reflection loss and refraction colour, and the
  // transparent share adds to it. With t = 0.2, passed = 0.9 and q = 0.5 a channel gives 0.8 * 0.9
  // * 0.5 + 0.2 = 0.56.
  return CoreColor(std::max(0.0f, 1.0f - t.r) * passed.r * q.r + t.r, std::max(0.0f, 1.0f - t.g) * passed.g * q.g + t.g,
               std::max(0.0f, 1.0f - t.b) * passed.b * q.b + t.b);
}

CoreColor MtlBRDF::filterColor(int, CoreColor colour) { return colour; }

CoreColor MtlBRDF::getOpacity(const KUtils::KeloContext& shadowContext, int) {
  const CoreColor t = getTransparency(shadowContext);
  return CoreColor(std::max(0.0f, 1.0f - t.r), std::max(0.0f, 1.0f - t.g), std::max(0.0f, 1.0f - t.b));
}

int MtlBRDF::reserved2(int, int, int) { return 0; }

float MtlBRDF::reserved3(int, int, int, int) { return 0.0f; }

void* MtlBRDF::reserved4() { return nullptr; }

// The reflection and highlight values go into setup copies because setupFresnel may overwrite the
// working ones; setupBasis restores them for each side. The refraction exponent is not changed
// there and needs no copy. It always uses the cosine power formula, whatever lobe the derived
// class has.
void MtlBRDF::setupContext(RayContext& newContext) {
  context = &newContext;
  setupGlossyReflection = reflectionGlossiness < mirrorGlossiness;
  if (setupGlossyReflection) setupReflectionExponent = lobeExponent(reflectionGlossiness);
  if (hilightGlossiness < mirrorGlossiness) {
    setupHilightOn = specularOn;
    setupHilightExponent = lobeExponent(hilightGlossiness);
  } else {
    setupHilightOn = 0;
  }
  glossyRefraction = refractionGlossiness < mirrorGlossiness;
  if (glossyRefraction) refractionExponent = cosinePowerExponent(refractionGlossiness);
}

void MtlBRDF::setupBasis() {
  const KUtils::KeloSequenceData* data = context->getSequenceData();
  diffuseLightWeighting = data ? data->weighDiffuseLight(*context) : 0;
  lightAccum = black;
  lightTotal = black;
  diffuseFilter = diffuseColor;
  reflectionFilter = reflectionColor;
  refractionFilter = refractionColor;
  translucencyFilter = translucencyColor;
  reflectionOn = traceReflections;
  reflectionExponent = setupReflectionExponent;
  hilightExponent = setupHilightExponent;
  hilightOn = setupHilightOn;
  glossyReflection = setupGlossyReflection;
  refractionRelIOR = refractionIOR;
  reflectionRelIOR = fresnelIOR;

  // Displaced primitives return unnormalised normals and smoothed normals can cancel.
  shadingValid = usableNormals(normalUnflipped, geomNormalUnflipped);
  // Without a usable normal the surface turns black, but directions and frame still get defined
  // values and onSetupDone still runs, so later readers find no stale data from an earlier side.
  if (!shadingValid) {
    diffuseFilter = reflectionFilter = refractionFilter = translucencyFilter = black;
    hilightOn = glossyReflection = reflectionOn = 0;
    totalInternalReflection = 0;
    fresnelFactor = 0.0f;
    reflectionDir = context->viewDir;
    refractionDir = context->viewDir;
    setIsotropicFrame(Vector(0.0f, 0.0f, 1.0f));
    onSetupDone();
    return;
  }

  // The order of the following steps matters. The relative indices must be known before the
  // refraction direction, that direction before the Fresnel factor, and the energy split must see
  // the reflection filter already scaled by that factor.
  setupOuterMedium();
  const Vector& d = context->viewDir;
  const Vector& n = normalUnflipped;
  const Vector& ng = geomNormalUnflipped;
  reflectionDir = d - n * (2.0f * (n * d));
  Vector refractionNormal = n;
  // A mirror direction below the geometric surface is taken about the geometric normal instead.
  if (-(d * ng) * (reflectionDir * ng) < 0.0f) {
    reflectionDir = d - ng * (2.0f * (ng * d));
    // Refraction switches to the same normal, so that both directions are taken about one surface.
    refractionNormal = ng;
  }
  // A black refraction filter still needs the direction when fresnel is on, since
  // fresnelReflectance works from the transmitted ray.
  if (refractionFilter.r * refractionFilter.r + refractionFilter.g * refractionFilter.g +
              refractionFilter.b * refractionFilter.b > 1e-6f ||
      fresnel) {
    int reflected = 0;
    refractionDir = refractDirection(d, refractionNormal, refractionRelIOR, reflected);
    totalInternalReflection = static_cast<unsigned char>(reflected);
    context->totalInternalReflection = reflected;
  } else {
    totalInternalReflection = 0;
    refractionDir = -refractionNormal;
  }
  setupFresnel(d, n);
  reflectionFilter *= fresnelFactor;
  splitEnergy();
  setupAnisotropicFrame();
  onSetupDone();
}

// Makes both indices relative to the medium around the object. On leaving the object's own volume
// that medium is the next entry, because entry 0 is the object itself. Without a surrounding
// volume the indices stay as they are.
void MtlBRDF::setupOuterMedium() {
  KUtils::KeloVolume* outer = context->currentVolume(0);
  if (facingUnflipped && outer && outer == volume) {
    outer = context->currentVolume(1);
  } else if (facingUnflipped && outer) {
    // Leaving a surface inside a foreign medium: both sides are that medium.
    refractionRelIOR = reflectionRelIOR = outer->getIOR();
  }
  if (!outer) return;
  const float ior = outer->getIOR();
  // Glass of index 1.5 in water of 1.33 gets about 1.128. When both sides are the foreign medium
  // the quotient is 1 and the ray goes straight on.
  refractionRelIOR /= ior;
  reflectionRelIOR /= ior;
}

float MtlBRDF::fresnelReflectance(const Vector& d, const Vector& n, const Vector& t, float eta) {
  // Equal indices have no boundary to reflect from.
  if (std::fabs(eta - 1.0f) < 1e-6f) return 0.0f;
  const float cosI = -(d * n);
  const float cosT = -(t * n);
  float f;
  // Rounding can push a cosine above 1. The formula for perpendicular incidence is used then: eta
  // = 1.5 gives (0.5 / 2.5)² = 0.04, the same as the general formula at that angle.
  if (cosI > 1.0f || cosT > 1.0f) {
    f = (eta - 1.0f) / (eta + 1.0f);
    f *= f;
  } else if (std::fabs(cosI) < 1e-6f || std::fabs(cosT) < 1e-6f) {
    // Grazing: the limit of the formula below, which would divide 0 by 0.
    f = 1.0f;
  } else {
    const float a = eta * cosT / cosI;
    const float b = eta * cosI / cosT;
    const float rs = (a - 1.0f) / (a + 1.0f);
    const float rp = (b - 1.0f) / (b + 1.0f);
    f = (rp * rp + rs * rs) * 0.5f;
  }
  return std::clamp(f, 0.0f, 1.0f);
}

void MtlBRDF::setupFresnel(const Vector& d, const Vector& n) {
  if (totalInternalReflection) {
    // Below the depth limit the refraction comes back as a mirror reflection.
    if (context->rayDepth < refractionMaxDepth) {
      // The refraction colour must be copied before it is cleared. Tracing then follows the
      // refraction switch, as this reflection replaces a refracted ray.
      reflectionFilter = refractionFilter;
      refractionFilter = black;
      fresnelFactor = 1.0f;
      reflectionExponent = 1.0f;
      reflectionOn = traceRefractions;
      glossyReflection = 0;
      hilightOn = 0;
    } else {
      // setupBasis multiplies the reflection filter by this factor, so past the depth limit the
      // reflection goes black.
      fresnelFactor = 0.0f;
    }
    refractionRelIOR = reflectionRelIOR = 1.0f;
    return;
  }
  // The back-side test comes first, so a surface that must not reflect on its back gets 0 even
  // when fresnel is off.
  if (facingUnflipped && !reflectOnBack)
    fresnelFactor = 0.0f;
  else if (!fresnel)
    fresnelFactor = 1.0f;
  else
    fresnelFactor = fresnelReflectance(d, n, refractionDir, reflectionRelIOR);
}

void MtlBRDF::splitEnergy() {
  // Reflection takes its share first, refraction gets what is left and diffuse gets the rest. In
  // mode 0 with both options on, reflection 0.2 turns refraction 0.9 into 0.72; together they take
  // 0.92, so diffuse 0.5 drops to 0.04.
  if (traceReflectionsOption) refractionFilter = reducedBy(refractionFilter, reflectionFilter, preservationMode);
  // Type 1 applies to every hit from the back, while other non-zero types exclude rays already
  // marked as translucent refraction.
  const bool translucentBack =
      facingUnflipped && (translucencyType == 1 || (translucencyType != 0 && !(context->rayFlags & materialrays::translucentRefraction)));
  if (translucentBack) {
    reflectionFilter = black;
    if (translucencyType == 2) {
      // Glossiness divides the translucent colour: at 0.7, 70 percent goes to refraction and 30
      // percent to diffuse.
      refractionFilter = translucencyFilter * refractionGlossiness;
      diffuseFilter = translucencyFilter * (1.0f - refractionGlossiness);
    } else {
      refractionFilter = black;
      diffuseFilter = translucencyFilter;
    }
    return;
  }
  CoreColor taken = black;
  if (traceReflectionsOption) taken += reflectionFilter;
  if (traceRefractionsOption) taken += refractionFilter;
  diffuseFilter = reducedBy(diffuseFilter, taken, preservationMode);
}

void MtlBRDF::setIsotropicFrame(const Vector& n) {
  Vector a, b;
  tangentFrame(n, a, b);
  stretchedBasis[0] = a;
  stretchedBasis[1] = b;
  stretchedBasis[2] = n;
  // The axes are orthonormal, so the transpose serves as the inverse.
  localFromWorld = Matrix(a, b, n).transpose();
  stretch = KUtils::identityMatrix;
  unstretch = KUtils::identityMatrix;
  isotropicFrame = 1;
}

void MtlBRDF::setupAnisotropicFrame() {
  const Vector& n = normalUnflipped;
  // The clamp bounds k before the divisions by 1 + k and 1 - k below, which would reach zero at -1
  // and 1.
  const float k = std::clamp(anisotropy, -maxAnisotropy, maxAnisotropy);
  if (std::fabs(k) < 1e-12f) {
    setIsotropicFrame(n);
    return;
  }
  Vector a, b;
  if (anisotropyDerivation == 0) {
    Vector e(0.0f, 0.0f, 0.0f);
    e[anisotropyAxis] = 1.0f;
    if (context->hit.surfaceData)
      if (auto* surface = static_cast<KUtils::SurfaceDataInterface*>(
              context->hit.surfaceData->findInterface(KUtils::SurfaceDataInterface::id)))
        e = surface->objectToWorldVector(*context, e);
    // Two cross products turn the chosen axis into a tangent pair. An axis parallel to the normal
    // gives zero vectors, which the fallback below replaces.
    a = n ^ e;
    b = a ^ n;
  } else {
    Vector bases[3] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    if (context->hit.shadeData) context->hit.shadeData->getSmoothUVWbases(*context, anisotropyChannel, bases);
    // Removing the part along the normal lays the texture directions into the tangent plane.
    // Without shade data they stay zero and the fallback applies.
    a = bases[0] - n * (n * bases[0]);
    b = bases[1] - n * (n * bases[1]);
  }
  normalizeIfLong(a);
  normalizeIfLong(b);
  if (anisotropyRotation != 0.0f) {
    // The angle is in degrees; 90 turns a into -b and b into a.
    const float r = anisotropyRotation * shadingPi / 180.0f;
    const float c = std::cos(r), s = std::sin(r);
    const Vector rotatedA = a * c - b * s;
    b = a * s + b * c;
    a = rotatedA;
  }
  // Catches missing, zero and nearly parallel axes, which would make the matrices below impossible
  // to invert.
  if ((a ^ b).lengthSqr() < 1e-6f) tangentFrame(n, a, b);
  Vector stretchedA, stretchedB;
  // One axis grows by the factor by which the other shrinks, so their product stays the same: k =
  // 0.5 doubles a and halves b, and k = -0.5 does the reverse.
  if (k <= 0.0f) {
    stretchedA = a * (1.0f + k);
    stretchedB = b / (1.0f + k);
  } else {
    stretchedA = a / (1.0f - k);
    stretchedB = b * (1.0f - k);
  }
  stretchedBasis[0] = stretchedA;
  stretchedBasis[1] = stretchedB;
  stretchedBasis[2] = n;
  const Matrix stretched(stretchedA, stretchedB, n);
  localFromWorld = stretched.inverse();
  // Vectors multiply from the left, so this takes a world vector to frame coordinates and rebuilds
  // it on the stretched axes. The stretched axes are not unit length, so a true inverse is needed
  // here instead of a transpose.
  stretch = Matrix(a, b, n).inverse() * stretched;
  unstretch = stretch.inverse();
  isotropicFrame = 0;
}

// An empty hook for derived classes; setupBasis calls it on both of its paths, including the one
// with unusable normals.
void MtlBRDF::onSetupDone() {}

// The lobe's value is a / b, passed in two parts to save a division. With a = 2, b = 1 and density
// 4 the weight is a half: x = 4 and 4 * 8 / (16 + 16) = 1 instead of 2.
inline CoreColor MtlBRDF::weighedHilight(float a, float b, float lightDensity) const {
  // Below the smallest normal float the lobe is black; denormals would only slow the arithmetic.
  if (!(a >= std::numeric_limits<float>::min()) || !(lightDensity > 0.0f)) return black;
  // v·k²/(4v² + k²) = k·a·x / (x² + 4a²) with x = k·b: one division, and no square beyond the
  // float range (where the weight is 1).
  const float x = lightDensity * b;
  if (!(x < 1e18f)) return reflectionFilter * (a / b);
  return reflectionFilter * (lightDensity * (a * x / (x * x + 4.0f * a * a)));
}

float PhongBRDF::lobeExponent(float glossiness) { return cosinePowerExponent(glossiness); }

CoreColor PhongBRDF::evalHilight(float, const Vector& toward, float lightDensity) {
  Vector w = toward;
  if (!isotropicFrame) {
    // Undoing the stretch on the light direction lets the round lobe below produce an elongated
    // highlight. The stretch changes the length, so the vector is normalised again.
    w = toward * unstretch;
    if (!normalizeIfLong(w)) return black;
  }
  float c = w * reflectionDir;
  if (c < 1e-6f) return black;
  // cosinePower expects at most 1, which rounding can exceed.
  c = std::min(c, 1.0f);
  const float n = hilightExponent;
  return weighedHilight((1.0f + n) * cosinePower(c, n) * 0.5f, 1.0f, lightDensity);
}

float BlinnBRDF::lobeExponent(float glossiness) { return cosinePowerExponent(glossiness); }

// Measures the angle between the normal and the half vector h. The view direction points towards
// the surface, so subtracting it adds the direction back to the viewer.
CoreColor BlinnBRDF::evalHilight(float, const Vector& toward, float lightDensity) {
  const Vector& d = context->viewDir;
  const Vector h = toward - d;
  const float lengthH = h.length();
  if (!(lengthH > 1e-12f)) return black;
  const float inverseLength = 1.0f / lengthH;
  float cz;
  if (isotropicFrame) {
    // An orthonormal frame keeps the length: l.z / |l| is the cosine to the normal.
    cz = (h * normalUnflipped) * inverseLength;
  } else {
    const Vector l = h * localFromWorld;
    const float lengthL = l.length();
    cz = lengthL > 1e-12f ? l.z / lengthL : l.z;
  }
  // This is the lobe's divisor. With light and viewer both along the normal, h has length 2 and q
  // is 2; exponent 9 then gives 0.25 * 10 / 2 = 1.25.
  const float q = -2.0f * (h * d) * inverseLength;
  if (cz < 1e-6f || q < 1e-6f) return black;
  cz = std::min(cz, 1.0f);
  const float n = hilightExponent;
  return weighedHilight(0.25f * (1.0f + n) * cosinePower(cz, n), q, lightDensity);
}

// For this lobe the stored value is a squared roughness and not a power, so a larger one means a
// wider highlight: glossiness 0.9 gives 0.01 and 0.5 gives 0.25.
float WardBRDF::lobeExponent(float glossiness) { return (1.0f - glossiness) * (1.0f - glossiness); }

CoreColor WardBRDF::evalHilight(float cosL, const Vector& toward, float lightDensity) {
  const Vector& d = context->viewDir;
  // Grazing light and view directions are dropped early, which keeps the divisor at the end away
  // from zero.
  if (cosL < 0.001f) return black;
  const float cosV = -(normalUnflipped * d);
  if (cosV < 0.001f) return black;
  const Vector h = toward - d;
  float cz;
  if (isotropicFrame) {
    const float length = h.length();
    cz = h * normalUnflipped;
    if (length >= 1e-6f) cz /= length;
  } else {
    Vector l = h * localFromWorld;
    const float length = l.length();
    if (length >= 1e-6f) l /= length;
    cz = l.z;
  }
  if (cz < 0.001f) return black;
  // The exponent is the squared tangent of the half vector's angle over alpha: cz = 0.995 with
  // alpha = 0.01 gives about -1.01, a factor near 0.37.
  const float alpha = hilightExponent;
  // exp below -87 leaves the normal floats.
  const float exponent = -(1.0f / (cz * cz) - 1.0f) / alpha;
  if (exponent < -87.0f) return black;
  return weighedHilight(0.25f * std::exp(exponent), std::sqrt(cosL * cosV) * alpha, lightDensity);
}
