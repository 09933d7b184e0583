// The core's state of one ray on one render thread: the ray, its hit, its sampling state and its
// results. Contexts come from the render thread's KeloThreadData and go back to it; the renderer's
// ray context derives from this class and adds the host's shading view.
#pragma once

#include <cmath>
#include <cstdint>

#include "sobrane/color.h"
#include "sobrane/intersectiondata.h"
#include "sobrane/kelothreaddata.h"
#include "sobrane/qmcsampler.h"
#include "sobrane/ray.h"
#include "sobrane/shadefragment.h"

class Texmap;
class KRenderInstance;

namespace KUtils {

class BSDFSampler;
class GeometryGenerator;
class KeloCore;
class KeloFrameData;
class KeloNode;
class KeloRenderer;
class KeloSequenceData;
class KeloThreadData;
class KeloVolume;

// Ray flag bits that the core sets and tests.
enum RayFlag : unsigned {
  rayFlagCamera = 0x1,       // on the camera path
  rayFlagReflection = 0x2,
  rayFlagRefraction = 0x4,
  rayFlagShadow = 0x8,
  rayFlagGI = 0x10,
  rayFlagEnvironment = 0x2000,  // a lookup of the environment, not a traced ray
};

// How a ray's origin and direction change per pixel along the image's x and y.
class RayDerivatives {
public:
  Vector dPdx{0.0f, 0.0f, 0.0f}, dPdy{0.0f, 0.0f, 0.0f};
  Vector dDdx{0.0f, 0.0f, 0.0f}, dDdy{0.0f, 0.0f, 0.0f};
};

class KeloContext {
public:
  KeloCore* core = nullptr;
  KeloThreadData* threadData = nullptr;
  int threadIndex = 0;              // the render thread; the ray server's per-thread index
  KeloContext* parent = nullptr;    // the context whose hit spawned this one
  // The sampling state that children take over: the point set and the point in it; dimensions
  // 0-3 of a camera sample are its pixel position, time and lens.
  uint32_t qmcSeed = 0;
  uint32_t qmcIndex = 0;
  int qmcDimension = 0;             // the next coordinate that getQMCValue gives
  // The core sampler's hashes of the point above, made once per point rather than per value.
  mutable QMCPointCache qmcPoint;
  unsigned rayFlags = 0;
  int giDepth = 0;                  // diffuse bounces above this ray
  int rayDepth = 0;                 // spawned generations above this ray
  Ray ray{Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f)};
  Vector initialDirection{0.0f, 0.0f, 0.0f};  // of the camera ray of the path
  double rayMin = 0.0, rayMax = 1e18;  // the searched segment, in units of the direction
  float time = 0.0f;                // in the shutter interval, 0 to 1
  int skipId = 0;                   // the primitive the ray starts on, never hit; 0 none
  GeometryGenerator* skipOwner = nullptr;  // its owner
  double sampleX = 0.0, sampleY = 0.0;  // image position of the camera sample, pixels
  RayDerivatives derivatives;
  Color weight{1.0f, 1.0f, 1.0f};  // what the ray's colour counts for in the pixel
  // The power-heuristic state: 2π times the density of the direction this ray was drawn with
  // (1e18 for a single direction such as a camera ray or a mirror), and the light weight of the
  // last light this path hit (0 on a camera ray).
  float sampleDensity = 1e18f;
  float previousLightWeight = 0.0f;
  float ior = 1.0f;

  int hitFound = 0;
  int hitId = 0;
  // The owner of the hit primitive, pinned by findIntersection so that it is not unloaded before
  // the hit is shaded; given up by the next findIntersection or at the end of the trace.
  GeometryGenerator* hitPin = nullptr;
  GeometryGenerator* hitOwner = nullptr;  // owner of the hit primitive
  IntersectionData hit;             // the primitive owner's record of the hit
  SurfaceProperties* surfaceProperties = nullptr;
  Vector viewDir{0.0f, 0.0f, 0.0f}; // unit ray direction at the hit
  Vector origNormal{0.0f, 0.0f, 0.0f};  // the shading normal before any perturbation
  int backFace = 0;                 // the ray arrived from the back of the geometric normal
  int flippedNormal = 0;            // flipNormal was called an odd number of times
  Vector dPdx{0.0f, 0.0f, 0.0f}, dPdy{0.0f, 0.0f, 0.0f};  // hit point per pixel, on the surface
  // The volume that holds the ray and the one around that: a refraction ray that enters a surface
  // is held by the hit's volume, one that leaves it by the volume around.
  KeloVolume* volume = nullptr;
  KeloVolume* outerVolume = nullptr;

  // The sample feeds render channels: the camera ray of a sample, whose fragment is `channels`.
  int channelsEnabled = 0;
  ShadeFragment* channels = nullptr;
  // The four results of shading or tracing: colour, transparency, alpha and alpha transparency.
  Color resultColor{0.0f, 0.0f, 0.0f};
  Color resultTransparency{1.0f, 1.0f, 1.0f};
  Color resultAlpha{0.0f, 0.0f, 0.0f};
  Color resultAlphaTransparency{1.0f, 1.0f, 1.0f};
  Color backgroundColor{0.0f, 0.0f, 0.0f};  // what the background added to the last traced ray
  Color photonColor{0.0f, 0.0f, 0.0f};      // the power of the photon that the ray carries
  KeloNode* nodes = nullptr;        // the thread data's node list of this context

  KeloContext() = default;
  KeloContext(const KeloContext&) = delete;
  KeloContext& operator=(const KeloContext&) = delete;
  virtual ~KeloContext() = default;

  // The slot order below is binding.

  // Binds the context to its thread data and core; called once by the thread data's pool.
  virtual void init(KeloThreadData* threadData, KeloCore* core);
  // Takes a hit (hit nonzero, data filled) or a miss: copies the record and derives the view
  // direction, back-face word and point derivatives.
  virtual void setRayResult(int hit, IntersectionData* data, int flags);
  // Gives the context back to its thread data.
  virtual void releaseContext();
  // Readies a context for a new camera sample on the given thread.
  virtual void clear(int threadIndex, unsigned rayFlags, ShadeFragment* channels, int channelsEnabled);
  // Sets the ray and its image position, time in the shutter interval, segment and colour weight;
  // derivatives may be null for a ray without them.
  virtual void setRay(double x, double y, const Ray& ray, float time, double rayMin, double rayMax,
                      const RayDerivatives* derivatives, const Color& weight);
  // A context for another look along the same ray and hit.
  virtual KeloContext* newSameContext(int kind);
  // A context for a ray that leaves this context's hit: flags are the new ray's, weight multiplies
  // this context's weight, normal is the side the ray leaves from; no ray derivatives.
  virtual KeloContext* newSpawnContext(int kind, const Color& weight, unsigned flags, const Vector& normal);
  // Traces the context's ray through the scene; returns the colour seen, leaves the four results.
  virtual Color traceCurrentRay();
  // Traces a ray from a child spawned here with weight and flags, then releases the child.
  virtual Color traceRay(const Ray& ray, const Color& weight, unsigned flags, double rayMin, double rayMax);
  // Traces ray on this context, keeping its ray derivatives, never hitting the primitive with id
  // skipId (0: none): this context's hit primitive when skipId is its id, else the one of that
  // id without an owner.
  virtual Color traceRay(const Ray& ray, double rayMin, double rayMax, int skipId);
  // Traces ray, whose direction has unit length, on this context, keeping its ray derivatives.
  virtual Color traceUnitRay(const Ray& ray, double rayMin, double rayMax);
  // traceRay from this context's hit point along direction, through a spawned child.
  virtual Color traceDir(const Vector& direction, const Color& weight, unsigned flags, double rayMin,
                         double rayMax);
  // Traces this context from its parent's hit point along direction.
  virtual Color traceDir(const Vector& direction, double rayMin, double rayMax);
  // traceDir for a unit direction.
  virtual Color traceUnitDir(const Vector& direction, double rayMin, double rayMax);
  // The direct light of the sequence's lights at the hit through bsdf; black without lights. A
  // camera sample also hands it to its lighting channel.
  virtual Color evalLight(BSDFSampler& bsdf);
  // The indirect diffuse light at the hit from the sequence's GI light manager; a camera sample
  // also hands it to its raw global illumination channel.
  virtual Color evalDiffuse();
  // The fragment that the sample feeds, null when it feeds none.
  virtual ShadeFragment* getGBufferFragment(int which);
  // The collector of the render-channel values of the sample that this context shades: set by the
  // core for a sample's first ray, null for the rays spawned from it.
  ChannelSink* getChannelSink() const { return channels; }
  // The next coordinate of the context's sample, in [0, 1).
  virtual float getQMCValue();
  // Makes volume the one that holds the ray, inside the one that held it.
  virtual void openVolume(KeloVolume* volume);
  // The volume that holds the ray; with inside, the one around it.
  virtual KeloVolume* currentVolume(int inside);
  virtual float getRelativeIOR();
  // Nonzero when texture filtering helps the ray (not for GI rays).
  virtual int isFilteringRequired();
  // Turns the shading and geometric normals around.
  virtual void flipNormal();
  // The renderer's views of the context; the core's answers are empty.
  virtual void* getCurrentLight();
  virtual void setCurrentLight(void* light);
  virtual Texmap* getEnvironmentOverride(int* priority);
  virtual int setEnvironmentOverride(Texmap* map, int priority, bool onlyIfNotLower);
  virtual unsigned setFlags(unsigned bits, bool on);
  virtual unsigned testFlags(unsigned bits);
  virtual KRenderInstance* getCurrentInstance();

  // Moves the ray through the surface that it hit: out into the volume around when it hit the
  // surface from the back, else into the hit's volume.
  void crossSurface();
  // What setRayResult derives from the ray and a hit's record: the view direction, the original
  // normal and the back-face word; for a caller that moves the hit in place and aims the ray at
  // it anew.
  void deriveHitView();
  // The original normal and the back-face word of deriveHitView, from the view direction: for a
  // caller that derives the view itself and holds the hit's normals as values.
  void deriveHitSide(const Vector& normal, const Vector& geomNormal) {
    origNormal = normal;
    backFace = viewDir * geomNormal > 0.0f ? 1 : 0;
  }

  // The renderer of the context's core.
  KeloRenderer* getRenderer() const;
  KeloSequenceData* getSequenceData() const;
  KeloFrameData* getFrameData() const;

private:
  // The unit ray direction, or the direction as it is when it has no length.
  void deriveViewDir();
  // Takes the volumes of a ray that crosses from's hit surface.
  void enterOrLeave(const KeloContext& from);
  // A point derivative of the hit: the ray's origin and direction derivatives at the hit
  // distance, slid along the ray onto the tangent plane.
  static Vector surfaceDerivative(const Vector& dP, const Vector& dD, double t, const Vector& dir, const Vector& n) {
    Vector d = dP + dD * static_cast<float>(t);
    float dn = dir * n;
    if (std::fabs(dn) > 1e-12f) d -= dir * ((d * n) / dn);
    return d;
  }
};

// The functions below are inline: every ray and every faked hit runs them, and the renderer's
// contexts, which extend them, then merge their stores with their own.

inline void KeloContext::deriveViewDir() {
  float length = ray.dir.length();
  viewDir = length > 0.0f ? ray.dir / length : ray.dir;
}

inline void KeloContext::deriveHitView() {
  deriveViewDir();
  deriveHitSide(hit.normal, hit.geomNormal);
}

inline void KeloContext::setRayResult(int found, IntersectionData* data, int) {
  hitFound = found;
  if (!found) {
    deriveViewDir();
    hit = IntersectionData();
    hitId = 0;
    hitOwner = nullptr;
    surfaceProperties = nullptr;
    return;
  }
  if (data != &hit) hit = *data;
  surfaceProperties = hit.surfaceProperties;
  deriveHitView();
  flippedNormal = 0;
  dPdx = surfaceDerivative(derivatives.dPdx, derivatives.dDdx, hit.distance, ray.dir, hit.geomNormal);
  dPdy = surfaceDerivative(derivatives.dPdy, derivatives.dDdy, hit.distance, ray.dir, hit.geomNormal);
}

inline void KeloContext::releaseContext() { threadData->releaseContext(this); }

inline void KeloContext::clear(int newThreadIndex, unsigned newRayFlags, ShadeFragment* newChannels,
                               int newChannelsEnabled) {
  threadIndex = newThreadIndex;
  parent = nullptr;
  rayFlags = newRayFlags;
  giDepth = 0;
  rayDepth = 0;
  skipId = 0;
  skipOwner = nullptr;
  weight = Color(1.0f, 1.0f, 1.0f);
  sampleDensity = 1e18f;
  previousLightWeight = 0.0f;
  ior = 1.0f;
  hitFound = 0;
  hitId = 0;
  hitOwner = nullptr;
  surfaceProperties = nullptr;
  volume = nullptr;
  outerVolume = nullptr;
  channels = newChannels;
  channelsEnabled = newChannelsEnabled;
  resultColor = Color(0.0f, 0.0f, 0.0f);
  resultTransparency = Color(1.0f, 1.0f, 1.0f);
  resultAlpha = Color(0.0f, 0.0f, 0.0f);
  resultAlphaTransparency = Color(1.0f, 1.0f, 1.0f);
  backgroundColor = Color(0.0f, 0.0f, 0.0f);
}

inline void KeloContext::setRay(double x, double y, const Ray& newRay, float newTime, double newMin, double newMax,
                                const RayDerivatives* newDerivatives, const Color& newWeight) {
  sampleX = x;
  sampleY = y;
  ray = newRay;
  time = newTime;
  rayMin = newMin;
  rayMax = newMax;
  derivatives = newDerivatives ? *newDerivatives : RayDerivatives();
  weight = newWeight;
  if (!parent) initialDirection = newRay.dir;
}

inline float QMCSampler::getValue(const KeloContext& spawned, int dimension) {
  const QMCPointCache& cache = spawned.qmcPoint;
  if (static_cast<unsigned>(dimension) < 2 && cache.seed == spawned.qmcSeed && cache.index == spawned.qmcIndex)
    return cache.firstPair[dimension];
  return uncachedValue(spawned, dimension);
}

}  // namespace KUtils
