#include "sobrane/globallightmanager.h"

#include "sobrane/kelocontext.h"
#include "sobrane/kelorenderer.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/qmcsampler.h"
#include "sobrane/samplecallback.h"
#include "wintrace.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace KUtils {

namespace {

constexpr float twoPi = 6.28318531f;

// Traced as "<operation> <frame> <file> progress" or "... null".
void traceCacheCall(const char* operation, int frame, const char* fileName, ProgressCallback* progress) {
  kwin32::traceCall(std::string(operation) + " " + std::to_string(frame) + " " + fileName +
                    (progress ? " progress" : " null"));
}

// Cosine-weighted directions around a unit normal, so that the plain average of the traced
// colours is the irradiance over pi.
class HemisphereSampler : public SampleCallback {
public:
  explicit HemisphereSampler(const Vector& n) : n(n) {
    Vector helper = std::fabs(n.x) < 0.6f ? Vector(1.0f, 0.0f, 0.0f) : Vector(0.0f, 1.0f, 0.0f);
    u = normalize(helper ^ n);
    v = n ^ u;
  }

  Vector direction(float a, float b) const {
    float r = std::sqrt(a);
    float phi = twoPi * b;
    return u * (r * std::cos(phi)) + v * (r * std::sin(phi)) + n * std::sqrt(std::max(0.0f, 1.0f - a));
  }

  // Each ray starts anew and carries 2π times its cosine density, 2 cos θ, so that a light it
  // hits weighs itself against that light's own samples.
  Color sample(KeloContext&, KeloContext& spawned, float a, int&) override {
    spawned.sampleDensity = 2.0f * std::sqrt(std::max(0.0f, 1.0f - a));
    spawned.previousLightWeight = 0.0f;
    return spawned.traceUnitDir(direction(a, spawned.getQMCValue()), 0.0, 1e18);
  }
  void scaleResult(float) override {}

protected:
  Vector n, u, v;
};

// Also keeps what the environment alone would have given along each direction.
class MatteSampler : public HemisphereSampler {
public:
  using HemisphereSampler::HemisphereSampler;
  Color unblocked{0.0f, 0.0f, 0.0f};

  Color sample(KeloContext& parent, KeloContext& spawned, float a, int& valid) override {
    Color seen = HemisphereSampler::sample(parent, spawned, a, valid);
    // The ray's last segment may have missed after passing through surfaces: the environment is
    // looked up again either way.
    spawned.setRayResult(0, nullptr, 0);
    spawned.core->shadeBackground(spawned);
    unblocked += spawned.resultColor;
    return seen;
  }
  void scaleResult(float factor) override { unblocked *= factor; }
};

// The normal on the side the ray came from.
Vector facingNormal(const KeloContext& context) {
  const Vector& n = context.hit.normal;
  return n * context.viewDir > 0.0f ? -n : n;
}

// Secondary bounces "None" leaves the first bounce alone; every other secondary engine is traced
// by brute force to the depth of its settings.
constexpr int noSecondaryBounces = 0;

bool giAllowed(const KeloContext& context) {
  const KeloSequenceParams& params = context.getSequenceData()->params;
  const int bounces = params.gi_secondary_type == noSecondaryBounces ? 1 : std::max(1, params.qmcgi_depth);
  return params.gi_on && context.giDepth < bounces;
}

int sampleCount(const KeloContext& context) {
  int subdivs = std::max(1, context.getSequenceData()->params.qmcgi_subdivs);
  return context.giDepth == 0 ? subdivs * subdivs : 1;
}

}  // namespace

int DefaultGlobalLightManager::scalesLightSamples(const KeloContext& context) {
  return context.getSequenceData()->params.gi_on ? 1 : 0;
}

Color DefaultGlobalLightManager::evalIndirect(KeloContext& context, const Color& multiplier) {
  if (!giAllowed(context)) return Color(0.0f, 0.0f, 0.0f);
  Vector n = facingNormal(context);
  HemisphereSampler sampler(n);
  KeloContext* spawned = context.newSpawnContext(2, multiplier, rayFlagGI, n);
  Color result;
  context.getSequenceData()->qmcSampler->runSamples(result, &sampler, context, spawned, sampleCount(context),
                                                    indirectPattern);
  spawned->releaseContext();
  return result * multiplier;
}

void DefaultGlobalLightManager::evalMatte(KeloContext& context, Color& withoutShadows, Color& withShadows) {
  withoutShadows = withShadows = Color(0.0f, 0.0f, 0.0f);
  if (!giAllowed(context)) return;
  Vector n = facingNormal(context);
  MatteSampler sampler(n);
  KeloContext* spawned = context.newSpawnContext(2, Color(1.0f, 1.0f, 1.0f), rayFlagGI, n);
  context.getSequenceData()->qmcSampler->runSamples(withShadows, &sampler, context, spawned,
                                                    sampleCount(context), mattePattern);
  spawned->releaseContext();
  withoutShadows = sampler.unblocked;
}

int DefaultGlobalLightManager::saveIrradianceMap(int frame, const char* fileName, ProgressCallback* progress) {
  traceCacheCall("saveIrradianceMap", frame, fileName, progress);
  return noCacheHeld;
}

int DefaultGlobalLightManager::loadIrradianceMap(int frame, const char* fileName, ProgressCallback* progress) {
  traceCacheCall("loadIrradianceMap", frame, fileName, progress);
  return noCacheHeld;
}

int DefaultGlobalLightManager::resetIrradianceMap() {
  kwin32::traceCall("resetIrradianceMap");
  return noCacheHeld;
}

int DefaultGlobalLightManager::getIrradianceMapInfo(int& samples, unsigned& bytes) {
  kwin32::traceCall("getIrradianceMapInfo");
  samples = 0;
  bytes = 0;
  return noCacheHeld;
}

int DefaultGlobalLightManager::resetPhotonMaps() {
  kwin32::traceCall("resetPhotonMaps");
  return noCacheHeld;
}

int DefaultGlobalLightManager::saveCausticsPhotonMap(const char* fileName) {
  kwin32::traceCall(std::string("saveCausticsPhotonMap ") + fileName);
  return noCacheHeld;
}

int DefaultGlobalLightManager::getCausticsPhotonMapInfo(int& photons, unsigned& bytes) {
  kwin32::traceCall("getCausticsPhotonMapInfo");
  photons = 0;
  bytes = 0;
  return noCacheHeld;
}

int DefaultGlobalLightManager::saveGlobalPhotonMap(const char* fileName) {
  kwin32::traceCall(std::string("saveGlobalPhotonMap ") + fileName);
  return noCacheHeld;
}

int DefaultGlobalLightManager::resetLightCache() {
  kwin32::traceCall("resetLightCache");
  return noCacheHeld;
}

int DefaultGlobalLightManager::saveLightCache(const char* fileName) {
  kwin32::traceCall(std::string("saveLightCache ") + fileName);
  return noCacheHeld;
}

}  // namespace KUtils
