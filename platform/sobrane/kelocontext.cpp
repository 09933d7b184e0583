/*
 * Derives the contexts of a path's rays from one another and hands them to the core to trace. A
 * traced child is taken from the thread data, given flags, weight and volumes, then its ray,
 * traced and released, with just its colour passed back. The overloads without a child weight
 * trace on the context itself and so overwrite its ray. init has to run first, since allocation,
 * tracing and the scene lookups go through threadData and core.
 */
#include "sobrane/kelocontext.h"

#include "sobrane/globallightmanager.h"
#include "sobrane/kelorenderer.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/kelothreaddata.h"
#include "sobrane/lightsamplingholder.h"
#include "sobrane/qmcsampler.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace KUtils {

namespace {

// The render channels of the direct light that a camera hit's surface reflects, and of the
// indirect light that reaches it before its surface filters it.
constexpr int lightingChannelId = 107;
constexpr int rawGlobalIlluminationChannelId = 110;

// How far, relative to the size of its coordinates, a ray that leaves a hit point starts from it.
constexpr float leaveDistance = 1e-5f;

// What every child takes from its parent; the child draws its own coordinates from a set chosen by
// the parent's next dimension, so siblings and parent stay independent.
KeloContext* newChild(KeloContext& parent) {
  KeloContext* child = parent.threadData->newContext();
  child->threadIndex = parent.threadIndex;
  child->parent = &parent;
  // A parent at dimension 4 that spawns two children seeds them with 4 and 5 and draws its own
  // next value from 6, so the order of spawns and draws decides the samples.
  child->qmcSeed = hashCombine(parent.qmcSeed, static_cast<uint32_t>(parent.qmcDimension++));
  child->qmcIndex = parent.qmcIndex;
  child->qmcDimension = 0;
  child->rayFlags = parent.rayFlags;
  child->giDepth = parent.giDepth;
  child->rayDepth = parent.rayDepth;
  child->time = parent.time;
  child->sampleX = parent.sampleX;
  child->sampleY = parent.sampleY;
  child->initialDirection = parent.initialDirection;
  child->weight = parent.weight;
  child->ior = parent.ior;
  child->volume = parent.volume;
  child->outerVolume = parent.outerVolume;
  child->channels = nullptr;
  child->channelsEnabled = 0;
  child->resultColor = Color(0.0f, 0.0f, 0.0f);
  child->resultTransparency = Color(1.0f, 1.0f, 1.0f);
  child->resultAlpha = Color(0.0f, 0.0f, 0.0f);
  child->resultAlphaTransparency = Color(1.0f, 1.0f, 1.0f);
  child->backgroundColor = Color(0.0f, 0.0f, 0.0f);
  return child;
}

}  // namespace

void KeloContext::init(KeloThreadData* newThreadData, KeloCore* newCore) {
  threadData = newThreadData;
  core = newCore;
}

// Depths, flags, weight and volumes stay as newChild took them, since no surface is crossed. The
// child's parent is this context, so its weightless traceDir starts from this hit's point.
KeloContext* KeloContext::newSameContext(int) {
  KeloContext* child = newChild(*this);
  child->ray = ray;
  child->rayMin = rayMin;
  child->rayMax = rayMax;
  child->derivatives = derivatives;
  child->skipId = skipId;
  child->skipOwner = skipOwner;
  child->hitFound = hitFound;
  child->hitId = hitId;
  child->hitOwner = hitOwner;
  child->hit = hit;
  child->surfaceProperties = surfaceProperties;
  child->viewDir = viewDir;
  child->origNormal = origNormal;
  child->backFace = backFace;
  child->flippedNormal = flippedNormal;
  child->dPdx = dPdx;
  child->dPdy = dPdy;
  return child;
}

// The caller still has to set the ray. Flags replace the parent's, so a camera path continues only
// if that bit is passed again; weights multiply, so 0.5 here and 0.4 for the child give 0.2.
KeloContext* KeloContext::newSpawnContext(int, const Color& childWeight, unsigned flags, const Vector&) {
  KeloContext* child = newChild(*this);
  child->rayFlags = flags;
  child->rayDepth = rayDepth + 1;
  if (flags & rayFlagGI) child->giDepth = giDepth + 1;
  child->weight = weight * childWeight;
  child->skipId = hitId;  // the new ray leaves this hit
  child->skipOwner = hitOwner;
  child->hitFound = 0;
  child->hitId = 0;
  child->hitOwner = nullptr;
  child->surfaceProperties = nullptr;
  child->derivatives = RayDerivatives();
  if (flags & rayFlagRefraction) child->enterOrLeave(*this);
  return child;
}

void KeloContext::enterOrLeave(const KeloContext& from) {
  // crossSurface passes the context itself as from, so the old volume is read before it is
  // overwritten. Going from no volume into A and then B gives A with none around, then B with A
  // around; leaving B gives A again, and leaving A gives none.
  KeloVolume* const around = from.volume;
  if (from.backFace) {
    volume = from.outerVolume;
    outerVolume = nullptr;
  } else {
    volume = from.hit.volume;
    outerVolume = around;
  }
}

void KeloContext::crossSurface() { enterOrLeave(*this); }

Color KeloContext::traceCurrentRay() { return core->traceRay(*this); }

Color KeloContext::traceRay(const Ray& newRay, const Color& childWeight, unsigned flags, double newMin,
                            double newMax) {
  KeloContext* child = newSpawnContext(0, childWeight, flags, hit.geomNormal);
  // setRay replaces the weight, so the child's product goes in again; passing childWeight would
  // drop what this context already counts for.
  child->setRay(sampleX, sampleY, newRay, time, newMin, newMax, nullptr, child->weight);
  Color seen = child->traceCurrentRay();
  child->releaseContext();
  return seen;
}

Color KeloContext::traceRay(const Ray& newRay, double newMin, double newMax, int newSkipId) {
  const RayDerivatives kept = derivatives;
  setRay(sampleX, sampleY, newRay, time, newMin, newMax, &kept, weight);
  skipOwner = newSkipId == hitId ? hitOwner : nullptr;
  skipId = newSkipId;
  return traceCurrentRay();
}

// skipId and skipOwner stay as they are, so a spawned child traced this way still ignores the
// primitive that its parent hit.
Color KeloContext::traceUnitRay(const Ray& newRay, double newMin, double newMax) {
  const RayDerivatives kept = derivatives;
  setRay(sampleX, sampleY, newRay, time, newMin, newMax, &kept, weight);
  return traceCurrentRay();
}

Color KeloContext::traceDir(const Vector& direction, const Color& childWeight, unsigned flags, double newMin,
                            double newMax) {
  return traceRay(Ray(hit.point, direction), childWeight, flags, newMin, newMax);
}

Color KeloContext::traceDir(const Vector& direction, double newMin, double newMax) {
  if (!parent) return traceUnitRay(Ray(ray.p, direction), newMin, newMax);
  const Vector& origin = parent->hit.point;
  // The skip id keeps the ray off the primitive it leaves, not off its neighbours: at a shared
  // edge the ray would meet the next triangle at a distance of rounding error, often from behind.
  const float scale = std::max({1.0f, std::fabs(origin.x), std::fabs(origin.y), std::fabs(origin.z)});
  // rayMin counts in units of the direction, so the world distance is divided by its length: from
  // (200, -50, 3) the scale is 200 and the distance 0.002, which a direction of length 2 turns
  // into 0.001. A zero direction gets no lift instead of a division by zero.
  const float length = direction.length();
  const double lift = length > 0.0f ? leaveDistance * scale / length : 0.0;
  return traceUnitRay(Ray(origin, direction), std::max(newMin, lift), newMax);
}

Color KeloContext::traceUnitDir(const Vector& direction, double newMin, double newMax) {
  return traceDir(direction, newMin, newMax);
}

Color KeloContext::evalLight(BSDFSampler& bsdf) {
  LightSamplingHolder* lights = getSequenceData()->lightSampling;
  const Color light = lights ? lights->illuminate(*this, &bsdf) : Color(0.0f, 0.0f, 0.0f);
  if (channels) channels->writeById(lightingChannelId, &light);
  return light;
}

Color KeloContext::evalDiffuse() {
  GlobalLightManager* manager = getSequenceData()->globalLightManager;
  const Color indirect = manager ? manager->evalIndirect(*this, Color(1.0f, 1.0f, 1.0f)) : Color(0.0f, 0.0f, 0.0f);
  if (channels) channels->writeById(rawGlobalIlluminationChannelId, &indirect);
  return indirect;
}

ShadeFragment* KeloContext::getGBufferFragment(int) { return channels; }

// Each call uses up a dimension, so an added or removed draw shifts the later draws and the seeds
// of children spawned afterwards.
float KeloContext::getQMCValue() { return qmcValue(qmcIndex, qmcDimension++, qmcSeed); }

void KeloContext::openVolume(KeloVolume* newVolume) {
  // Opening the volume already held must change nothing: otherwise it would become its own
  // surroundings and the real outer volume would be lost.
  if (newVolume == volume) return;
  outerVolume = volume;
  volume = newVolume;
}

KeloVolume* KeloContext::currentVolume(int inside) { return inside ? outerVolume : volume; }

float KeloContext::getRelativeIOR() { return ior; }

int KeloContext::isFilteringRequired() { return rayFlags & rayFlagGI ? 0 : 1; }

// A second call undoes the first. backFace and origNormal keep describing the arrival, so
// enterOrLeave chooses the same side after a flip.
void KeloContext::flipNormal() {
  hit.normal = -hit.normal;
  hit.geomNormal = -hit.geomNormal;
  flippedNormal ^= 1;
}

void* KeloContext::getCurrentLight() { return nullptr; }

void KeloContext::setCurrentLight(void*) {}

Texmap* KeloContext::getEnvironmentOverride(int* priority) {
  if (priority) *priority = INT_MIN;
  return nullptr;
}

int KeloContext::setEnvironmentOverride(Texmap*, int, bool) { return 0; }

unsigned KeloContext::setFlags(unsigned, bool) { return 0; }

unsigned KeloContext::testFlags(unsigned) { return 0; }

KRenderInstance* KeloContext::getCurrentInstance() { return nullptr; }

// The cast is unchecked: the core bound by init has to be a KeloRenderer.
KeloRenderer* KeloContext::getRenderer() const { return static_cast<KeloRenderer*>(core); }

KeloSequenceData* KeloContext::getSequenceData() const { return getRenderer()->getSequenceData(); }

KeloFrameData* KeloContext::getFrameData() const { return getRenderer()->getFrameData(); }

}  // namespace KUtils
