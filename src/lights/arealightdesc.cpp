/*
 * Turns a light node into a description the renderer can sample, intersect and shade. Update reads
 * the light's parameters, takes one AreaLightSample per motion-blur time, fixes the dome's frame
 * and builds the importance tree of a textured dome; the other methods read what it stored, so it
 * has to run first. compileGeometry then gives the light's shape to the ray server, and rays that
 * hit it come back through getSurfaceInfo for their point and normal. Dome lights have no
 * triangles: they are tested by direction, through a grid that domeDirection and domeGridPoint
 * translate to and from. Illuminate serves host materials by sampling the same light against a
 * diffuse surface.
 */
#include "lights/arealightdesc.h"

// The eight-lane directions take sinCos's vector form for AVX2 code alone, into which all of it is
// inlined: no vector passes between code with and without AVX, which -Wpsabi warns of.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "driver/diffusebsdf.h"
#include "driver/framedata.h"
#include "driver/hostvalues.h"
#include "driver/kelo.h"
#include "driver/raycontext.h"
#include "driver/sequencedata.h"
#include "foundation/sincos.h"
#include "host/inode.h"
#include "host/mtl.h"
#include "host/paramblock.h"
#include "lights/kelolight.h"
#include "lights/texmapshadecontext.h"
#include "materials/texmapresolutioninterface.h"
#include "raycast/movingtriangle.h"
#include "raycast/statictriangle.h"
#include "sobrane/globallightmanager.h"
#include "sobrane/kelorenderer.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/raycaster.h"
#include "sobrane/raycastrecord.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <immintrin.h>

using CoreColor = KUtils::Color;
using KUtils::Vector;

namespace {

constexpr float pi = std::numbers::pi_v<float>;
// Steps both from pole to pole and around the axis, so a sphere has 20 * 20 * 2 = 800 triangles
// per time sample.
constexpr int sphereSegments = 20;

// The operations of domeDirectionOf for a float and for four floats side by side, each lane of
// these getting exactly what a float alone gets; vectors go by reference, as the eight-lane forms
// below must. radiusOf is sqrt(max(0, 1 - z²)): the lanes' maximum takes its first operand only
// where it is the greater, as std::max(0, v).
void radiusOf(const float& z, float& r) { r = std::sqrt(std::max(0.0f, 1.0f - z * z)); }
void radiusOf(const __m128& z, __m128& r) {
  r = _mm_sqrt_ps(_mm_max_ps(_mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(z, z)), _mm_setzero_ps()));
}
void sinCosOf(const float& x, float& s, float& c) { sinCos(x, s, c); }
// Computes in double precision, two lanes at a time, and narrows at the end. This is what keeps a
// lane equal to the single float's result.
void sinCosOf(const __m128& x, __m128& s, __m128& c) {
  using Bits = uint64_t __attribute__((vector_size(16)));
  __m128d low[2], high[2];
  sinCosOfDouble<__m128d, Bits>(_mm_cvtps_pd(x), low[0], low[1]);
  // _mm_cvtps_pd reads the lower two lanes alone, so movehl first brings lanes 2 and 3 down.
  sinCosOfDouble<__m128d, Bits>(_mm_cvtps_pd(_mm_movehl_ps(x, x)), high[0], high[1]);
  s = _mm_movelh_ps(_mm_cvtpd_ps(low[0]), _mm_cvtpd_ps(high[0]));
  c = _mm_movelh_ps(_mm_cvtpd_ps(low[1]), _mm_cvtpd_ps(high[1]));
}

// The same for eight floats on processors with AVX2.
[[gnu::target("avx2")]] void radiusOf(const __m256& z, __m256& r) {
  r = _mm256_sqrt_ps(_mm256_max_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(z, z)), _mm256_setzero_ps()));
}
[[gnu::target("avx2")]] void sinCosOf(const __m256& x, __m256& s, __m256& c) {
  using Bits = uint64_t __attribute__((vector_size(32)));
  __m256d low[2], high[2];
  sinCosOfDouble<__m256d, Bits>(_mm256_cvtps_pd(_mm256_castps256_ps128(x)), low[0], low[1]);
  sinCosOfDouble<__m256d, Bits>(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)), high[0], high[1]);
  // _mm256_set_m128 takes the upper half first, hence high before low.
  s = _mm256_set_m128(_mm256_cvtpd_ps(high[0]), _mm256_cvtpd_ps(low[0]));
  c = _mm256_set_m128(_mm256_cvtpd_ps(high[1]), _mm256_cvtpd_ps(low[1]));
}

// Asks the processor once and keeps the answer, since domeSamples calls this for every batch. The
// AVX2 functions may run only where this is true.
bool wideFloats() {
  static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return avx2;
}

// The unit dome direction of grid point (x, y), its x, y and z in direction; F is float, or __m128
// or __m256 for four or eight points at once. Always inlined, so that the wide form takes its
// caller's instruction set.
template <class F>
[[gnu::always_inline]] inline void domeDirectionOf(const AreaLightDesc& desc, const F& x, const F& y, F direction[3]) {
  // Height along the pole is linear in x, which gives equal areas of the dome to equal areas of
  // the grid. For x = 0.25 a hemisphere has z = 0.25 and a full sphere z = -0.5.
  const F z = desc.domeSpherical ? 2.0f * x - 1.0f : x;
  F r, s, c;
  radiusOf(z, r);
  const F angle = 2.0f * pi * y;
  sinCosOf(angle, s, c);
  for (int a = 0; a < 3; a++)
    direction[a] = desc.frame[2][a] * z + (desc.frame[0][a] * c + desc.frame[1][a] * s) * r;
}

// The rows of the inverse of the matrix with rows a, b, c; zero rows for a singular one.
void invertRows(const Vector rows[3], Vector inverse[3]) {
  // The cross products of the rows, divided by the determinant, are the columns of the inverse;
  // the last loop transposes them into rows.
  const Vector bc = rows[1] ^ rows[2], ca = rows[2] ^ rows[0], ab = rows[0] ^ rows[1];
  const float det = rows[0] * bc;
  // A light scaled to zero along an axis ends here, as does an overflowing or NaN determinant.
  // Zero rows keep infinities out of later transforms.
  if (det == 0.0f || !std::isfinite(det)) {
    for (int i = 0; i < 3; i++) inverse[i] = Vector(0.0f, 0.0f, 0.0f);
    return;
  }
  for (int i = 0; i < 3; i++) inverse[i] = Vector(bc[i], ca[i], ab[i]) / det;
}

// Flattens three corners to x, y, z triples, the layout in which the ray server is given
// triangles.
void putCorners(float out[9], const Vector& a, const Vector& b, const Vector& c) {
  const Vector corners[3] = {a, b, c};
  for (int i = 0; i < 3; i++)
    for (int k = 0; k < 3; k++) out[3 * i + k] = corners[i][k];
}

// The light's triangles of one time sample: the plane's two, or the sphere's latitude-longitude
// grid; visit(a, b, c) for each.
template <class Visit>
void forEachTriangle(int type, const AreaLightSample& s, Visit&& visit) {
  // The corners' order decides the side the geometric normal faces. Corners 0, 2, 1 of a square
  // from -1 to 1 have edges (2, 2) and (2, 0), whose cross product is -4: against axis[2] for
  // right-handed axes.
  if (type == lightPlane) {
    visit(s.corner[0], s.corner[2], s.corner[1]);
    visit(s.corner[0], s.corner[3], s.corner[2]);
    return;
  }
  // The radius is size[0] in world units around the centre. The axes are not used, so rotating or
  // scaling the node leaves the sphere's shape as it is.
  const float r = s.size[0];
  auto point = [&](int i, int j) {
    const float theta = -0.5f * pi + pi * static_cast<float>(i) / sphereSegments;
    const float phi = 2.0f * pi * static_cast<float>(j) / sphereSegments;
    return s.centre + Vector(std::cos(theta) * std::cos(phi), std::cos(theta) * std::sin(phi), std::sin(theta)) * r;
  };
  for (int i = 0; i < sphereSegments; i++)
    for (int j = 0; j < sphereSegments; j++) {
      // At each pole one of the two triangles shrinks to almost nothing, because a whole row of
      // points falls together there. It is still visited, so the count and order stay equal
      // between time samples.
      visit(point(i, j + 1), point(i + 1, j + 1), point(i + 1, j));
      visit(point(i, j + 1), point(i + 1, j), point(i, j));
    }
}

KUtils::KeloSequenceData* sequenceOf(KUtils::KeloCore* core) {
  return core ? static_cast<KUtils::KeloRenderer*>(core)->getSequenceData() : nullptr;
}

}  // namespace

// Fills in what follows from size, axis and translation, which must be set before. The sign turns
// the normal alone; the corners keep their order.
void AreaLightSample::derive(float sign) {
  normal = unitOrSame(axis[2] * sign);
  // Sizes are half extents: size[0] = 10 reaches from -10 to 10 along axis[0]. The corners run
  // around the rectangle, so 0 and 2 are opposite.
  const float ab[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
  for (int i = 0; i < 4; i++)
    corner[i] = translation + axis[0] * (ab[i][0] * size[0]) + axis[1] * (ab[i][1] * size[1]);
  centre = translation;
  invertRows(axis, inverse);
  // Added after rowsTimes(inverse, p), this takes the light's own position to the origin. It needs
  // the inverse computed just above.
  inverseTranslation = -rowsTimes(inverse, translation);
}

AreaLightDesc::AreaLightDesc(INode* node, KeloLight* light) : ObjLightDesc(node), light(light) {}

// The sample array belongs to this description; the light is merely pointed to and is not deleted
// here.
AreaLightDesc::~AreaLightDesc() { delete[] samples; }

BaseInterface* AreaLightDesc::GetInterface(Interface_ID id) {
  return id == KRenderLightInterfaceId ? &sampler : nullptr;
}

ExclList* AreaLightDesc::GetExclList() { return light ? &light->GetExclusionList() : nullptr; }

// Lights with an orientation version above 0 emit against their third axis, others along it.
float AreaLightDesc::emissionSign() const { return light && light->getOrientationVersion() > 0 ? -1.0f : 1.0f; }

// Makes room for n samples and never shrinks. Call it while sampleCount still holds the old count,
// since that many are copied over.
void AreaLightDesc::growSamples(int n) {
  if (n <= capacity) return;
  // Rounds up to a multiple of growthStep strictly above n: with a step of 10, say, n = 7 gives 10
  // and n = 10 gives 20.
  const int newCapacity = n + growthStep - n % growthStep;
  AreaLightSample* grown = new AreaLightSample[newCapacity];
  std::copy(samples, samples + sampleCount, grown);
  delete[] samples;
  samples = grown;
  capacity = newCapacity;
}

// Reads the light at time tau. Units, type and doubleSided come from the fields, so Update has to
// set those before it takes samples.
void AreaLightDesc::takeSample(AreaLightSample& sample, TimeValue tau, const Color& globalLightLevel) {
  IParamBlock2* pb = light->pblock;
  for (int i = 0; i < 3; i++) sample.size[i] = pb->GetFloat(light_size0 + i, tau);
  const Matrix3 tm = inode ? inode->GetObjectTM(tau) : Matrix3(TRUE);
  for (int i = 0; i < 3; i++) sample.axis[i] = toVector(tm.GetRow(i));
  sample.translation = toVector(tm.GetTrans());
  const Color colour = pb->GetColor(light_color, tau) * globalLightLevel;
  // The sizes passed here were read above at the same tau, so an animated size changes the unit
  // scale from sample to sample.
  const float k = unitScale(units, type, doubleSided, sample.size[0], sample.size[1], colour, tau);
  sample.intensity = coreColorOf(colour) * (pb->GetFloat(light_multiplier, tau) * k);
  sample.derive(emissionSign());
}

int AreaLightDesc::Update(TimeValue t, const RendContext& rc, RenderGlobalContext* rgc, BOOL shadows,
                          BOOL shadowGeomChanged) {
  ObjLightDesc::Update(t, rc, rgc, shadows, shadowGeomChanged);
  // lightToWorld is brought up to date by the base class's Update, so this has to follow that
  // call.
  lightPos = lightToWorld.GetTrans();
  IParamBlock2* pb = light->pblock;
  type = pb->GetInt(light_type, t);
  emitRadius = pb->GetFloat(light_dome_emitRadius, t);
  targetRadius = pb->GetFloat(light_dome_targetRadius, t);
  doubleSided = pb->GetInt(light_doubleSided, t);
  invisible = pb->GetInt(light_invisible, t);
  ignoreNormals = pb->GetInt(light_ignoreNormals, t);
  units = pb->GetInt(light_normalizeColor, t);
  noDecay = pb->GetInt(light_noDecay, t);
  cutoff = pb->GetFloat(light_cutoffThreshold, t);
  affectFlags = (pb->GetInt(light_affect_diffuse, t) ? 1 : 0) | (pb->GetInt(light_affect_specualr, t) ? 2 : 0);
  affectReflections = pb->GetInt(light_affect_reflections, t);
  on = pb->GetInt(light_on, t);
  storeWithIrradMap = pb->GetInt(light_storeWithIrradMap, t);
  smoothSurfaceShadows = pb->GetInt(light_smoothSurfaceShadows, t);
  shadowBias = pb->GetFloat(light_shadowBias, t);
  textureOn = pb->GetInt(light_texmap_on, t);
  // This and the next two settings are read at time 0, so animating them has no effect.
  skylightPortal = pb->GetInt(light_skylightPortal, 0);
  textureSeenDirectly = pb->GetInt(light_dome_visibleOriginal, 0);
  domeSpherical = pb->GetInt(light_dome_spherical, 0);
  ReferenceTarget* map = textureOn ? pb->GetReferenceTarget(light_texmap, t) : nullptr;
  // The superclass is checked before the cast, so a reference of another kind counts as no
  // texture.
  domeTexture = map && map->SuperClassID() == TEXMAP_CLASS_ID ? static_cast<Texmap*>(map) : nullptr;
  textureResolution = pb->GetInt(light_texmap_resolution, t);
  textureResolutionInterface = nullptr;
  if (domeTexture) {
    Interval valid = FOREVER;
    domeTexture->Update(t, valid);
    textureResolutionInterface =
        static_cast<TexmapResolutionInterface*>(domeTexture->GetInterface(TexmapResolutionInterface::id));
  }

  // The driver updates its lights with itself as the global context.
  const Kelo* driver = dynamic_cast<const Kelo*>(rgc);
  const KUtils::SequenceData* sequence = driver ? driver->getSequence() : nullptr;
  const KUtils::FrameData* frameData = driver ? driver->getFrame() : nullptr;
  // Without a driver or motion blur there is one sample, and a sample setting below 1 is raised to
  // 1.
  int n = 1;
  if (sequence && sequence->params.moblur_on) n = std::max(1, sequence->params.moblur_geomSamples);
  showGIOnly = sequence ? sequence->params.options_showGIOnly : 0;
  growSamples(n);
  sampleCount = n;
  const Color level = rc.GlobalLightLevel();
  for (int i = 0; i < n; i++) {
    double tau = frameData ? frameData->time : t;
    // Spaces the samples evenly with both shutter ends included: a shutter from 0 to 100 with n =
    // 3 gives 0, 50 and 100. The check for n > 1 also keeps n - 1 from being zero.
    if (n > 1 && frameData)
      tau = frameData->shutterStart + (frameData->shutterEnd - frameData->shutterStart) * i / (n - 1);
    takeSample(samples[i], static_cast<TimeValue>(tau), level);
  }

  subdivs = pb->GetInt(light_subdivs, t);
  // The dome takes its orientation from the first sample alone, so it stands still during the
  // shutter. The rows are made unit length, so node scale does not stretch its directions.
  for (int i = 0; i < 3; i++) frame[i] = unitOrSame(samples[0].axis[i]);
  invertRows(frame, inverseFrame);
  emissionNormal = unitOrSame(samples[0].axis[2] * emissionSign());
  if (skylightPortal) cutoff = 0.0f;

  // Cleared first, so that a tree from an earlier update is not taken for current when the texture
  // is gone.
  treeBuilt = 0;
  if (domeTexture && textureOn) {
    int width = textureResolution, height = textureResolution;
    if (textureResolutionInterface) textureResolutionInterface->getResolution(width, height);
    // The tree's colours come from domeDirectionPart, which reads frame, domeSpherical and
    // domeTexture; those must be final by now. Width and height remain the texture resolution
    // setting unless the map offers its own.
    importanceTree.build(&domeDirectionPart, textureResolution, textureResolution, width, height,
                         sequence ? sequence->threadManager : nullptr);
    treeBuilt = 1;
  }
  return 1;
}

// The light at shutter position x, from 0 to 1, blended between the two nearest samples. With
// three samples x = 0.75 gives b = 1.5: halfway between samples 1 and 2.
AreaLightSample AreaLightDesc::prepareSample(double x) const {
  if (sampleCount <= 0) return AreaLightSample();
  if (sampleCount == 1) return samples[0];
  const double b = (sampleCount - 1) * x;
  const int c = std::clamp(static_cast<int>(std::floor(b)), 0, sampleCount - 1);
  // At x = 1 there is no next sample to blend with, so the last one is returned as it is.
  if (c >= sampleCount - 1) return samples[sampleCount - 1];
  const float w = static_cast<float>(b - c);
  const AreaLightSample &s0 = samples[c], &s1 = samples[c + 1];
  AreaLightSample s = s0;
  for (int i = 0; i < 3; i++) {
    s.size[i] = s0.size[i] + (s1.size[i] - s0.size[i]) * w;
    s.axis[i] = s0.axis[i] + (s1.axis[i] - s0.axis[i]) * w;
  }
  s.translation = s0.translation + (s1.translation - s0.translation) * w;
  s.intensity = s0.intensity + (s1.intensity - s0.intensity) * w;
  // Normal, corners and inverse are recomputed from the blended axes instead of being blended, so
  // the normal is unit length again and the inverse matches the axes.
  s.derive(emissionSign());
  return s;
}

Vector AreaLightDesc::domeDirection(float x, float y) const {
  float d[3];
  domeDirectionOf(*this, x, y, d);
  return Vector(d[0], d[1], d[2]);
}

namespace {

// A tree leaf's colour capped by the texture's, channel by channel.
CoreColor cappedBy(const CoreColor& leaf, const CoreColor& texture) {
  return CoreColor(std::min(leaf.r, texture.r), std::min(leaf.g, texture.g), std::min(leaf.b, texture.b));
}

}  // namespace

// Without a texture the lookup is black, so the cap brings a non-negative leaf colour to black as
// well.
CoreColor AreaLightDesc::domeLeafColor(const CoreColor& leaf, const Vector& direction,
                                       TexmapShadeContext* shared) const {
  return cappedBy(leaf, domeTextureColor(direction, shared));
}

CoreColor AreaLightDesc::domeTextureColor(const Vector& direction, TexmapShadeContext* shared) const {
  if (!domeTexture) return CoreColor(0.0f, 0.0f, 0.0f);
  // A caller without a context gets one for this lookup; the inner call receives a non-null
  // pointer, so it goes one level deep.
  if (!shared) {
    TexmapShadeContext own;
    return domeTextureColor(direction, &own);
  }
  return textureColorIn(direction, *shared);
}

// Needs a texture, which callers check. It writes the direction into the shared context, so a
// context must not serve two threads at once.
CoreColor AreaLightDesc::textureColorIn(const Vector& direction, TexmapShadeContext& shared) const {
  shared.view = toPoint3(direction);
  const AColor c = domeTexture->EvalColor(shared);
  return CoreColor(c.r, c.g, c.b);
}

namespace {

// domeSamples's directions of the points from first on in groups of eight, the last group
// repeating the last point in its spare lanes; returns where it stopped: before a last group of
// four or fewer, which gets no more than the four places the directions have room for.
[[gnu::target("avx2")]] int eightDirectionsAtATime(const AreaLightDesc& desc, int count, const Vector* points,
                                                  float* const directions[3]) {
  const int last = count - 1;
  int k = 0;
  // For 13 points the second group starts at 8 and writes places 8 to 15, within 13 rounded up to
  // a multiple of four. For 10 points it stops at 8 and leaves two to the caller.
  for (; count - k > 4; k += 8) {
    int i[8];
    for (int j = 0; j < 8; j++) i[j] = std::min(k + j, last);
    const __m256 x = _mm256_setr_ps(points[i[0]].x, points[i[1]].x, points[i[2]].x, points[i[3]].x, points[i[4]].x,
                                    points[i[5]].x, points[i[6]].x, points[i[7]].x);
    const __m256 y = _mm256_setr_ps(points[i[0]].y, points[i[1]].y, points[i[2]].y, points[i[3]].y, points[i[4]].y,
                                    points[i[5]].y, points[i[6]].y, points[i[7]].y);
    __m256 d[3];
    domeDirectionOf(desc, x, y, d);
    for (int a = 0; a < 3; a++) _mm256_storeu_ps(directions[a] + k, d[a]);
  }
  return k;
}

}  // namespace

// Each direction array needs room for count rounded up to a multiple of four. Colours hold the
// tree leaves' colours on entry and the capped ones on return.
void AreaLightDesc::domeSamples(int count, const Vector* points, float* const directions[3], CoreColor* colours,
                                TexmapShadeContext* shared) const {
  // Eight points at a time where the processor can, then four at a time.
  const int last = count - 1;
  for (int k = wideFloats() ? eightDirectionsAtATime(*this, count, points, directions) : 0; k < count; k += 4) {
    // Indices past the end repeat the last point, so points is not read beyond count.
    const int i[4] = {k, std::min(k + 1, last), std::min(k + 2, last), std::min(k + 3, last)};
    const __m128 x = _mm_setr_ps(points[i[0]].x, points[i[1]].x, points[i[2]].x, points[i[3]].x);
    const __m128 y = _mm_setr_ps(points[i[0]].y, points[i[1]].y, points[i[2]].y, points[i[3]].y);
    __m128 d[3];
    domeDirectionOf(*this, x, y, d);
    for (int a = 0; a < 3; a++) _mm_storeu_ps(directions[a] + k, d[a]);
  }
  auto direction = [directions](int k) { return Vector(directions[0][k], directions[1][k], directions[2][k]); };
  if (!domeTexture || !shared) {
    for (int k = 0; k < count; k++) colours[k] = domeLeafColor(colours[k], direction(k), shared);
    return;
  }
  // The lookups' checks once for all of them.
  for (int k = 0; k < count; k++) colours[k] = cappedBy(colours[k], textureColorIn(direction(k), *shared));
}

// Finds the height z and the turn u, from 0 up to but not including 1, of a direction. For a
// hemisphere z is the grid's x; for a full sphere x is (z + 1) / 2.
void AreaLightDesc::domeGridPoint(const Vector& direction, float& z, float& u) const {
  const Vector local = unitOrSame(rowsTimes(inverseFrame, direction));
  z = local.z;
  u = std::atan2(local.y, local.x) / (2.0f * pi);
  // atan2 gives -0.5 to 0.5 turns, so -0.25 becomes 0.75. A tiny negative u can round to exactly 1
  // here, which the next line takes back to 0.
  if (u < 0.0f) u += 1.0f;
  if (u >= 1.0f) u = 0.0f;
}

void AreaLightDesc::DomeDirection::eval(CoreColor& colour, float u, float v, float, float) {
  colour = desc.domeTextureColor(desc.domeDirection(u, v));
}

void AreaLightDesc::Sampler::setRenderId(KUtils::KeloCore*, int id) { desc.renderId = id; }

int AreaLightDesc::Sampler::isStoredInIrradianceMap() { return desc.storeWithIrradMap; }

// Returns 1 when the light has put something into the ray server, and 0 when it is off, unsampled
// or of a type without a shape.
int AreaLightDesc::Sampler::compileGeometry(KUtils::KeloCore* core) {
  KUtils::KeloSequenceData* sequence = sequenceOf(core);
  if (!desc.on || !sequence || !sequence->rayServer || desc.sampleCount <= 0) return 0;
  KUtils::RayServerInterface& server = *sequence->rayServer;
  GeometryOwner& owner = desc.geometryOwner;
  owner.owner = nullptr;
  // The owner's id is taken just before the triangles' ids, because getSurfaceInfo works out the
  // face index from the distance to firstId.
  owner.id = server.newId();
  owner.firstId = owner.id;
  if (desc.type == lightDome) {
    server.addOutsideGenerator(&desc.domeEnvironment, &owner, server.newId());
    return 1;
  }
  if (desc.type != lightPlane && desc.type != lightSphere) return 0;
  const int n = desc.sampleCount;
  if (n == 1) {
    forEachTriangle(desc.type, desc.samples[0], [&](const Vector& a, const Vector& b, const Vector& c) {
      float corners[9];
      putCorners(corners, a, b, c);
      server.addStaticTriangle(&owner, server.newId(), corners);
    });
    return 1;
  }
  std::vector<float> ends;
  for (int i = 1; i < n; i++) {
    const AreaLightSample &s0 = desc.samples[i - 1], &s1 = desc.samples[i];
    // Both samples give their triangles in the same order: pair them up.
    ends.clear();
    forEachTriangle(desc.type, s1, [&](const Vector& a, const Vector& b, const Vector& c) {
      float corners[9];
      putCorners(corners, a, b, c);
      ends.insert(ends.end(), corners, corners + 9);
    });
    size_t k = 0;
    // Shutter fractions on the same 0 to 1 scale as prepareSample's x: three samples give the
    // intervals 0 to 0.5 and 0.5 to 1.
    const float t0 = static_cast<float>(i - 1) / static_cast<float>(n - 1);
    const float t1 = static_cast<float>(i) / static_cast<float>(n - 1);
    forEachTriangle(desc.type, s0, [&](const Vector& a, const Vector& b, const Vector& c) {
      float corners[9];
      putCorners(corners, a, b, c);
      server.addMovingTriangle(&owner, server.newId(), corners, &ends[9 * k++], t0, t1);
    });
  }
  return 1;
}

void AreaLightDesc::GeometryOwner::getSurfaceInfo(KUtils::RaycastRecord* rc, KUtils::IntersectionData* out) {
  out->surfaceShader = &desc.shader;
  out->shadeData = &desc.shadeData;
  KUtils::GeometryGenerator* primitive = rc->hit.primitive;
  // The dome has no triangle, so the point lies on the ray at the hit distance and the normal
  // looks back along it. Face index and edges are left untouched.
  if (primitive == &desc.domeEnvironment) {
    out->point = rc->origin + rc->direction * static_cast<float>(rc->hit.distance);
    out->normal = out->geomNormal = -unitOrSame(rc->direction);
    return;
  }
  Vector p0, e1, e2;
  if (primitive->getType() == KUtils::kMovingTrianglePrimitive) {
    const auto* triangle = static_cast<const MovingTriangle*>(primitive);
    const float span = triangle->t1 - triangle->t0;
    // The ray's time within the triangle's interval: time 0.75 between 0.5 and 1 gives 0.5. An
    // interval of no length uses the start.
    const float w = span != 0.0f ? (rc->time - triangle->t0) / span : 0.0f;
    p0 = triangle->start[0] + (triangle->end[0] - triangle->start[0]) * w;
    // Entries 1 and 2 are used as edges from entry 0, not as corners; blending edges gives the
    // same triangle as blending corners.
    e1 = triangle->start[1] + (triangle->end[1] - triangle->start[1]) * w;
    e2 = triangle->start[2] + (triangle->end[2] - triangle->start[2]) * w;
  } else {
    const auto* triangle = static_cast<const StaticTriangle*>(primitive);
    p0 = triangle->p[0];
    e1 = triangle->edge(1);
    e2 = triangle->edge(2);
  }
  // The first triangle has id firstId + 1 and so face 0. With motion blur the count runs on over
  // the intervals, so a sphere's second interval starts at face 800.
  out->faceIndex = rc->hit.id - firstId - 1;
  out->normal = out->geomNormal = unitOrSame(e1 ^ e2);
  out->p0 = p0;
  out->e1 = e1;
  out->e2 = e2;
  out->point = p0 + e1 * rc->hit.bary[1] + e2 * rc->hit.bary[2];
}

// Tests the dome as a background: it takes a ray that has hit nothing else, at the ray's far end.
int AreaLightDesc::DomeEnvironment::intersect(KUtils::RaycastRecord* rc) {
  const Vector d = rc->direction;
  const unsigned flags = static_cast<unsigned>(rc->coreWord0);
  const bool gi = flags & KUtils::rayFlagGI, reflection = flags & KUtils::rayFlagReflection;
  // A hemisphere is missed by rays going along its emission normal; rays exactly at right angles
  // to it still count.
  if (!desc.domeSpherical && d * desc.emissionNormal > 0.0f) return 0;
  if (rc->skipId == id || rc->hit.primitive) return 0;
  // GI rays pass this test. An invisible dome still shows in reflections, unless showGIOnly hides
  // it from them too.
  if (!gi && (desc.showGIOnly || (desc.invisible && !reflection))) return 0;
  if ((gi && !(desc.affectFlags & 1)) || (reflection && !(desc.affectFlags & 2))) return 0;
  // A ray with a nearer limit ends before the dome, and shadow rays must not be blocked by the
  // light they test.
  if (rc->tMax < 1e16 || (flags & KUtils::rayFlagShadow)) return 0;
  float z = 0.0f, u = 0.0f;
  desc.domeGridPoint(d, z, u);
  rc->hit.distance = rc->tMax;
  rc->hit.primitive = this;
  rc->hit.id = id;
  // These carry the grid position, not a place in a triangle: u in 1, z in 2 and the rest in 0, so
  // that they sum to 1. For u = 0.25 and z = 0.5 the rest is 0.25; a negative z is possible.
  rc->hit.bary[0] = 1.0f - u - z;
  rc->hit.bary[1] = u;
  rc->hit.bary[2] = z;
  return 1;
}

OwnedInterface* AreaLightDesc::Shader::findInterface(uint64_t id) {
  if (id == ToonPart::id) return &desc.toon;
  if (id == builtInInterfaceId) return &desc.renderObject;
  return nullptr;
}

int AreaLightDesc::ToonPart::isVisible() { return desc.invisible ? 0 : 1; }

int AreaLightDesc::RenderObjectPart::getRenderId() { return desc.renderId; }

int AreaLightDesc::RenderObjectPart::isVisible() { return desc.invisible ? 0 : 1; }

// Passes the question to the shader, so both objects handed out by getSurfaceInfo answer alike.
OwnedInterface* AreaLightDesc::ShadeDataPart::findInterface(uint64_t id) { return desc.shader.findInterface(id); }

Vector AreaLightDesc::ShadeDataPart::getUVWnormal(const KUtils::KeloContext& context, int) { return context.hit.normal; }

// Returns 0 and leaves the array unwritten: the light's surface has no texture coordinates.
int AreaLightDesc::ShadeDataPart::getFaceUVWs(Vector*, int, const KUtils::KeloContext&) { return 0; }

BOOL AreaLightDesc::Illuminate(ShadeContext& sc, Point3&, Color& color, Point3& dir, float& dot_nl, float& diffuseCoef) {
  // The class check must come before the cast below, since the sampler needs the renderer's own
  // context.
  if (!sc.globContext || sc.ClassID() != RayContextClassId || sc.mode == SCMODE_SHADOW || !on) return FALSE;
  RayContext& context = static_cast<RayContext&>(sc);
  const Vector p = context.hit.point;
  const Vector n = context.hit.normal;
  const Vector toLight = unitOrSame(toVector(lightPos) - p);
  dir = context.VectorFrom(toPoint3(toLight), REF_WORLD);
  // The lower limit keeps the cosine above zero where the surface faces away from the light's
  // position, as other parts of an area light may still reach it.
  dot_nl = std::clamp(toLight * n, 1e-4f, 1.0f);
  diffuseCoef = 1.0f;
  const KUtils::Color w = context.hasLightWeights ? context.lightWeights : KUtils::Color(1.0f, 1.0f, 1.0f);
  // With next to no weight the light is black, and the cost of sampling it is saved.
  if ((w.r + w.g + w.b) / 3.0f < 1e-6f) {
    color = Color(0.0f, 0.0f, 0.0f);
    return TRUE;
  }
  DiffuseBSDF bsdf(context, w);
  KUtils::Color result(0.0f, 0.0f, 0.0f);
  sampler.sampleDirectLight(result, context, &bsdf, nullptr);
  // The weights steer the sampling through the BSDF and are divided out again: a result of 0.2 at
  // weight 0.5 becomes 0.4. Channels with almost no weight are left as they are, to avoid dividing
  // by zero.
  if (w.r > 1e-6f) result.r /= w.r;
  if (w.g > 1e-6f) result.g /= w.g;
  if (w.b > 1e-6f) result.b /= w.b;
  color = hostColorOf(result);
  return TRUE;
}
