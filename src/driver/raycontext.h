// The shading state of one ray on one render thread: at once the core's ray context, which the
// core fills while it traces, and the host's shade context, which host materials, maps, lights
// and atmospherics read while they shade the hit. Contexts live in the pool of their thread's
// GenThreadData and are touched by that thread only.
//
// The host side works in world space, or in camera space when the sequence asks for it
// (workInCameraSpace): every point and vector it reports is then converted with the driver's
// world-to-camera matrix and every one it takes in with the camera-to-world matrix. "Shading
// space" below is whichever of the two applies.
#pragma once

#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <emmintrin.h>

#include "foundation/quilmarexport.h"
#include "host/color.h"
#include "host/shadecontext.h"
#include "sobrane/kelocontext.h"

class GenThreadData;
class Kelo;
class KRenderInstance;

namespace KUtils {
class DefaultShadeData;
class FrameData;
class SequenceData;
class SurfaceDataInterface;
class SurfaceShader;
}  // namespace KUtils

// Materials, maps, lights and shadows test a ShadeContext's ClassID against it before they reach
// the core side of a RayContext.
inline const Class_ID RayContextClassId(0x777f469e, 0x4b0675f2);

// True for a shade context of this renderer: a RayContext inside a render.
inline bool isRayContext(ShadeContext& sc) { return sc.globContext != nullptr && sc.ClassID() == RayContextClassId; }

class RayContext final : public KUtils::KeloContext, public ShadeContext {
public:
  // Context flag bits.
  static constexpr unsigned nativeShading = 1;      // set by the system's materials
  static constexpr unsigned atmosphereAlpha = 2;    // set by an atmospheric that wrote its own alpha

  // What instance shading records of a sample for the driver's default channels and the lights.
  struct ChannelRecord {
    KUtils::Vector motion;  // the object's motion, added to the camera's by the velocity channels
    KUtils::Color colour;
    KUtils::Color transparency;
    KUtils::Vector normal;
    KUtils::Vector point;
    float hitDistance;
    KUtils::SurfaceShader* shader;
    KUtils::DefaultShadeData* shadeData;
    int faceMtlID;
    KRenderInstance* instance;
    float extra[3];
    // The instance's visibility weight reduced by the material's transparency; a miss keeps it.
    KUtils::Color lightMultiplier;
  };

  // The render instance of the hit; null when the hit has none. Set by instance shading.
  KRenderInstance* currentInstance = nullptr;
  unsigned contextFlags = 0;
  int totalInternalReflection = 0;  // set by RefractVector and by the system's BRDFs
  int passKind = 0;           // the core's pass; in pass 3 lobe samplers leave the count to the core
  int spawnDepth = 0;         // 0 after clear, one more in each spawned context
  // After a trace: the alpha along the traced ray, each hit's alpha through what the hits before it
  // let pass, and the colour seen along it.
  KUtils::Color tracedAlpha{0.0f, 0.0f, 0.0f};
  KUtils::Color tracedColor{0.0f, 0.0f, 0.0f};
  // Light sampling: a shadow ray of the current light's own samples, a context that computes
  // irradiance samples, and a ray whose first hit on a light is to be kept in firstHit. Cleared
  // for a new camera ray, taken over by children.
  int lightSample = 0;
  int irradianceSample = 0;
  int recordFirstHit = 0;
  struct FirstHitRecord {
    KUtils::Vector point{0.0f, 0.0f, 0.0f};
    KUtils::Vector normal{0.0f, 0.0f, 0.0f};
    double distance = 0.0;
    KUtils::DefaultShadeData* shadeData = nullptr;
  };
  FirstHitRecord firstHit;
  // What the light that host materials ask through Illuminate counts for at this point, when the
  // context carries such weights; taken over by children.
  int hasLightWeights = 0;
  KUtils::Color lightWeights{1.0f, 1.0f, 1.0f};
  int spawnMark = 0;          // set on each spawned context; the BRDFs clear it on theirs
  int missFill = 1;           // a miss fills the shading fields for a background lookup
  int textureEvaluation = 0;  // cleared by the main material around a texmap call
  ChannelRecord channelRecord{};

  RayContext() = default;

  // The core's init, then the driver of core (null without one) as the global context.
  void init(KUtils::KeloThreadData* threadData, KUtils::KeloCore* core) override;
  // The core's, then: no current instance, backFace from the hit, the channel record in its
  // no-hit state on a miss of a sample that feeds channels, on a miss with missFill the shading
  // fields of a background lookup along the ray, and every cache emptied. Inline, so that a
  // caller which overwrites what it derives does not pay for deriving it.
  void setRayResult(int found, KUtils::IntersectionData* data, int flags) override {
    KeloContext::setRayResult(found, data, flags);
    currentInstance = nullptr;
    ShadeContext::backFace = KeloContext::backFace;
    if (!found) takeMiss();
    resetCaches();
  }
  // The core's, then the shading-state reset. Inline, with the reset first (it writes none of the
  // other fields), so that a caller's later stores replace these instead of following them.
  void clear(int newThreadIndex, unsigned newRayFlags, KUtils::ShadeFragment* newChannels,
             int newChannelsEnabled) override {
    resetShadingState();
    KeloContext::clear(newThreadIndex, newRayFlags, newChannels, newChannelsEnabled);
    lightSample = 0;
    irradianceSample = 0;
    recordFirstHit = 0;
    hasLightWeights = 0;
    lightWeights = KUtils::Color(1.0f, 1.0f, 1.0f);
    passKind = 0;
    spawnDepth = 0;
    tracedAlpha = KUtils::Color(0.0f, 0.0f, 0.0f);
    tracedColor = KUtils::Color(0.0f, 0.0f, 0.0f);
    spawnMark = 0;
    missFill = 1;
    textureEvaluation = 0;
  }
  // The host fields that the shading-state reset sets, with the values it gives them: from the
  // sequence, the frame and the driver, the same for every context during a frame.
  struct HostFields {
    int mode;
    BOOL doMaps;
    BOOL filterMaps;
    BOOL shadow;
    BOOL backFace;
    int mtlNum;
    Color ambientLight;
    int nLights;
    int rayLevel;
    int xshadeID;
    RenderGlobalContext* globContext;
  };
  static_assert(offsetof(HostFields, xshadeID) == 44, "showsShadingView reads mode to xshadeID as a row");
  HostFields hostDefaults() const;
  // What shading can change through the host's view of the context (its public fields and
  // setters, the index of refraction among them), set as clear sets it with the host fields taken
  // from fields but for the material number, material: for a caller that takes back the context
  // it used last, whose other fields no one has changed since.
  void setShadingView(const HostFields& fields, int material) {
    resetShadingState(fields);
    mtlNum = material;
    ior = 1.0f;
  }
  // Whether setShadingView(fields, material) would leave every field as it is, bit for bit; loads
  // are cheaper than the stores it saves when shading seldom changes the view. The material comes
  // apart from fields, in a register: stored beside them just before, it would stall the wide
  // load that compares it together with its neighbour.
  bool showsShadingView(const HostFields& fields, int material) const {
    // The twelve 4-byte host fields from mode to xshadeID lie in a row here as in fields, and the
    // output's flags, colours and index of refraction in a row: compared four lanes at a time,
    // the lane of the material number, which fields does not hold, taken as equal.
    const auto* host = reinterpret_cast<const __m128i*>(&mode);
    const auto* kept = reinterpret_cast<const __m128i*>(&fields.mode);
    const auto* output = reinterpret_cast<const __m128i*>(&out.flags);
    const __m128i materialLane = _mm_set_epi32(0, 0, -1, 0);
    const __m128i clearOutput = _mm_set_epi32(std::bit_cast<int>(1.0f), 0, 0, 0);
    __m128i same = _mm_cmpeq_epi32(_mm_loadu_si128(host), _mm_loadu_si128(kept));
    same = _mm_and_si128(same, _mm_or_si128(_mm_cmpeq_epi32(_mm_loadu_si128(host + 1), _mm_loadu_si128(kept + 1)),
                                            materialLane));
    same = _mm_and_si128(same, _mm_cmpeq_epi32(_mm_loadu_si128(host + 2), _mm_loadu_si128(kept + 2)));
    same = _mm_and_si128(same, _mm_cmpeq_epi32(_mm_loadu_si128(output), _mm_setzero_si128()));
    same = _mm_and_si128(same, _mm_cmpeq_epi32(_mm_loadu_si128(output + 1), clearOutput));
    return _mm_movemask_epi8(same) == 0xffff && mtlNum == material && globContext == fields.globContext &&
           out.gbufId == 0 && out.nElements <= 0 && sameBits(ior, 1.0f) && currentLight == nullptr &&
           envOverrideMap == nullptr && envOverridePriority == INT_MIN && caches.mapCacheCount == 0;
  }
  using KUtils::KeloContext::setRay;
  // The core's setRay with the ray limits given as floats, then the shading-state reset.
  void setRay(double x, double y, const KUtils::Ray& ray, float time, float rayMin, float rayMax,
              const KUtils::RayDerivatives* derivatives, const KUtils::Color& weight);
  // The core's child with the child rules applied: the host fields, current light, environment
  // override, pass kind, spawn depth, sample density, light weight, miss-fill and
  // texture-evaluation fields inherited, no surface properties or instance, filter maps as the
  // GI switch says for GI rays (flags 0x1010), shadow mode for shadow rays, empty caches.
  RayContext* newSameContext(int kind) override;
  // As newSameContext, one ray level and one spawn deeper, marked, with the density of a single
  // direction and the first light weight.
  RayContext* newSpawnContext(int kind, const KUtils::Color& weight, unsigned flags,
                              const KUtils::Vector& normal) override;
  // The core's trace, then tracedAlpha from its result.
  KUtils::Color traceCurrentRay() override;
  // The core's indirect light scaled by the receive-GI multiplier of the current surface
  // properties, so that a material's record decides in place of the object's.
  KUtils::Color evalDiffuse() override;
  // Negates the cached shading normal and toggles backFace, then the core's flip.
  void flipNormal() override;
  // The light whose shadow this context's ray tests; opaque to the context.
  void* getCurrentLight() override;
  void setCurrentLight(void* light) override;
  // The environment override map (null for none); its priority through priority when not null.
  Texmap* getEnvironmentOverride(int* priority) override;
  // Stores map and priority and answers 1; with onlyIfNotLower a lower priority than the stored
  // one changes nothing and answers 0.
  int setEnvironmentOverride(Texmap* map, int priority, bool onlyIfNotLower) override;
  // On: sets bits and answers them; off: clears them and answers 0.
  unsigned setFlags(unsigned bits, bool on) override;
  unsigned testFlags(unsigned bits) override;
  KRenderInstance* getCurrentInstance() override;

  // Before a camera ray: the host fields as a new sample has them and no environment override.
  void resetForCameraRay();
  // Turns this context (a same-context of the ray's) into a lookup of the environment along
  // ray: its point the ray's origin, its view the ray's direction, no hit primitive, shade data
  // or instance.
  void prepareEnvironmentLookup(const KUtils::Ray& ray);
  // For a caller that moves the hit in place (its face or barycentric coordinates): what maps
  // and UVW cached at the old place is dropped, as setRayResult drops it for a new hit.
  void hitMoved() { resetCaches(); }
  // hitMoved, with uvw cached, each component that is not finite as 0, as UVW's answer for
  // channel at the moved hit: for a caller that has it as the hit's shade data would give it.
  void hitMoved(int channel, const KUtils::Vector& uvw) {
    cachedUVW = finiteOrZero(uvw);
    emptyCaches(channel);
  }
  // Caches the shading-space normal and point, which Normal and P then answer, for lights that
  // ask them many times; clearShadingFrame ends it.
  void cacheShadingFrame();
  void clearShadingFrame();

  Class_ID ClassID() override;
  BOOL InMtlEditor() override;
  int Antialias() override;
  int ProjType() override;
  // Light n of the current instance's light list; null without an instance.
  LightDesc* Light(int n) override;
  // The frame's time in ticks, truncated toward zero.
  QUILMAR_EXPORT TimeValue CurTime() override;
  // 0 without an instance.
  int NodeID() override;
  INode* Node() override;
  Object* GetEvalObject() override;
  Point3 BarycentricCoords() override;
  int FaceNumber() override;
  Point3 Normal() override;
  void SetNormal(Point3 p) override;
  Point3 OrigNormal() override;
  Point3 GNormal() override;
  float Curve() override;
  Point3 V() override;
  void SetView(Point3 p) override;
  Point3 OrigView() override;
  Point3 ReflectVector() override;
  // The refracted view direction; a ray leaving beyond the critical angle is mirrored instead,
  // with backFace cleared and totalInternalReflection set.
  Point3 RefractVector(float ior) override;
  void SetIOR(float ior) override;
  float GetIOR() override;
  Point3 CamPos() override;
  // An environment lookup answers the view direction times 100 here and in PObj and UVW.
  Point3 P() override;
  void DP(Point3& dpdx, Point3& dpdy) override;
  Point3 DP() override;
  // (0, 0, 0) without a surface-data holder.
  Point3 PObj() override;
  Point3 DPObj() override;
  // (-1, -1, -1) to (1, 1, 1) without an instance.
  Box3 ObjectBox() override;
  Point3 PObjRelBox() override;
  Point3 DPObjRelBox() override;
  void ScreenUV(Point2& uv, Point2& duv) override;
  // The sample's pixel; a single field counts its rows at full-frame height.
  IPoint2 ScreenCoord() override;
  Point2 SurfacePtScreen() override;
  // Cached per channel; non-finite components become 0; (0, 0, 0) without shade data.
  Point3 UVW(int channel = 0) override;
  // Cached per channel; 0 when not finite or without shade data.
  Point3 DUVW(int channel = 0) override;
  // Nothing written without shade data; a non-finite first base is logged as a warning.
  void DPdUVW(Point3 dP[3], int channel = 0) override;
  // (0, 0, 1) without shade data.
  Point3 UVWNormal(int channel = 0) override;
  void GetBGColor(Color& bgcol, Color& transp, BOOL fogBG = TRUE) override;
  float CamNearRange() override;
  float CamFarRange() override;
  // A frame or case without a conversion returns p unchanged.
  Point3 PointTo(const Point3& p, RefFrame ito) override;
  Point3 PointFrom(const Point3& p, RefFrame ifrom) override;
  QUILMAR_EXPORT Point3 VectorTo(const Point3& p, RefFrame ito) override;
  Point3 VectorFrom(const Point3& p, RefFrame ifrom) override;
  // The background seen along dir (camera space) from the hit point; alpha 1.
  QUILMAR_EXPORT AColor EvalGlobalEnvironMap(Point3 dir) override;
  // At most five maps; a full cache drops a new map's value.
  BOOL GetCache(Texmap* map, AColor& c) override;
  BOOL GetCache(Texmap* map, float& f) override;
  BOOL GetCache(Texmap* map, Point3& p) override;
  void PutCache(Texmap* map, const AColor& c) override;
  void PutCache(Texmap* map, const float f) override;
  void PutCache(Texmap* map, const Point3& p) override;
  // Removes the map's entry by moving the last entry into its place.
  void TossCache(Texmap* map) override;

private:
  friend class GenThreadData;

  static constexpr int mapCacheSize = 5;
  enum MapCacheBit { cachedColor = 1, cachedFloat = 2, cachedPoint = 4 };

  // The four words that a moved hit resets, in a row so that emptyCaches stores them at once;
  // the texture coordinates that a caller may cache along with them follow.
  struct CacheWords {
    int mapCacheCount = 0;
    int shadingFrameValid = 0;
    int duvwChannel = -1;
    int uvwChannel = -1;  // -1: nothing cached
  };
  static_assert(sizeof(CacheWords) == 16, "emptyCaches stores the words as one 16-byte value");
  CacheWords caches;
  Point3 cachedUVW;
  Point3 cachedDUVW;
  Texmap* envOverrideMap = nullptr;
  int envOverridePriority = INT_MIN;
  Point3 shadingNormal;
  Point3 shadingPoint;
  void* currentLight = nullptr;
  Texmap* mapCacheKeys[mapCacheSize] = {};
  int mapCacheValid[mapCacheSize] = {};
  AColor mapCacheColors[mapCacheSize];
  float mapCacheFloats[mapCacheSize] = {};
  Point3 mapCachePoints[mapCacheSize];
  RayContext* poolLink = nullptr;  // the thread data's free list; read only while inPool
  bool inPool = false;             // on the free list: a second release must not link it again

  Kelo& driver() const;
  KUtils::SequenceData& sequence() const;
  KUtils::FrameData& frame() const;
  bool cameraSpace() const;
  bool environmentLookup() const { return rayFlags & KUtils::rayFlagEnvironment; }
  // World values into shading space, and shading-space vectors back into world space.
  Point3 shadingPointOf(const KUtils::Vector& p) const;
  Point3 shadingVectorOf(const KUtils::Vector& v) const;
  KUtils::Vector worldVectorOf(const Point3& v);
  KUtils::SurfaceDataInterface* surfaceData() const;
  // The two object-space derivative vectors of DPObj; zero without a surface-data holder.
  void objectDerivatives(KUtils::Vector& a, KUtils::Vector& b) const;
  // Each component that is not finite as 0; one test for the usual vector whose components all
  // are: x - x is 0 exactly for finite x and NaN otherwise.
  static Point3 finiteOrZero(const KUtils::Vector& v) {
    if ((v.x - v.x) + (v.y - v.y) + (v.z - v.z) == 0.0f) return Point3(v.x, v.y, v.z);
    return Point3(finiteOrZero(v.x), finiteOrZero(v.y), finiteOrZero(v.z));
  }
  static float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }
  void resetHostFields() { setHostFields(hostDefaults()); }
  void setHostFields(const HostFields& fields) {
    mode = fields.mode;
    doMaps = fields.doMaps;
    filterMaps = fields.filterMaps;
    shadow = fields.shadow;
    ShadeContext::backFace = fields.backFace;
    mtlNum = fields.mtlNum;
    ambientLight = fields.ambientLight;
    nLights = fields.nLights;
    rayLevel = fields.rayLevel;
    xshadeID = fields.xshadeID;
    globContext = fields.globContext;
    out.Reset();
  }
  void resetShadingState();
  void resetShadingState(const HostFields& fields) {
    currentLight = nullptr;
    setHostFields(fields);
    envOverrideMap = nullptr;
    envOverridePriority = INT_MIN;
    caches.mapCacheCount = 0;
  }
  static bool sameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
  void fillMissForLookup();
  // setRayResult's part for a miss: the channel record and the background lookup's fields.
  void takeMiss();
  void resetCaches() { emptyCaches(-1); }
  // No map cache entries, shading frame or cached derivatives, and channel as the cached texture
  // coordinates' channel.
  void emptyCaches(int channel) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&caches), _mm_set_epi32(channel, -1, 0, 0));
  }
  void applyChildRules(RayContext& child);
  int findCached(Texmap* map, int bit) const;
  int cacheSlot(Texmap* map, int bit);
};
