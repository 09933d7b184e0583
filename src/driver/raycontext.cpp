/*
 * Connects the core's ray tracing with the host's shading interface: the core stores a hit or a
 * miss in the context, and host maps and materials then query it for points, normals, texture
 * coordinates and background. Hit data stays in world space; accessors convert it on the way out,
 * and the setters for normal and view convert back. A child context first takes over its parent's
 * shading state through applyChildRules, and spawning then adjusts what differs. Map values,
 * texture coordinates and the shading frame are cached for one hit, so code that moves the hit
 * must empty those caches. Conversions and frame settings are reached through core, so init must
 * have set it first.
 */
#include "driver/raycontext.h"

#include "driver/framedata.h"
#include "driver/hostvalues.h"
#include "driver/kelo.h"
#include "driver/refraction.h"
#include "driver/sequencedata.h"
#include "geometry/defaultshadedata.h"
#include "geometry/krenderinstance.h"
#include "geometry/surfacedatainterface.h"
#include "geometry/surfaceproperties.h"
#include "sobrane/progresscallback.h"

#include <cmath>

using KUtils::Vector;

namespace {

// Rays whose children filter maps as the GI switch says: GI rays and the rays flagged 0x1000.
constexpr unsigned giFilteredRays = KUtils::rayFlagGI | 0x1000u;

// Adds magnitudes so that derivatives of opposite sign do not cancel: x parts of 0.1 and -0.1 give
// 0.2, not 0. The result is a filter width per axis and no longer a direction.
Point3 absoluteSum(const Point3& a, const Point3& b) {
  return Point3(std::fabs(a.x) + std::fabs(b.x), std::fabs(a.y) + std::fabs(b.y), std::fabs(a.z) + std::fabs(b.z));
}

bool isFinite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

void RayContext::init(KUtils::KeloThreadData* newThreadData, KUtils::KeloCore* newCore) {
  KeloContext::init(newThreadData, newCore);
  // isRayContext reads a null globContext as "not inside a render", so a context set up without a
  // core does not pass that test.
  globContext = newCore ? static_cast<Kelo*>(newCore) : nullptr;
}

// The order matters: the channel record copies hit.normal and hit.point as the core left them, and
// only afterwards may fillMissForLookup overwrite both for the background lookup. Swapped, the
// channels would record the lookup's values instead.
void RayContext::takeMiss() {
  if (channelsEnabled) {
    ChannelRecord& record = channelRecord;
    record.motion = Vector(0.0f, 0.0f, 0.0f);
    record.colour = KUtils::Color(0.0f, 0.0f, 0.0f);
    record.transparency = KUtils::Color(1.0f, 1.0f, 1.0f);
    out.gbufId = 0;
    record.normal = hit.normal;
    record.point = hit.point;
    record.hitDistance = static_cast<float>(hit.distance);
    record.shader = nullptr;
    record.shadeData = nullptr;
    record.faceMtlID = 0;
    record.instance = nullptr;
    record.extra[0] = record.extra[1] = record.extra[2] = 0.0f;
  }
  if (missFill) fillMissForLookup();
}

void RayContext::setRay(double x, double y, const KUtils::Ray& newRay, float newTime, float newMin, float newMax,
                        const KUtils::RayDerivatives* newDerivatives, const KUtils::Color& newWeight) {
  KeloContext::setRay(x, y, newRay, newTime, newMin, newMax, newDerivatives, newWeight);
  // Drops the light, the environment override and the cached map values of the previous ray. The
  // shading frame and the UVW caches are not touched here; setRayResult empties those once the new
  // hit is known.
  resetShadingState();
}

RayContext* RayContext::newSameContext(int kind) {
  // The cast relies on the core handing out contexts that are RayContexts, as those in the
  // thread's pool are. The child's ray flags must already be set at this point, because
  // applyChildRules decides by them.
  RayContext* child = static_cast<RayContext*>(KeloContext::newSameContext(kind));
  applyChildRules(*child);
  return child;
}

RayContext* RayContext::newSpawnContext(int kind, const KUtils::Color& childWeight, unsigned flags,
                                        const Vector& normal) {
  RayContext* child = static_cast<RayContext*>(KeloContext::newSpawnContext(kind, childWeight, flags, normal));
  applyChildRules(*child);
  // These stores must follow applyChildRules, which copies the parent's own values over the same
  // fields. A parent at ray level 2 and spawn depth 1 gives a child at level 3 and depth 2.
  child->rayLevel = rayLevel + 1;
  child->spawnDepth = spawnDepth + 1;
  child->spawnMark = 1;
  child->sampleDensity = 1e18f;
  child->previousLightWeight = 1.0f;
  return child;
}

KUtils::Color RayContext::traceCurrentRay() {
  const KUtils::Color seen = KeloContext::traceCurrentRay();
  // resultAlpha belongs to the trace that has just ended, so it is read after the core's call and
  // not before.
  tracedAlpha = resultAlpha;
  tracedColor = seen;
  return seen;
}

KUtils::Color RayContext::evalDiffuse() {
  const KUtils::Color indirect = KUtils::KeloContext::evalDiffuse();
  // Without surface properties the indirect light passes unscaled. Children start with a null
  // pointer here, so a parent's multiplier does not carry over to them.
  return surfaceProperties ? indirect * surfaceProperties->receiveGIMult : indirect;
}

void RayContext::flipNormal() {
  // Keeps a cached shading frame in step with the flip, since Normal answers from shadingNormal
  // while the frame is valid. When it is not valid the negation has no effect, as
  // cacheShadingFrame writes the normal afresh before marking it usable.
  shadingNormal = -shadingNormal;
  ShadeContext::backFace = !ShadeContext::backFace;
  KeloContext::flipNormal();
}

void* RayContext::getCurrentLight() { return currentLight; }

void RayContext::setCurrentLight(void* light) { currentLight = light; }

Texmap* RayContext::getEnvironmentOverride(int* priority) {
  if (priority) *priority = envOverridePriority;
  return envOverrideMap;
}

int RayContext::setEnvironmentOverride(Texmap* map, int priority, bool onlyIfNotLower) {
  // An equal priority still replaces the stored map: with 5 stored, 5 is accepted and 4 is
  // refused. After a reset the stored priority is INT_MIN, so the first override gets in whatever
  // its priority.
  if (onlyIfNotLower && priority < envOverridePriority) return 0;
  envOverrideMap = map;
  envOverridePriority = priority;
  return 1;
}

unsigned RayContext::setFlags(unsigned bits, bool on) {
  if (on) {
    contextFlags |= bits;
    return bits;
  }
  contextFlags &= ~bits;
  return 0;
}

unsigned RayContext::testFlags(unsigned bits) { return contextFlags & bits; }

KRenderInstance* RayContext::getCurrentInstance() { return currentInstance; }

void RayContext::resetForCameraRay() {
  resetHostFields();
  // resetHostFields leaves the override alone, so it is removed separately. The last argument is
  // false because INT_MIN would otherwise be refused whenever a real override is stored.
  setEnvironmentOverride(nullptr, INT_MIN, false);
}

// Expects a context whose caches are empty, as applyChildRules leaves them: nothing is emptied
// here, so UVW values cached earlier would still be answered for the lookup.
void RayContext::prepareEnvironmentLookup(const KUtils::Ray& lookupRay) {
  float length = lookupRay.dir.length();
  // A direction of zero length is kept as it is, which avoids a division by zero.
  Vector direction = length > 0.0f ? lookupRay.dir / length : lookupRay.dir;
  hit.point = lookupRay.p;
  // With this flag P, DP, PObj and UVW answer from the view direction and its derivatives instead
  // of the hit. They test it before looking at surface data, so hit.surfaceData may keep its old
  // value.
  rayFlags |= KUtils::rayFlagEnvironment;
  hit.normal = -direction;
  viewDir = direction;
  hit.primitive = nullptr;
  hit.shadeData = nullptr;
  currentInstance = nullptr;
}

// A miss looks at the background from the ray's origin: the point there, the normals facing back
// along the view.
void RayContext::fillMissForLookup() {
  hit.point = ray.p;
  hit.normal = -viewDir;
  hit.geomNormal = -viewDir;
  origNormal = -viewDir;
}

// Takes copies, so a later change of hit.normal or hit.point shows in Normal and P only once the
// frame is cleared or cached again.
void RayContext::cacheShadingFrame() {
  shadingNormal = Normalize(shadingVectorOf(hit.normal));
  shadingPoint = shadingPointOf(hit.point);
  caches.shadingFrameValid = 1;
}

void RayContext::clearShadingFrame() { caches.shadingFrameValid = 0; }

BOOL RayContext::GetCache(Texmap* map, AColor& c) {
  int i = findCached(map, cachedColor);
  // An entry for the map alone is not enough: a map that has cached only a colour still misses
  // here when its float or point is asked for.
  if (i < 0) return FALSE;
  c = mapCacheColors[i];
  return TRUE;
}

BOOL RayContext::GetCache(Texmap* map, float& f) {
  int i = findCached(map, cachedFloat);
  if (i < 0) return FALSE;
  f = mapCacheFloats[i];
  return TRUE;
}

BOOL RayContext::GetCache(Texmap* map, Point3& p) {
  int i = findCached(map, cachedPoint);
  if (i < 0) return FALSE;
  p = mapCachePoints[i];
  return TRUE;
}

void RayContext::PutCache(Texmap* map, const AColor& c) {
  int i = cacheSlot(map, cachedColor);
  if (i >= 0) mapCacheColors[i] = c;
}

void RayContext::PutCache(Texmap* map, const float f) {
  int i = cacheSlot(map, cachedFloat);
  if (i >= 0) mapCacheFloats[i] = f;
}

void RayContext::PutCache(Texmap* map, const Point3& p) {
  int i = cacheSlot(map, cachedPoint);
  if (i >= 0) mapCachePoints[i] = p;
}

void RayContext::TossCache(Texmap* map) {
  for (int i = 0; i < caches.mapCacheCount; i++) {
    if (mapCacheKeys[i] != map) continue;
    // Lowering the count first makes last the index of the final entry. With three entries and a
    // match at 0, the count becomes 2 and entry 2 is copied to 0; if the match is the final entry,
    // it is copied onto itself. Every value array moves along with the valid bits, and the search
    // can stop because cacheSlot keeps one entry per map.
    int last = --caches.mapCacheCount;
    mapCacheKeys[i] = mapCacheKeys[last];
    mapCacheValid[i] = mapCacheValid[last];
    mapCacheColors[i] = mapCacheColors[last];
    mapCacheFloats[i] = mapCacheFloats[last];
    mapCachePoints[i] = mapCachePoints[last];
    return;
  }
}

// Requires a core that is not null and is in fact a Kelo; the cast checks neither.
Kelo& RayContext::driver() const { return *static_cast<Kelo*>(core); }

KUtils::SequenceData& RayContext::sequence() const { return *driver().getSequence(); }

KUtils::FrameData& RayContext::frame() const { return *driver().getFrame(); }

bool RayContext::cameraSpace() const { return sequence().workInCameraSpace != 0; }

// Points go through PointTransform, which includes the matrix's translation. Directions must use
// shadingVectorOf instead, or the camera's position would be added to them.
Point3 RayContext::shadingPointOf(const Vector& p) const {
  return cameraSpace() ? driver().worldToCam.PointTransform(toPoint3(p)) : toPoint3(p);
}

Point3 RayContext::shadingVectorOf(const Vector& v) const {
  return cameraSpace() ? driver().worldToCam.VectorTransform(toPoint3(v)) : toPoint3(v);
}

// When shading works in world space, VectorTo has no case for REF_WORLD and returns the vector
// unchanged, so this is correct in both modes.
Vector RayContext::worldVectorOf(const Point3& v) { return toVector(VectorTo(v, REF_WORLD)); }

KUtils::SurfaceDataInterface* RayContext::surfaceData() const {
  if (!hit.surfaceData) return nullptr;
  return static_cast<KUtils::SurfaceDataInterface*>(hit.surfaceData->findInterface(KUtils::SurfaceDataInterface::id));
}

// The initialisers must stay in the order in which HostFields declares its members, as C++
// requires. These values do not depend on the ray, so a caller may keep the result and hand it to
// setShadingView or showsShadingView.
RayContext::HostFields RayContext::hostDefaults() const {
  const KUtils::KeloSequenceParams& params = sequence().params;
  const KUtils::Color& ambient = frame().ambient;
  return {.mode = SCMODE_NORMAL,
          .doMaps = params.options_maps,
          .filterMaps = params.options_filterMaps,
          .shadow = params.options_shadows,
          .backFace = FALSE,
          .mtlNum = 0,
          .ambientLight = Color(ambient.r, ambient.g, ambient.b),
          .nLights = 0,  // the driver keeps no render-light list yet
          .rayLevel = 0,
          .xshadeID = 0,
          .globContext = &driver()};
}

void RayContext::resetShadingState() { resetShadingState(hostDefaults()); }

// Runs on a child the core has just made: first the parent's state is copied, then the exceptions
// for GI and shadow rays override it. A new field that children should inherit has to be added
// here, since a pooled context may still hold a value from earlier use.
void RayContext::applyChildRules(RayContext& child) {
  child.mode = mode;
  child.doMaps = doMaps;
  child.filterMaps = filterMaps;
  child.shadow = shadow;
  child.ShadeContext::backFace = ShadeContext::backFace;
  child.mtlNum = mtlNum;
  child.ambientLight = ambientLight;
  child.nLights = nLights;
  child.rayLevel = rayLevel;
  child.xshadeID = xshadeID;
  child.atmosSkipLight = atmosSkipLight;
  child.currentLight = currentLight;
  child.envOverrideMap = envOverrideMap;
  child.envOverridePriority = envOverridePriority;
  child.surfaceProperties = nullptr;
  child.currentInstance = nullptr;
  child.sampleDensity = sampleDensity;
  child.previousLightWeight = previousLightWeight;
  child.passKind = passKind;
  child.spawnDepth = spawnDepth;
  child.tracedAlpha = KUtils::Color(0.0f, 0.0f, 0.0f);
  child.tracedColor = KUtils::Color(0.0f, 0.0f, 0.0f);
  child.lightSample = lightSample;
  child.irradianceSample = irradianceSample;
  child.recordFirstHit = recordFirstHit;
  child.hasLightWeights = hasLightWeights;
  child.lightWeights = lightWeights;
  child.spawnMark = 0;
  child.missFill = missFill;
  child.textureEvaluation = textureEvaluation;
  // Decided by the child's own flags and the sequence's options, not by the parent's setting. With
  // options_filterMaps on and options_mtl_filterMaps_indirect off, a GI child does not filter even
  // when its parent does.
  if (child.rayFlags & giFilteredRays) {
    const KUtils::KeloSequenceParams& params = sequence().params;
    child.filterMaps = params.options_filterMaps && params.options_mtl_filterMaps_indirect;
  }
  // Must come after the copy of mode above, which would otherwise put the parent's mode back.
  if (child.rayFlags & KUtils::rayFlagShadow) child.mode = SCMODE_SHADOW;
  child.resetCaches();
}

int RayContext::findCached(Texmap* map, int bit) const {
  for (int i = 0; i < caches.mapCacheCount; i++)
    if (mapCacheKeys[i] == map && (mapCacheValid[i] & bit)) return i;
  return -1;
}

// Marks the value as valid before it is stored, so the caller must write the matching array
// element straight away, as the PutCache overloads do.
int RayContext::cacheSlot(Texmap* map, int bit) {
  for (int i = 0; i < caches.mapCacheCount; i++) {
    if (mapCacheKeys[i] == map) {
      mapCacheValid[i] |= bit;
      return i;
    }
  }
  // Reached only for a map without an entry. With five maps cached a sixth gets -1, while those
  // five can still add or replace values.
  if (caches.mapCacheCount == mapCacheSize) return -1;
  int i = caches.mapCacheCount++;
  mapCacheKeys[i] = map;
  mapCacheValid[i] = bit;
  return i;
}

Class_ID RayContext::ClassID() { return RayContextClassId; }

BOOL RayContext::InMtlEditor() { return driver().inMtlEdit; }

int RayContext::Antialias() { return 0; }

int RayContext::ProjType() { return frame().orthographic ? PROJ_PARALLEL : PROJ_PERSPECTIVE; }

LightDesc* RayContext::Light(int n) { return currentInstance ? currentInstance->Light(n) : nullptr; }

TimeValue RayContext::CurTime() { return static_cast<TimeValue>(frame().time); }

int RayContext::NodeID() { return currentInstance ? currentInstance->nodeID : 0; }

INode* RayContext::Node() { return currentInstance ? currentInstance->GetINode() : nullptr; }

Object* RayContext::GetEvalObject() { return currentInstance ? currentInstance->GetEvalObject() : nullptr; }

Point3 RayContext::BarycentricCoords() { return toPoint3(hit.bary); }

int RayContext::FaceNumber() { return hit.faceIndex; }

Point3 RayContext::Normal() {
  // Both branches give a unit normal in shading space; the cached one saves the transform and the
  // square root.
  return caches.shadingFrameValid ? shadingNormal : Normalize(shadingVectorOf(hit.normal));
}

// Takes a shading-space normal and stores it as a unit vector in world space, which ReflectVector
// relies on. A valid shading frame is not updated.
void RayContext::SetNormal(Point3 p) { hit.normal = toVector(Normalize(VectorTo(p, REF_WORLD))); }

Point3 RayContext::OrigNormal() { return Normalize(shadingVectorOf(origNormal)); }

Point3 RayContext::GNormal() { return Normalize(shadingVectorOf(hit.geomNormal)); }

float RayContext::Curve() { return 0.0f; }

Point3 RayContext::V() { return Normalize(shadingVectorOf(viewDir)); }

// Stored without normalising; V normalises when it is read. OrigView reads initialDirection and is
// therefore unaffected.
void RayContext::SetView(Point3 p) { viewDir = worldVectorOf(p); }

Point3 RayContext::OrigView() { return VectorFrom(toPoint3(initialDirection), REF_WORLD); }

// Mirrors the view about the normal, computed in world space and converted at the end. For v = (0,
// 0, -1) and n = (0, 0, 1) the dot product is -1, so the result is (0, 0, 1). The formula needs n
// to have unit length; v may have any length.
Point3 RayContext::ReflectVector() {
  const Vector& v = viewDir;
  const Vector& n = hit.normal;
  return VectorFrom(toPoint3(v - n * (2.0f * (n * v))), REF_WORLD);
}

Point3 RayContext::RefractVector(float relativeIor) {
  const Vector n = flippedNormal ? -hit.normal : hit.normal;
  const Vector result = refractDirection(viewDir, n, relativeIor, totalInternalReflection);
  // totalInternalReflection is filled in by refractDirection, so this test has to follow the call.
  // A mirrored ray stays on the side it came from.
  if (totalInternalReflection) ShadeContext::backFace = FALSE;
  return VectorFrom(toPoint3(result), REF_WORLD);
}

void RayContext::SetIOR(float value) { ior = value; }

float RayContext::GetIOR() { return ior; }

Point3 RayContext::CamPos() { return PointFrom(toPoint3(frame().cameraToWorld.offs), REF_WORLD); }

Point3 RayContext::P() {
  // Tested before the cached frame, so a lookup answers with its direction even if a frame is
  // valid. The direction is converted as a vector, which keeps the camera's position out of it.
  if (environmentLookup()) return shadingVectorOf(viewDir) * 100.0f;
  return caches.shadingFrameValid ? shadingPoint : shadingPointOf(hit.point);
}

void RayContext::DP(Point3& dpdx, Point3& dpdy) {
  if (environmentLookup()) {
    // Uses the same factor of 100 as P, so the derivatives fit the point: a change in direction of
    // 0.001 per pixel becomes 0.1.
    dpdx = shadingVectorOf(derivatives.dDdx) * 100.0f;
    dpdy = shadingVectorOf(derivatives.dDdy) * 100.0f;
    return;
  }
  dpdx = shadingVectorOf(dPdx);
  dpdy = shadingVectorOf(dPdy);
}

Point3 RayContext::DP() {
  Point3 dpdx, dpdy;
  DP(dpdx, dpdy);
  return absoluteSum(dpdx, dpdy);
}

Point3 RayContext::PObj() {
  // Unlike P, the direction stays in world space here, whichever space shading works in;
  // objectDerivatives scales its derivatives to match.
  if (environmentLookup()) return toPoint3(viewDir * 100.0f);
  KUtils::SurfaceDataInterface* data = surfaceData();
  return data ? toPoint3(data->getObjectPoint(*this)) : Point3(0.0f, 0.0f, 0.0f);
}

Point3 RayContext::DPObj() {
  Vector a, b;
  objectDerivatives(a, b);
  return absoluteSum(toPoint3(a), toPoint3(b));
}

Box3 RayContext::ObjectBox() {
  return currentInstance ? currentInstance->obBox : Box3(Point3(-1.0f, -1.0f, -1.0f), Point3(1.0f, 1.0f, 1.0f));
}

Point3 RayContext::PObjRelBox() {
  Box3 box = ObjectBox();
  Point3 p = PObj();
  Point3 size = box.pmax - box.pmin;
  // Maps the box to -1..1 on each axis, with its centre at 0. With pmin.x = 0 and pmax.x = 10, a
  // point at x = 7.5 gives 2 * 7.5 / 10 - 1 = 0.5.
  return Point3(2.0f * (p.x - box.pmin.x) / size.x - 1.0f, 2.0f * (p.y - box.pmin.y) / size.y - 1.0f,
                2.0f * (p.z - box.pmin.z) / size.z - 1.0f);
}

Point3 RayContext::DPObjRelBox() {
  Box3 box = ObjectBox();
  Point3 size = box.pmax - box.pmin;
  Vector a, b;
  objectDerivatives(a, b);
  Point3 sum = absoluteSum(toPoint3(a), toPoint3(b));
  // The scale of PObjRelBox without its offset, which drops out of a derivative: a width of 0.5 in
  // a box 10 wide becomes 0.1.
  return Point3(2.0f * sum.x / size.x, 2.0f * sum.y / size.y, 2.0f * sum.z / size.z);
}

void RayContext::ScreenUV(Point2& uv, Point2& duv) {
  const float width = static_cast<float>(frame().imageWidth), height = static_cast<float>(frame().imageHeight);
  // Sample rows count downwards while v counts upwards, hence the subtraction. In a 640 by 480
  // image the sample (320, 120) gives (0.5, 0.75), and duv is one pixel, (1/640, 1/480).
  uv = Point2(static_cast<float>(sampleX) / width, 1.0f - static_cast<float>(sampleY) / height);
  duv = Point2(1.0f / width, 1.0f / height);
}

IPoint2 RayContext::ScreenCoord() {
  // With a fieldMask other than 3 the row is doubled: a sampleY of 10.5 gives row 21, against row
  // 10 with both fields. The floor below sends -0.5 to -1, where a plain cast would give 0.
  double y = frame().fieldMask == 3 ? sampleY : 2.0 * sampleY;
  return IPoint2(static_cast<int>(std::floor(sampleX)), static_cast<int>(std::floor(y)));
}

Point2 RayContext::SurfacePtScreen() {
  return driver().mapCameraToScreen(toPoint3(frame().worldToCamera.transformPoint(hit.point)));
}

Point3 RayContext::UVW(int channel) {
  // One channel is held at a time, so alternating between two channels computes the value on each
  // call. The channel must not be -1, which marks the empty cache and would match it here.
  if (caches.uvwChannel == channel) return cachedUVW;
  Point3 uvw(0.0f, 0.0f, 0.0f);
  if (environmentLookup()) {
    uvw = shadingVectorOf(viewDir) * 100.0f;
  } else if (hit.shadeData) {
    uvw = finiteOrZero(hit.shadeData->getUVWcoords(*this, channel));
  }
  cachedUVW = uvw;
  caches.uvwChannel = channel;
  return uvw;
}

Point3 RayContext::DUVW(int channel) {
  if (caches.duvwChannel == channel) return cachedDUVW;
  Point3 duvw(0.0f, 0.0f, 0.0f);
  if (hit.shadeData) {
    Vector derivs[2];
    hit.shadeData->getUVWderivs(*this, channel, derivs);
    duvw = absoluteSum(toPoint3(derivs[0]), toPoint3(derivs[1]));
    // One test covers all three components, because a NaN or an infinity in any of them carries
    // through the sum. The whole result then becomes zero, whereas UVW clears only the components
    // at fault.
    if (!std::isfinite(duvw.x + duvw.y + duvw.z)) duvw = Point3(0.0f, 0.0f, 0.0f);
  }
  cachedDUVW = duvw;
  caches.duvwChannel = channel;
  return duvw;
}

void RayContext::DPdUVW(Point3 dP[3], int channel) {
  if (!hit.shadeData) return;
  Vector bases[3];
  hit.shadeData->getUVWbases(*this, channel, bases);
  for (Vector& base : bases) {
    float length = base.length();
    // Bases too short to give a dependable direction stay unscaled. A NaN length also fails the
    // comparison, so the bad base reaches the check below as it was.
    if (length > 1e-12f) base /= length;
  }
  // The check covers the first base and only logs; the bases are still converted and written to dP
  // afterwards.
  if (!isFinite(bases[0]))
    if (KUtils::ProgressCallback* progress = sequence().progress)
      progress->logMessage(4, 10000, "Invalid bump basis (XYZ %g, %g, %g).\n", bases[0].x, bases[0].y, bases[0].z);
  for (int i = 0; i < 3; i++) dP[i] = shadingVectorOf(bases[i]);
}

Point3 RayContext::UVWNormal(int channel) {
  return hit.shadeData ? toPoint3(hit.shadeData->getUVWnormal(*this, channel)) : Point3(0.0f, 0.0f, 1.0f);
}

// Looks along this context's own ray. The unnamed flag has no influence, and the transparency
// returned is black in every case.
void RayContext::GetBGColor(Color& bgcol, Color& transp, BOOL) {
  KUtils::Color background = driver().getMaxBgColor(ray, *this);
  bgcol = Color(background.r, background.g, background.b);
  transp = Color(0.0f, 0.0f, 0.0f);
}

float RayContext::CamNearRange() { return frame().envRangeNear; }

float RayContext::CamFarRange() { return frame().envRangeFar; }

// Takes p from shading space to the frame ito. Asking for the space shading already works in
// matches no case and returns p as it is. PointFrom goes the other way, so the two must be changed
// together.
Point3 RayContext::PointTo(const Point3& p, RefFrame ito) {
  if (cameraSpace()) {
    if (ito == REF_WORLD) return driver().camToWorld.PointTransform(p);
    if (ito == REF_OBJECT && currentInstance) return currentInstance->camToObj.PointTransform(p);
  } else {
    if (ito == REF_CAMERA) return driver().worldToCam.PointTransform(p);
    // In world space the object transform comes from the hit's surface data, while in camera space
    // it comes from the current instance's matrices. Either source may be absent, and then p is
    // returned unchanged.
    if (ito == REF_OBJECT)
      if (KUtils::SurfaceDataInterface* data = surfaceData()) return toPoint3(data->worldToObjectPoint(*this, toVector(p)));
  }
  return p;
}

Point3 RayContext::PointFrom(const Point3& p, RefFrame ifrom) {
  if (cameraSpace()) {
    if (ifrom == REF_WORLD) return driver().worldToCam.PointTransform(p);
    if (ifrom == REF_OBJECT && currentInstance) return currentInstance->objToCam.PointTransform(p);
  } else {
    if (ifrom == REF_CAMERA) return driver().camToWorld.PointTransform(p);
    if (ifrom == REF_OBJECT)
      if (KUtils::SurfaceDataInterface* data = surfaceData()) return toPoint3(data->objectToWorldPoint(*this, toVector(p)));
  }
  return p;
}

// The counterpart of PointTo for directions: the same cases, but with transforms that leave out
// translation.
Point3 RayContext::VectorTo(const Point3& p, RefFrame ito) {
  if (cameraSpace()) {
    if (ito == REF_WORLD) return driver().camToWorld.VectorTransform(p);
    if (ito == REF_OBJECT && currentInstance) return currentInstance->camToObj.VectorTransform(p);
  } else {
    if (ito == REF_CAMERA) return driver().worldToCam.VectorTransform(p);
    if (ito == REF_OBJECT)
      if (KUtils::SurfaceDataInterface* data = surfaceData()) return toPoint3(data->worldToObjectVector(*this, toVector(p)));
  }
  return p;
}

Point3 RayContext::VectorFrom(const Point3& p, RefFrame ifrom) {
  if (cameraSpace()) {
    if (ifrom == REF_WORLD) return driver().worldToCam.VectorTransform(p);
    if (ifrom == REF_OBJECT && currentInstance) return currentInstance->objToCam.VectorTransform(p);
  } else {
    if (ifrom == REF_CAMERA) return driver().camToWorld.VectorTransform(p);
    if (ifrom == REF_OBJECT)
      if (KUtils::SurfaceDataInterface* data = surfaceData()) return toPoint3(data->objectToWorldVector(*this, toVector(p)));
  }
  return p;
}

// The host gives dir in camera space; the ray needs it in world space whichever space shading
// works in.
AColor RayContext::EvalGlobalEnvironMap(Point3 dir) {
  // Exactly one of the two calls converts. In camera space VectorFrom returns dir unchanged and
  // worldVectorOf applies camToWorld; in world space VectorFrom applies it and worldVectorOf
  // changes nothing.
  KUtils::Ray lookup(hit.point, worldVectorOf(VectorFrom(dir, REF_CAMERA)));
  KUtils::Color background = driver().getMaxBgColor(lookup, *this);
  return AColor(background.r, background.g, background.b, 1.0f);
}

void RayContext::objectDerivatives(Vector& a, Vector& b) const {
  // The environment case comes first because a lookup may still carry the surface data of the hit
  // it started from.
  if (environmentLookup()) {
    a = derivatives.dDdx * 100.0f;
    b = derivatives.dDdy * 100.0f;
  } else if (KUtils::SurfaceDataInterface* data = surfaceData()) {
    a = data->worldToObjectVector(*this, dPdx);
    b = data->worldToObjectVector(*this, dPdy);
  } else {
    a = b = Vector(0.0f, 0.0f, 0.0f);
  }
}
