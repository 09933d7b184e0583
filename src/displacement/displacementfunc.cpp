#include "displacement/displacementfunc.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <optional>

#include "displacement/displacementsettings.h"
#include "displacement/displacementshadedata.h"
#include "driver/genthreaddata.h"
#include "driver/raycontext.h"
#include "driver/threaddatarenderer.h"
#include "foundation/threadcrashmarker.h"
#include "geometry/corerecords.h"
#include "geometry/krenderinstance.h"
#include "geometry/shadinginterfaceholder.h"
#include "geometry/staticmeshinfo.h"
#include "geometry/statictransformedmesh.h"
#include "host/mtl.h"
#include "host/noise.h"
#include "sobrane/intersectiondata.h"
#include "sobrane/keloframedata.h"
#include "sobrane/kelorenderer.h"
#include "sobrane/kelothreaddata.h"
#include "sobrane/progresscallback.h"
#include "sobrane/ray.h"
#include "sobrane/raycastrecord.h"

using KUtils::Vector;

namespace {

const char* const sourceFile = ".\\src\\displacementfunc";

// Normals shorter than these (squared) leave a point undisplaced.
constexpr float fixedNormalLimit = 1e-18f;
constexpr float subdivNormalLimit = 1e-12f;

// A step of an evaluation as the marker keeps it: its line and label lie in a row there, and a
// step moves the marker on with one store of the pair.
struct CrashSite {
  int line;
  const char* label;
};
static_assert(sizeof(CrashSite) == 16 && offsetof(ThreadCrashMarker, label) == offsetof(ThreadCrashMarker, line) + 8,
              "moveCrashSite stores a site as the marker's line and label");
static_assert(offsetof(ThreadCrashMarker, file) == offsetof(ThreadCrashMarker, owner) + 8,
              "markWhole stores the marker's owner and file as a pair");

void moveCrashSite(ThreadCrashMarker& marker, const CrashSite& site) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&marker.line), _mm_loadu_si128(reinterpret_cast<const __m128i*>(&site)));
}

// The marker set whole: owner, the file of this source and the step.
void markWhole(ThreadCrashMarker& marker, KUtils::ProgressCallback* owner, const CrashSite& site) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&marker.owner),
                   _mm_set_epi64x(reinterpret_cast<intptr_t>(sourceFile), reinterpret_cast<intptr_t>(owner)));
  moveCrashSite(marker, site);
}

constexpr CrashSite evaluating{111, "Evaluating displacement function"};
constexpr CrashSite faking{160, "Evaluating displacement function {2}"};
constexpr CrashSite mapping{176, "Evaluating displacement function {3}"};
constexpr CrashSite blending{181, "Evaluating displacement function {4}"};
constexpr CrashSite finishing{189, "Evaluating displacement function {5}"};
constexpr CrashSite done{196, "Done evaluating displacement function"};

float clamp01(float v) { return v > 1.0f ? 1.0f : (v > 0.0f ? v : 0.0f); }

Vector cameraPosition(KUtils::KeloCore* core) {
  const KUtils::KeloFrameData* frame = coreFrame(core);
  return frame ? frame->cameraToWorld.offs : Vector(0.0f, 0.0f, 0.0f);
}

// The reciprocal lengths 1 / √s, a root then a division as the core's view derivation makes them,
// of the squared lengths s that a direction normalised once has: such a square lies within a few
// units in the last place of 1, where its bits index the table. The faked hit's view then takes a
// load in place of a root and a division.
class NearUnitRoots {
public:
  static constexpr uint32_t span = 64;  // squares from 32 steps below 1 to 31 above

  NearUnitRoots() {
    for (uint32_t i = 0; i < span; i++) reciprocals[i] = 1.0f / std::sqrt(std::bit_cast<float>(first + i));
  }
  // The index of square, span or more when it lies outside.
  static uint32_t indexOf(float square) { return std::bit_cast<uint32_t>(square) - first; }
  float reciprocal(uint32_t index) const { return reciprocals[index]; }

private:
  static constexpr uint32_t first = std::bit_cast<uint32_t>(1.0f) - span / 2;
  float reciprocals[span];
};

const NearUnitRoots nearUnitRoots;

// The ray level of the faked hit: past the depth limit of any map, so that a map that traces
// answers as at the end of a ray tree. Its rays would meet displaced surfaces, whose normals
// evaluate the map again, four times each, for as long as the rays keep meeting them; and the
// heights of geometry compiled while such a ray is traced would depend on the thread's nesting.
// The room above it is for the levels of rays spawned from it.
constexpr int displacementRayLevel = INT_MAX / 2;

// Where the marks of an evaluation without a log go.
thread_local ThreadCrashMarker unloggedMarker;

// The last owner name handed to a function's setup.
std::atomic<uint64_t> lastCornersOwner{0};

// The faked hit's surface and shade data of one render thread, made for one function's frame and
// kept between its evaluations, with the face corners they asked last, the context the last
// evaluation took and the count that tells whether it ended normally.
class EvaluationScratch final : public ThreadScratch {
public:
  uint64_t owner = 0;
  std::optional<DisplacementSurfaceHolder> surface;
  std::optional<DisplacementShadeData> shadeData;
  KUtils::FaceUVWCache corners;
  // The host fields as the faked hit shows them, but for the face's material number; taken when
  // the kept context was prepared whole.
  RayContext::HostFields hostFields{};
  RayContext* keptContext = nullptr;
  // The thread's handout count before the last evaluation took its context, one more once that
  // evaluation ended normally: the count the next one finds when the pool handed out nothing in
  // between.
  uint64_t keptHandouts = 0;
  bool busy = false;  // an evaluation's hit is aimed at these holders
  // For an evaluation nested in the map of the one using this scratch, as when the map traces into
  // displaced geometry that compiles on this thread: the outer hit's holders stay aimed at the
  // outer point.
  std::unique_ptr<EvaluationScratch> inner;
};

// The first scratch below outer that no evaluation uses. Out of line: evaluations seldom nest.
[[gnu::noinline]] EvaluationScratch& innerScratch(EvaluationScratch& outer) {
  EvaluationScratch* scratch = &outer;
  while (scratch->busy) {
    if (!scratch->inner) scratch->inner = std::make_unique<EvaluationScratch>();
    scratch = scratch->inner.get();
  }
  return *scratch;
}

// The thread's scratch for an evaluation at the current depth of nesting, made for function's
// frame when it was another's.
EvaluationScratch& scratchFor(GenThreadData& thread, const DisplacementFunction& function) {
  if (!thread.displacementScratch) thread.displacementScratch = std::make_unique<EvaluationScratch>();
  // Only evaluations make this thread's scratch.
  auto& outermost = static_cast<EvaluationScratch&>(*thread.displacementScratch);
  EvaluationScratch& scratch = outermost.busy ? innerScratch(outermost) : outermost;
  if (scratch.owner != function.cornersOwner) {
    scratch.surface.emplace(function.mesh, nullptr, nullptr, nullptr);
    scratch.shadeData.emplace(0, function.shadeData, function.filterBlur, function.startMesh->meshInfo,
                              &scratch.corners, function.cornersOwner);
    scratch.owner = function.cornersOwner;
    scratch.keptContext = nullptr;
  }
  return scratch;
}

// Whether context is the one the thread's last evaluation with scratch kept, its faked hit still
// in place, with handouts the thread's count before it was taken: neither that evaluation's map
// nor anything after it took a context from the pool, as tracing or a lookup of the environment
// would, nor traced the context itself. So the fields that are the same at every point still hold,
// and only what the map could change through its shade-context view needs setting again.
bool holdsKept(const EvaluationScratch& scratch, const RayContext* context, uint64_t handouts) {
  return context && context == scratch.keptContext && handouts == scratch.keptHandouts &&
         context->hit.shadeData == &*scratch.shadeData;
}

// The outermost scratch of the thread when it is function's frame's and no evaluation uses it,
// and the context its last evaluation kept heads the pool, prepared; null otherwise. Loads only:
// the caller then takes the context without a call on the way.
EvaluationScratch* keptScratch(GenThreadData& thread, const DisplacementFunction& function) {
  // Only evaluations make this thread's scratch.
  auto* scratch = static_cast<EvaluationScratch*>(thread.displacementScratch.get());
  if (!scratch || scratch->busy || scratch->owner != function.cornersOwner) return nullptr;
  return holdsKept(*scratch, thread.nextContext(), thread.getHandouts()) ? scratch : nullptr;
}

}  // namespace

// A pooled context of the thread and its scratch for one evaluation. However the evaluation ends,
// the kept surface and shade data drop what a map listed on them, as holders that lived for one
// evaluation would, and the context goes back to the pool of the thread it came from.
class DisplacementFunction::FakedHit {
public:
  // context: just taken from thread's pool; the caller has scratch's keptContext and keptHandouts
  // name it and the thread's count before the take.
  FakedHit(GenThreadData& thread, EvaluationScratch& scratch, RayContext& context)
      : context(context), thread(thread), scratch(scratch) {
    scratch.busy = true;
  }
  [[gnu::always_inline]] ~FakedHit() {
    scratch.busy = false;
    scratch.surface->clearInterfaces();
    scratch.shadeData->clearInterfaces();
    thread.releaseContext(&context);
  }
  FakedHit(const FakedHit&) = delete;
  FakedHit& operator=(const FakedHit&) = delete;

  // After an evaluation that ended normally: the next one on the thread may take the context as
  // prepared when the pool hands out nothing in between. Nested evaluations keep in scratches of
  // their own, so the count is still the one before the take.
  void keep() { scratch.keptHandouts++; }

  RayContext& context;
  GenThreadData& thread;
  EvaluationScratch& scratch;
};

namespace {

// The faked hit's fields that are the same at every point of the function's frame, set up whole
// on a context that the thread's last evaluation did not keep, as clear, the core's setRay and
// setRayResult leave them; evaluate then sets what differs from point to point. Out of line:
// evaluations on a thread mostly take back the context they kept.
[[gnu::noinline]] void prepareWhole(const DisplacementFunction& function, EvaluationScratch& scratch,
                                    RayContext& context, int threadIndex) {
  context.clear(threadIndex, 0, nullptr, 0);
  // clear has just reset the shading state that the context's own setRay would reset again.
  context.KeloContext::setRay(0.0, 0.0, KUtils::Ray(cameraPosition(function.core), Vector(0.0f, 0.0f, 1.0f)), 0.0f,
                              0.0, static_cast<double>(1e18f), nullptr, KUtils::Color(1.0f, 1.0f, 1.0f));
  context.rayLevel = displacementRayLevel;
  context.rayFlags = 0x20001;
  context.missFill = 0;
  KUtils::IntersectionData& hit = context.hit;
  hit.primitive = nullptr;
  hit.surfaceShader = function.shader;
  hit.surfaceData = &*scratch.surface;
  hit.shadeData = &*scratch.shadeData;
  hit.volume = nullptr;
  hit.surfaceProperties = &function.instance->surfaceProperties;
  hit.extra = 0;
  hit.e1 = Vector(1.0f, 0.0f, 0.0f);
  hit.e2 = Vector(0.0f, 1.0f, 0.0f);
  context.setRayResult(1, &hit, 0);
  if (!function.useObjectMtl) context.filterMaps = function.filterMap;
  static_cast<ShadeContext&>(context).backFace = 0;
  const float blur = function.filterBlur;
  context.dPdx = context.dPdy = Vector(blur, blur, blur);
  context.currentInstance = function.instance;
  scratch.hostFields = context.hostDefaults();
  scratch.hostFields.filterMaps = context.filterMaps;
  scratch.hostFields.rayLevel = context.rayLevel;
}

}  // namespace

void DisplacementFunction::setup(const DisplacementSettings& settings, Texmap* map,
                                 KUtils::ProgressCallback* progressCallback, KUtils::KeloCore* keloCore,
                                 const StaticTransformedMesh* start, const StaticTransformedMesh* end, float startTime,
                                 float endTime, KUtils::SurfaceShader* surfaceShader, KRenderInstance* renderInstance,
                                 KUtils::DefaultShadeData* meshShadeData, ShadingInterfaceHolder* renderMesh) {
  texmap = map;
  useObjectMtl = settings.useObjectMtl;
  amount = settings.amount;
  shift = settings.shift;
  filterMap = settings.filterMap;
  keepContinuity = settings.keepContinuity;
  edgeThresh = settings.edgeThresh;
  waterLevel = settings.waterLevel;
  viewDependent = settings.viewDependent;
  edgeLength = settings.edgeLength;
  progress = progressCallback;
  tightBounds = settings.tightBounds;
  minDisplacement = settings.minDisplacement;
  maxDisplacement = settings.maxDisplacement;
  filterBlur = settings.filterBlur;
  core = keloCore;
  startMesh = start;
  endMesh = end;
  t0 = startTime;
  t1 = endTime;
  shader = surfaceShader;
  instance = renderInstance;
  shadeData = meshShadeData;
  mesh = renderMesh;
  cameraOrigin = cameraPosition(core);
  cornersOwner = lastCornersOwner.fetch_add(1, std::memory_order_relaxed) + 1;
}

Vector DisplacementFunction::evaluate(int threadIndex, int face, float b1, float b2, const Vector& p, float time,
                                      const Vector& n, const Vector& g) {
  // Mostly the thread takes back the context it kept, with no call before the map's: the point's
  // values then stay in registers until they are stored in the context. Noise makes no context,
  // and blending reads the point's values after the map: both take the other way.
  EvaluationScratch* kept = nullptr;
  if ((texmap != nullptr || useObjectMtl) && !keepContinuity) kept = keptScratch(threadData(threadIndex), *this);
  float h;
  if (kept) {
    GenThreadData& thread = threadData(threadIndex);
    FakedHit faked(thread, *kept, *thread.takePooled());
    h = heightAt(faked, face, b1, b2, p, time, n, g, false);
  } else {
    h = heightAfresh(threadIndex, face, b1, b2, p, time, n, g);
  }
  return Vector(0.0f, 0.0f, h);
}

[[gnu::noinline]] float DisplacementFunction::heightAfresh(int threadIndex, int face, float b1, float b2,
                                                           const Vector& p, float time, const Vector& n,
                                                           const Vector& g) {
  markWhole(crashMarker(), progress, evaluating);
  if (texmap == nullptr && !useObjectMtl) return clamp01(noise3(Point3(0.1f * p.x, 0.1f * p.y, 0.1f * p.z))) * amount;
  GenThreadData& thread = threadData(threadIndex);
  EvaluationScratch& scratch = scratchFor(thread, *this);
  const uint64_t handouts = thread.getHandouts();
  const bool prepared = holdsKept(scratch, thread.nextContext(), handouts);
  FakedHit faked(thread, scratch, *thread.newContext());
  scratch.keptContext = &faked.context;
  scratch.keptHandouts = handouts;
  if (!prepared) prepareWhole(*this, scratch, faked.context, threadIndex);
  return heightAt(faked, face, b1, b2, p, time, n, g, keepContinuity);
}

ThreadCrashMarker& DisplacementFunction::crashMarker() const {
  // Without a log the marks go nowhere.
  return progress ? threadCrashMarker : unloggedMarker;
}

GenThreadData& DisplacementFunction::threadData(int threadIndex) const {
  // The driver's thread data, whose type only the driver's core makes: the lookup and the pool's
  // fast path are inline.
  return *static_cast<ThreadDataRenderer*>(static_cast<KUtils::KeloRenderer*>(core))->threadDataAt(threadIndex);
}

[[gnu::always_inline]] inline float DisplacementFunction::heightAt(FakedHit& faked, int face, float b1, float b2,
                                                                   const Vector& p, float time, const Vector& n,
                                                                   const Vector& g, int blend) {
  RayContext& context = faked.context;
  EvaluationScratch& scratch = faked.scratch;
  // The point's vectors as values: the floats stored in the context below could alias the
  // caller's, which each later use would then load again.
  const Vector point = p, normal = n;

  // Of what the core's setRay sets, the fields that differ from point to point. First: the ray's
  // square root and division are the longest chain of the call, which the work after them then
  // overlaps. The origin is the frame's camera, which the context holds since it was prepared; the
  // copy taken at setup serves whenever the two agree bit for bit, and the chain then starts
  // before the context is found.
  Vector toPoint = point - cameraOrigin;
  if (std::memcmp(&context.ray.p, &cameraOrigin, sizeof(Vector)) != 0) [[unlikely]]
    toPoint = point - context.ray.p;
  const float distance = toPoint.length();
  const Vector direction = distance > 0.0f ? toPoint / distance : Vector(0.0f, 0.0f, 1.0f);
  context.time = time;
  // The hit's fields that differ from point to point, written in place.
  KUtils::IntersectionData& hit = context.hit;
  hit.point = point;
  hit.normal = normal;
  hit.geomNormal = g;
  hit.faceIndex = face;
  const Vector bary(1.0f - b1 - b2, b1, b2);
  // Component by component: the floats go from their registers straight to the record.
  hit.bary.x = bary.x;
  hit.bary.y = bary.y;
  hit.bary.z = bary.z;
  hit.p0 = point;

  // setRayResult for the moved hit: the fields the same on the whole surface hold already. The
  // corners the shade data kept answer the map's texture coordinates in their channel as the
  // shade data itself would, when they are this face's.
  const KUtils::FaceUVWCache& corners = scratch.corners;
  if (corners.holds(context, corners.channel, cornersOwner))
    context.hitMoved(corners.channel, corners.at(bary));
  else
    context.hitMoved();
  const int faceMtlID = startMesh->meshInfo->getFaceMtlID(face);
  scratch.shadeData->setFaceMtlID(faceMtlID);
  scratch.surface->aim(&p, &n, &g);
  // The ray and its view last among the point's fields: their stores wait for the chain, and the
  // stores above need not queue behind them. The view is deriveHitView's, its reciprocal length
  // from the table for the normalised direction.
  context.ray.dir = direction;
  context.initialDirection = direction;
  const uint32_t viewIndex = NearUnitRoots::indexOf(direction.lengthSqr());
  if (viewIndex < NearUnitRoots::span) [[likely]] {
    context.viewDir = direction * nearUnitRoots.reciprocal(viewIndex);
    context.deriveHitSide(normal, g);
  } else {
    context.deriveHitView();
  }
  hit.distance = (toPoint * direction) / (direction * direction);
  // Stored again only when the last map changed them: shading seldom does.
  if (!context.showsShadingView(scratch.hostFields, faceMtlID)) context.setShadingView(scratch.hostFields, faceMtlID);

  // The calling thread's marker, found once the point's values are stored: in a shared library
  // finding it is a call, which they would have to outlive in memory. Nothing before can throw, so
  // its first steps are marked here, and the map's step after them. After the map it is set whole
  // again, as the map may have marked elsewhere.
  ThreadCrashMarker& marker = crashMarker();
  markWhole(marker, progress, evaluating);
  moveCrashSite(marker, faking);
  moveCrashSite(marker, mapping);
  float v = valueAt(context);

  // Marked only for blending: without it the next mark follows at once.
  if (blend && startMesh->meshInfo->connectivityBuilt.load(std::memory_order_acquire)) {
    markWhole(marker, progress, blending);
    float w = 1.0f;
    blendAcrossEdges(face, context, bary, v, w);
    v /= w;
  }

  faked.keep();
  // The height before its marks, whose stores then follow each other with no load between.
  const float h = clamp01(v) * amount + shift;
  markWhole(marker, progress, finishing);
  moveCrashSite(marker, done);
  return h;
}

float DisplacementFunction::valueAt(RayContext& context) {
  if (!useObjectMtl) return texmap->EvalMono(context);
  Mtl* material = instance->mtl;
  return material ? material->EvalDisplacement(context) : 0.0f;
}

void DisplacementFunction::blendAcrossEdges(int face, RayContext& context, const Vector& b, float& v, float& w) {
  const StaticMeshInfo* meshInfo = startMesh->meshInfo;
  for (int i = 0; i < 3; i++) {
    const int edge = (i + 1) % 3;
    const float d = b[i];
    if (!(d >= 0.0f && d <= edgeThresh)) continue;
    const int neighbour = meshInfo->faceNeighbour[3 * face + edge];
    if (neighbour < 0) continue;
    const int neighbourMtlID = meshInfo->getFaceMtlID(neighbour);
    if (neighbourMtlID == context.mtlNum && d >= 1e-6f) continue;
    context.mtlNum = neighbourMtlID;
    context.hit.faceIndex = neighbour;
    const int k = meshInfo->faceNeighbourEdge[3 * face + edge];
    Vector mirrored(0.0f, 0.0f, 0.0f);
    mirrored[(k + 2) % 3] = -d;
    mirrored[(k + 1) % 3] = (1.0f + d) * b[(i + 1) % 3] / (1.0f - d);
    mirrored[k] = (1.0f + d) * b[(i + 2) % 3] / (1.0f - d);
    context.hit.bary = mirrored;
    context.hitMoved();
    const float c = (edgeThresh - d) / edgeThresh;
    v += c * valueAt(context);
    w += c;
  }
}

float DisplacementFunction::motionFraction(float time) const { return t1 != t0 ? (time - t0) / (t1 - t0) : 0.0f; }

Vector* DisplacementFunction::evalDisplacement(Vector* out, int threadIndex, int face, float b1, float b2,
                                               const Vector& p) {
  const Vector n = startMesh->getNormal(face, Vector(1.0f - b1 - b2, b1, b2));
  const Vector g = startMesh->getGNormal(face);
  *out = n.lengthSqr() >= fixedNormalLimit && g.lengthSqr() >= fixedNormalLimit
             ? evaluate(threadIndex, face, b1, b2, p, 0.0f, n, g)
             : Vector(0.0f, 0.0f, 0.0f);
  return out;
}

Vector* DisplacementFunction::getSmoothNormal(Vector* out, KUtils::KeloContext*, int face, float b1, float b2) {
  *out = startMesh->getNormal(face, Vector(1.0f - b1 - b2, b1, b2));
  return out;
}

float DisplacementFunction::getWaterLevel(int) { return waterLevel; }

int DisplacementFunction::getEdgeSegments(const Vector& p0, const Vector& p1) {
  float a = (p0 - p1).length();
  if (viewDependent) {
    const KUtils::KeloFrameData* frame = coreFrame(core);
    const Vector camera = cameraPosition(core);
    const float r = std::min((p0 - camera).length(), (p1 - camera).length());
    if (!(r >= 1e-12f)) return 1;
    a = static_cast<float>(frame ? frame->imageWidth : 0) * (a / r) / (frame ? frame->fov : 0.0f);
  }
  const double segments = std::floor(static_cast<double>(a) / edgeLength) + 1.0;
  if (!std::isfinite(segments)) return 1;
  return segments >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(segments);
}

int DisplacementFunction::checkAbort() { return progress ? progress->getAbort() : 0; }

void DisplacementFunction::pushTitle(const char* title) {
  if (progress) progress->pushTitle(title);
}

void DisplacementFunction::popTitle() {
  if (progress) progress->popTitle();
}

Vector* DisplacementFunction::evalDisplacement(Vector* out, int threadIndex, int face, float b1, float b2,
                                               const Vector& p, float time) {
  const Vector bary(1.0f - b1 - b2, b1, b2);
  const float m = motionFraction(time);
  const Vector n0 = startMesh->getNormal(face, bary), n1 = endMesh->getNormal(face, bary);
  const Vector g0 = startMesh->getGNormal(face), g1 = endMesh->getGNormal(face);
  const Vector n = n0 + (n1 - n0) * m;
  const Vector g = g0 + (g1 - g0) * m;
  *out = n.lengthSqr() >= fixedNormalLimit && g.lengthSqr() >= fixedNormalLimit
             ? evaluate(threadIndex, face, b1, b2, p, time, n, g)
             : Vector(0.0f, 0.0f, 0.0f);
  return out;
}

Vector* DisplacementFunction::getSmoothNormal(Vector* out, KUtils::KeloContext*, int face, float b1, float b2,
                                              float time) {
  const Vector bary(1.0f - b1 - b2, b1, b2);
  const Vector n0 = startMesh->getNormal(face, bary), n1 = endMesh->getNormal(face, bary);
  *out = n0 + (n1 - n0) * motionFraction(time);
  return out;
}

Vector* DisplacementFunction::evalDisplacement(Vector* out, int threadIndex, int face, const Vector& bary,
                                               const Vector& p) {
  const Vector n = startMesh->getNormal(face, bary);
  const Vector g = startMesh->getGNormal(face);
  *out = n.lengthSqr() >= subdivNormalLimit && g.lengthSqr() >= subdivNormalLimit
             ? evaluate(threadIndex, face, bary[1], bary[2], p, 0.0f, n, g)
             : Vector(0.0f, 0.0f, 0.0f);
  return out;
}

int DisplacementFunction::getThreadIndex(KUtils::RaycastRecord* hit) { return hit->threadIndex; }
