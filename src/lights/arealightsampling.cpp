// The area light's direct light at a shading point (plane, sphere and dome samplers over the
// core's QMC sampler) and the shading of rays that hit the light, which weighs itself against the
// light's own samples by the power heuristic.
#include "lights/arealightdesc.h"

#include "driver/raycontext.h"
#include "foundation/tangentframe.h"
#include "driver/renderlight.h"
#include "geometry/krenderinstance.h"
#include "geometry/surfacedatainterface.h"
#include "lights/kelolight.h"
#include "lights/texmapshadecontext.h"
#include "sobrane/bsdfsampler.h"
#include "sobrane/globallightmanager.h"
#include "sobrane/irradiancemap.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/qmcsampler.h"
#include "sobrane/samplecallback.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <xmmintrin.h>

using CoreColor = KUtils::Color;
using KUtils::Vector;

namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr int planePattern = 14713793, spherePattern = 9043281, domePattern = 6543281;
constexpr unsigned rayFlagCacheLight = 0x100, rayFlagPhoton = 0x20, rayFlagTranslucent = 0x40;
constexpr unsigned rayFlagContinuation = 0x8000;
const CoreColor black(0.0f, 0.0f, 0.0f), white(1.0f, 1.0f, 1.0f);

float mean(const CoreColor& c) { return (c.r + c.g + c.b) / 3.0f; }

bool finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The rectangle of a plane sample seen from p as two spherical triangles, front or back winding.
struct PlaneView {
  SphericalTriangle triangles[2];
  float solidAngle = 0.0f;
  float firstShare = 0.0f;

  // False when the rectangle shows no solid angle from p (either triangle below 1e-7).
  bool prepare(const AreaLightSample& s, const Vector& p, bool back) {
    Vector q[4];
    for (int i = 0; i < 4; i++) {
      const Vector d = s.corner[i] - p;
      const float length = d.length();
      if (!(length > 0.0f)) return false;
      q[i] = d / length;
    }
    SphericalTriangle& first = triangles[0];
    SphericalTriangle& second = triangles[1];
    const bool ok = back ? first.prepare(q[2], q[1], q[0]) && second.prepare(q[3], q[2], q[0])
                         : first.prepare(q[0], q[1], q[2]) && second.prepare(q[0], q[2], q[3]);
    if (!ok || !(first.getArea() >= 1e-7f) || !(second.getArea() >= 1e-7f)) return false;
    solidAngle = first.getArea() + second.getArea();
    firstShare = first.getArea() / solidAngle;
    return true;
  }
};

// cos θmax of a sphere of radius r whose centre lies at distance dc; 1 (nothing seen) for dc 0.
float sphereCosMax(float dc, float r) {
  if (!(dc > 0.0f)) return 1.0f;
  return std::sqrt(std::max(0.0f, dc * dc - r * r) / (dc * dc));
}

// What the three samplers share for one shading point: the point and normal, the light's sample,
// the BSDF side, the reduced affect flags and the sums.
class LightSampling : public KUtils::SampleCallback {
public:
  LightSampling(const AreaLightDesc& desc, RayContext& context, KUtils::BRDFSampler& side,
                const AreaLightSample& shape, bool gradients)
      : desc(desc), context(context), side(side), shape(shape), gradients(gradients) {
    n = context.hit.normal;
    Vector p = context.hit.point;
    if (desc.smoothSurfaceShadows && context.hit.surfaceData)
      if (auto* data = static_cast<KUtils::SurfaceDataInterface*>(
              context.hit.surfaceData->findInterface(KUtils::SurfaceDataInterface::id)))
        p = data->getWorldPoint(context);
    origin = p + n * desc.shadowBias;
  }

  // Whether sample takes the sampler's first coordinate; a sampler that draws its points itself
  // says not, so that the sampler makes none.
  bool takesFirstCoordinate() const { return true; }

  void scaleResult(float factor) override {
    sum *= factor;
    for (Vector& g : gradient) g *= factor;
    side.scaleLight(factor);
  }

  const AreaLightDesc& desc;
  RayContext& context;
  KUtils::BRDFSampler& side;
  const AreaLightSample& shape;  // the light at the ray's time
  bool gradients;
  Vector n;
  Vector origin;  // P'
  int flags = 0;
  KUtils::QMCSampler* qmc = nullptr;
  int count = 0;  // the samples of the run
  CoreColor sum = black;
  Vector gradient[3] = {Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f)};

protected:
  // Samples made in batches of up to drawLimit from spawned's current one on, from the first pairs
  // of spawned's points: one at a time, each would make its direction in a chain of operations that
  // its shadow ray waits for.
  static constexpr int drawLimit = 64;

  // The place among the drawn samples of spawned's current one; when it is not among them, a new
  // batch is drawn from it on, draw(pairs, n) making what the batch's n samples need.
  template <class Draw>
  uint32_t drawnIndex(const KUtils::KeloContext& spawned, Draw draw) {
    const uint32_t i = spawned.qmcIndex;
    if (spawned.qmcSeed != drawnSeed || i - drawnFirst >= uint32_t(drawnCount)) drawFrom(spawned, draw);
    return i - drawnFirst;
  }

private:
  uint32_t drawnSeed = 0, drawnFirst = 0;  // the drawn samples' set and first index
  int drawnCount = 0;

  // Kept out of the samples' path, which only asks whether a batch holds them.
  template <class Draw>
  [[gnu::noinline]] void drawFrom(const KUtils::KeloContext& spawned, Draw draw) {
    drawnSeed = spawned.qmcSeed;
    drawnFirst = spawned.qmcIndex;
    drawnCount = std::clamp(count - int(drawnFirst), 1, drawLimit);
    float pairs[drawLimit][2];
    KUtils::QMCSampler::firstPairs(spawned, drawnCount, pairs);
    draw(pairs, drawnCount);
  }

protected:
  // How the shadow ray's direction changes per pixel: the shading point's change seen from the
  // light point at distance (plane: the ray's origin derivatives, sphere: the hit's position
  // derivatives), or for the dome the context's direction derivatives mirrored about the half
  // vector of d and the view.
  template <int kind>
  void setDirectionDerivatives(RayContext& spawned, const Vector& d, double distance) const {
    KUtils::RayDerivatives& out = spawned.derivatives;
    if constexpr (kind == lightDome) {
      Vector h = d - context.ray.dir;
      const float length = h.length();
      if (length >= 1e-6f) h = h / length;
      out.dDdx = context.derivatives.dDdx - h * (2.0f * (context.derivatives.dDdx * h));
      out.dDdy = context.derivatives.dDdy - h * (2.0f * (context.derivatives.dDdy * h));
    } else {
      const float inverse = distance > 0.0 ? static_cast<float>(1.0 / distance) : 0.0f;
      constexpr bool plane = kind == lightPlane;
      out.dDdx = -(plane ? context.derivatives.dPdx : context.dPdx) * inverse;
      out.dDdy = -(plane ? context.derivatives.dPdy : context.dPdy) * inverse;
    }
  }

  // One sample of a light of type kind towards d with the shadow ray over [0, extent] (a portal's
  // without end), extent being the distance to the light: colour c, factor F, density v and the
  // light-side cosine (1 for none). Black when d leaves below the surface. A template per type,
  // so that each sampler's samples run without the others' branches.
  template <int kind>
  CoreColor light(KUtils::KeloContext& spawnedContext, const Vector& d, double extent, const CoreColor& c,
                  float factor, float density, float lightCosine) {
    RayContext& spawned = static_cast<RayContext&>(spawnedContext);
    float dn = d * n;
    if constexpr (kind == lightDome) {
      if (context.rayFlags & rayFlagTranslucent)
        dn = 1.0f;
      else if (!(dn > 1e-6f))
        return black;
    } else if (!(dn >= 1e-6f)) {
      return black;
    }
    setDirectionDerivatives<kind>(spawned, d, extent);
    return shadowed(spawned, d, dn, extent, c, factor, density, lightCosine);
  }

  // The rest of a sample towards d that leaves above the surface (dn its cosine there) once
  // spawned holds its direction derivatives: its shadow ray, light and weight.
  CoreColor shadowed(RayContext& spawned, const Vector& d, float dn, double extent, const CoreColor& c, float factor,
                     float density, float lightCosine) {
    __m128 opacity = _mm_setzero_ps();
    CoreColor traced = black;
    if (context.shadow) {
      // A portal's ray goes on to the portal itself, which passes it on to what lies beyond.
      spawned.traceUnitRay(KUtils::Ray(origin, d), 0.0, desc.skylightPortal ? 1e18 : extent);
      const CoreColor& alpha = spawned.tracedAlpha;
      opacity = _mm_setr_ps(alpha.r, alpha.g, alpha.b, 0.0f);
      traced = spawned.tracedColor;
    }
    CoreColor unshadowed = c * factor;
    // What the blockers let through, max(0, 1 - opacity), without a branch: whether a sample is
    // shadowed is as good as random. The lanes' maximum takes its first operand only where it is
    // the greater, as std::max(0, x) does.
    float through[4];
    _mm_storeu_ps(through, _mm_max_ps(_mm_sub_ps(_mm_set1_ps(1.0f), opacity), _mm_setzero_ps()));
    CoreColor lit = desc.skylightPortal ? traced * factor
                                        : CoreColor(c.r * through[0], c.g * through[1], c.b * through[2]) * factor;
    CoreColor r = side.eval(context, d, lit, unshadowed, density, flags) * lightCosine;
    sum += r;
    if (gradients) {
      const float g2 = std::clamp(1.0f / (dn * dn) - 1.0f, 0.0f, 1.0f);
      const Vector axis = (n ^ d) * (2.0f * std::sqrt(g2));
      gradient[0] += axis * r.r;
      gradient[1] += axis * r.g;
      gradient[2] += axis * r.b;
    }
    return r;
  }
};

class PlaneSampler final : public LightSampling {
public:
  using LightSampling::LightSampling;
  PlaneView view;
  float density = 0.0f, factor = 0.0f;
  float originHeight = 0.0f;  // of the origin below the light's plane, along its normal

  // Sees the light from the shadow rays' origin, front or back, and takes what its solid angle
  // gives every sample; false when it shows none.
  bool prepare(bool back) {
    if (!view.prepare(shape, origin, back)) return false;
    const float omega = view.solidAngle;
    density = omega <= 1e-6f ? 1e18f : 2.0f * pi / omega;
    factor = desc.noDecay ? 1.0f : omega / pi;
    originHeight = -(shape.normal * (origin - shape.centre));
    return true;
  }

  // The sampler draws its points itself.
  bool takesFirstCoordinate() const { return false; }

  CoreColor sample(KUtils::KeloContext&, KUtils::KeloContext& spawned, float, int&) override {
    const uint32_t k = drawnIndex(spawned, [this](const float (*pairs)[2], int n) { draw(pairs, n); });
    if (!drawnOnLight[k]) return black;
    static_cast<RayContext&>(spawned).sampleDensity = density;
    return light<lightPlane>(spawned, drawnDirections[k], drawnDistances[k], shape.intensity, factor, density,
                             drawnCosines[k]);
  }

private:
  // Per drawn sample: its direction, whether it reaches the light, the distance there and the
  // light-side cosine.
  Vector drawnDirections[drawLimit];
  bool drawnOnLight[drawLimit];
  float drawnDistances[drawLimit];
  float drawnCosines[drawLimit];

  void draw(const float (*pairs)[2], int n) {
    const Vector& ln = shape.normal;
    for (int k = 0; k < n; k++) {
      const float x = pairs[k][0], y = pairs[k][1];
      // x picks a triangle by its share of the solid angle and, stretched over that share, the
      // solid angle within it: x times the sum, less the first's in the second. Picked by index,
      // not by a branch that would be mispredicted as often as not; x - 0 is x.
      const int which = x < view.firstShare ? 0 : 1;
      const float before[2] = {0.0f, view.firstShare};
      const Vector d = view.triangles[which].sampleDirAt((x - before[which]) * view.solidAngle, y);
      drawnDirections[k] = d;
      const float h = d * ln;
      const float t = originHeight / h;
      const Vector local = shape.toLocal(origin + d * t);
      drawnOnLight[k] = finite(d) && !(std::fabs(h) < 1e-6f) && t > 0.0f && !(std::fabs(local.x) > shape.size[0]) &&
                        !(std::fabs(local.y) > shape.size[1]);
      drawnDistances[k] = t;
      drawnCosines[k] = desc.ignoreNormals ? 1.0f : std::fabs(d * ln);
    }
  }
};

class SphereSampler final : public LightSampling {
public:
  using LightSampling::LightSampling;
  Vector w, u, v;
  float centreDistance = 0.0f, cosMax = 1.0f;
  float density = 0.0f, factor = 0.0f;
  Vector toOrigin;
  float outside = 0.0f;  // the origin's squared distance from the centre less the radius's

  // Takes the cone towards the centre at centreDistance and what it gives every sample.
  void prepare(const Vector& toCentre) {
    w = toCentre / centreDistance;
    cosMax = sphereCosMax(centreDistance, shape.size[0]);
    tangentFrame(w, u, v);
    density = cosMax >= 0.999999f ? 1e18f : 1.0f / (1.0f - cosMax);
    factor = desc.noDecay ? 1.0f : 2.0f * (1.0f - cosMax);
    toOrigin = origin - shape.centre;
    outside = toOrigin.lengthSqr() - shape.size[0] * shape.size[0];
  }

  CoreColor sample(KUtils::KeloContext&, KUtils::KeloContext& spawned, float x, int&) override {
    const float phi = 2.0f * pi * qmc->getValue(spawned, 1);
    const float cosTheta = (1.0f - cosMax) * x + cosMax;
    const float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cosTheta * cosTheta));
    const Vector d = w * cosTheta + (u * std::cos(phi) + v * std::sin(phi)) * sinTheta;
    const float r = shape.size[0];
    const float c = outside, b = d * toOrigin, a = d.lengthSqr();
    float t = centreDistance;
    if (c >= 0.0f && b * b - c * a >= 1e-6f) t = (-b - std::sqrt(b * b - c * a)) / a;
    const float cosine = desc.ignoreNormals ? 1.0f : std::fabs((origin + d * t - shape.centre) * d) / r;
    return light<lightSphere>(spawned, d, t, shape.intensity, factor, density, cosine);
  }
};

class DomeSampler final : public LightSampling {
public:
  using LightSampling::LightSampling;
  // The texture lookups' shade context, made once for the shading point's samples.
  std::optional<TexmapShadeContext> lookup;
  const float range = desc.domeSpherical ? 2.0f : 1.0f;
  const bool textured = desc.domeTextured();

  bool takesFirstCoordinate() const { return !textured; }

  CoreColor sample(KUtils::KeloContext&, KUtils::KeloContext& spawned, float x, int&) override {
    if (!textured) return sampleUntextured(spawned, x);
    const uint32_t k = drawnIndex(spawned, [this](const float (*pairs)[2], int n) { draw(pairs, n); });
    if (!(drawnAbove >> k & 1)) return black;
    KUtils::RayDerivatives& out = static_cast<RayContext&>(spawned).derivatives;
    out.dDdx = Vector(drawnDdx[0][k], drawnDdx[1][k], drawnDdx[2][k]);
    out.dDdy = Vector(drawnDdy[0][k], drawnDdy[1][k], drawnDdy[2][k]);
    const Vector d(drawnDirections[0][k], drawnDirections[1][k], drawnDirections[2][k]);
    return shadowed(static_cast<RayContext&>(spawned), d, drawnCosines[k], 1e18, drawnColours[k], drawnFactors[k],
                    drawnDensities[k], 1.0f);
  }

private:
  // An untextured dome's sample, kept out of the textured samples' path so that theirs stays short.
  [[gnu::noinline]] CoreColor sampleUntextured(KUtils::KeloContext& spawned, float x) {
    const Vector d = desc.domeDirection(x, qmc->getValue(spawned, 1));
    const float density = range <= 1e-12f ? 1e18f : 1.0f / range;
    return light<lightDome>(spawned, d, 1e18, shape.intensity, 2.0f * range, density, 1.0f);
  }

  // The tree's points of the drawn samples, drawn together: one at a time, each would wait on the
  // reads of its descent through a tree that the tracing between samples has moved out of the
  // caches. Their directions and colours are made together too, apart from the samples' chains
  // that lead to their shadow rays.
  Vector drawnPoints[drawLimit];
  float drawnDirections[3][drawLimit];  // x, y and z apart
  CoreColor drawnColours[drawLimit];  // the leaves' colours until capped by the texture
  // What light<lightDome> finds before the shadow ray, made for the drawn samples together: whether
  // the direction leaves above the surface, its cosine there, the direction derivatives (x, y and
  // z apart), the density and the factor.
  uint64_t drawnAbove = 0;  // bit k for sample k
  float drawnCosines[drawLimit];
  float drawnDdx[3][drawLimit], drawnDdy[3][drawLimit];
  float drawnDensities[drawLimit], drawnFactors[drawLimit];

  void draw(const float (*pairs)[2], int n) {
    desc.importanceTree.sample(n, pairs, drawnPoints, drawnColours);
    float* const directions[3] = {drawnDirections[0], drawnDirections[1], drawnDirections[2]};
    desc.domeSamples(n, drawnPoints, directions, drawnColours, &*lookup);
    prepareDrawn(n);
  }

  // light<lightDome>'s work before the shadow ray for the drawn samples, four at a time with the
  // same operations in the same order. The last group repeats the last sample in its spare lanes,
  // as domeSamples leaves the directions.
  void prepareDrawn(int drawn) {
    const __m128 nx = _mm_set1_ps(n.x), ny = _mm_set1_ps(n.y), nz = _mm_set1_ps(n.z);
    const Vector& view = context.ray.dir;
    const Vector& dx = context.derivatives.dDdx;
    const Vector& dy = context.derivatives.dDdy;
    const bool translucent = context.rayFlags & rayFlagTranslucent;
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
    const int last = drawn - 1;
    drawnAbove = 0;
    for (int k = 0; k < drawn; k += 4) {
      const int i[4] = {k, std::min(k + 1, last), std::min(k + 2, last), std::min(k + 3, last)};
      auto lanes = [&i](auto get) { return _mm_setr_ps(get(i[0]), get(i[1]), get(i[2]), get(i[3])); };
      const __m128 x = _mm_loadu_ps(&drawnDirections[0][k]);
      const __m128 y = _mm_loadu_ps(&drawnDirections[1][k]);
      const __m128 z = _mm_loadu_ps(&drawnDirections[2][k]);
      const __m128 g = _mm_mul_ps(_mm_set1_ps(range), lanes([this](int j) { return drawnPoints[j].z; }));
      __m128 dn = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, nx), _mm_mul_ps(y, ny)), _mm_mul_ps(z, nz));
      int above = 15;
      if (translucent)
        dn = one;
      else
        above = _mm_movemask_ps(_mm_cmpgt_ps(dn, _mm_set1_ps(1e-6f)));
      __m128 hx = _mm_sub_ps(x, _mm_set1_ps(view.x));
      __m128 hy = _mm_sub_ps(y, _mm_set1_ps(view.y));
      __m128 hz = _mm_sub_ps(z, _mm_set1_ps(view.z));
      const __m128 length =
          _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(hx, hx), _mm_mul_ps(hy, hy)), _mm_mul_ps(hz, hz)));
      const __m128 unit = _mm_cmpge_ps(length, _mm_set1_ps(1e-6f));
      const __m128 inverse = _mm_div_ps(one, length);
      auto normalised = [&](__m128 h) {
        return _mm_or_ps(_mm_and_ps(unit, _mm_mul_ps(h, inverse)), _mm_andnot_ps(unit, h));
      };
      hx = normalised(hx);
      hy = normalised(hy);
      hz = normalised(hz);
      auto mirror = [&](const Vector& v, float (&out)[3][drawLimit]) {
        const __m128 vx = _mm_set1_ps(v.x), vy = _mm_set1_ps(v.y), vz = _mm_set1_ps(v.z);
        const __m128 dot = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, hx), _mm_mul_ps(vy, hy)), _mm_mul_ps(vz, hz));
        const __m128 s = _mm_mul_ps(two, dot);
        _mm_storeu_ps(&out[0][k], _mm_sub_ps(vx, _mm_mul_ps(hx, s)));
        _mm_storeu_ps(&out[1][k], _mm_sub_ps(vy, _mm_mul_ps(hy, s)));
        _mm_storeu_ps(&out[2][k], _mm_sub_ps(vz, _mm_mul_ps(hz, s)));
      };
      mirror(dx, drawnDdx);
      mirror(dy, drawnDdy);
      const __m128 small = _mm_cmple_ps(g, _mm_set1_ps(1e-12f));
      _mm_storeu_ps(&drawnDensities[k],
                    _mm_or_ps(_mm_and_ps(small, _mm_set1_ps(1e18f)), _mm_andnot_ps(small, _mm_div_ps(one, g))));
      _mm_storeu_ps(&drawnFactors[k], _mm_mul_ps(two, g));
      _mm_storeu_ps(&drawnCosines[k], dn);
      drawnAbove |= uint64_t(above) << k;
    }
  }
};

// Runs the samples of one light type and writes the record.
template <class Sampler>
CoreColor runLight(Sampler& sampler, RayContext& context, const CoreColor& estimate, int pattern, bool clearFirstHit,
               bool portalGI, KUtils::IrradianceSample* record) {
  const AreaLightDesc& desc = sampler.desc;
  KUtils::KeloSequenceData* data = context.getSequenceData();
  if (mean(estimate) * mean(context.weight) < desc.cutoff) return black;
  RayContext* spawned = context.newSpawnContext(2, estimate, KUtils::rayFlagShadow, sampler.n);
  spawned->lightSample = 1;
  spawned->setCurrentLight(static_cast<ObjLightDesc*>(const_cast<AreaLightDesc*>(&desc)));
  if (clearFirstHit) spawned->recordFirstHit = 0;
  if (portalGI) spawned->rayFlags |= KUtils::rayFlagGI;
  const int count = !(context.rayFlags & rayFlagCacheLight) && context.passKind == 3 ? 0 : desc.subdivs * desc.subdivs;
  sampler.qmc = data->qmcSampler;
  sampler.count = count > 0 ? count : KUtils::QMCSampler::defaultCount;
  CoreColor result;
  data->qmcSampler->runSamples(result, &sampler, context, spawned, count, pattern, sampler.takesFirstCoordinate());
  spawned->releaseContext();
  if (record) {
    // The total, and the red, green and blue gradients in the first three extra colours.
    record->color = packColor(sampler.sum);
    for (int k = 0; k < 3; k++) {
      const Vector& gradient = sampler.gradient[k];
      record->extraColors[k] = packColor(CoreColor(gradient.x, gradient.y, gradient.z));
    }
  }
  return sampler.sum;
}

// The affect flags of a light sample of the context: a GI ray loses the specular part as the
// caustics settings say.
int reducedFlags(const AreaLightDesc& desc, const RayContext& context) {
  int flags = desc.affectFlags;
  if (!(context.rayFlags & KUtils::rayFlagGI)) return flags;
  const KUtils::KeloSequenceParams& params = context.getSequenceData()->params;
  const bool drop = desc.type == lightPlane ? params.caustics_on != 0 : !params.gi_reflectCaustics || params.caustics_on;
  return drop ? flags & ~2 : flags;
}

// Whether the render computes irradiance samples that take a light stored with them.
bool irradianceSamplesTakeLights(RayContext& context) {
  KUtils::KeloSequenceData* data = context.getSequenceData();
  return data->params.gi_on && data->params.gi_primary_type == 0 && data->globalLightManager &&
         data->globalLightManager->computesIrradianceSamples(context);
}

}  // namespace

CoreColor AreaLightDesc::Sampler::sampleDirectLight(CoreColor& out, KUtils::KeloContext& kelo, KUtils::BSDFSampler* bsdf,
                                                void* recordArgument) {
  out = black;
  KUtils::BRDFSampler* side = sampledSide(bsdf);
  if (!desc.on || !side || desc.sampleCount <= 0) return out;
  RayContext& context = static_cast<RayContext&>(kelo);
  // Lights kept in the irradiance samples light only while those are computed; a render that
  // computes none leaves them to direct lighting.
  if (desc.storeWithIrradMap && !context.irradianceSample && context.passKind != 3 &&
      irradianceSamplesTakeLights(context))
    return out;
  auto* record = static_cast<KUtils::IrradianceSample*>(recordArgument);
  const AreaLightSample sample = desc.prepareSample(context.time);
  const int flags = reducedFlags(desc, context);
  switch (desc.type) {
    case lightPlane: {
      PlaneSampler sampler(desc, context, *side, sample, record != nullptr);
      sampler.flags = flags;
      const bool back = sample.normal * (context.hit.point - sample.centre) < 0.0f;
      if (back && !desc.doubleSided) return out;
      if (!sampler.prepare(back)) return out;
      CoreColor estimate = desc.skylightPortal ? white : sample.intensity;
      estimate = side->getLightingColor(estimate) * sampler.factor;
      out = runLight(sampler, context, estimate, planePattern, false, desc.skylightPortal != 0, record);
      break;
    }
    case lightSphere: {
      SphereSampler sampler(desc, context, *side, sample, record != nullptr);
      sampler.flags = flags;
      const Vector toCentre = sample.centre - context.hit.point;
      sampler.centreDistance = toCentre.length();
      // A sphere without radius, or a point at its centre, sends nothing.
      if (!(sample.size[0] > 0.0f) || !(sampler.centreDistance > 0.0f)) return out;
      sampler.prepare(toCentre);
      CoreColor estimate = sample.intensity;
      estimate = side->getLightingColor(estimate) * sampler.factor;
      out = runLight(sampler, context, estimate, spherePattern, true, false, record);
      break;
    }
    case lightDome: {
      DomeSampler sampler(desc, context, *side, sample, record != nullptr);
      sampler.flags = flags;
      if (sampler.textured) sampler.lookup.emplace();
      CoreColor estimate = white;
      estimate = side->getLightingColor(estimate) * sample.intensity * 2.0f;
      out = runLight(sampler, context, estimate, domePattern, true, false, record);
      break;
    }
    default:
      break;
  }
  return out;
}

void AreaLightDesc::Shader::shade(KUtils::KeloContext& kelo) {
  RayContext& context = static_cast<RayContext&>(kelo);
  auto result = [&context](const CoreColor& c, const CoreColor& t, const CoreColor& a, const CoreColor& at) {
    context.resultColor = c;
    context.resultTransparency = t;
    context.resultAlpha = a;
    context.resultAlphaTransparency = at;
  };
  const void* self = static_cast<ObjLightDesc*>(&desc);
  const void* shadowLight = context.getCurrentLight();
  const unsigned flags = context.rayFlags;
  if ((flags & rayFlagPhoton) && (shadowLight == self || desc.invisible || desc.skylightPortal)) {
    result(black, white, black, black);
    return;
  }
  if (context.lightSample) {
    if (shadowLight == self && !desc.skylightPortal) {
      result(black, black, black, black);
    } else if (shadowLight == self) {
      if (context.rayDepth >= 50) {
        result(black, black, white, black);
        return;
      }
      RayContext* through = context.newSpawnContext(0, white, rayFlagContinuation | KUtils::rayFlagGI, context.ray.dir);
      through->rayFlags &= ~KUtils::rayFlagShadow;
      through->mode = SCMODE_NORMAL;
      through->lightSample = 0;
      through->KUtils::KeloContext::setRay(context.sampleX, context.sampleY, context.ray, context.time,
                                           context.hit.distance, context.rayMax, nullptr, through->weight);
      through->skipId = context.hitId;
      through->skipOwner = context.hitOwner;
      through->sampleDensity = 0.0f;
      const CoreColor seen = through->traceCurrentRay();
      through->releaseContext();
      result(seen, black, white, black);
    } else if (desc.invisible || desc.skylightPortal || !shadowLight) {
      result(black, white, black, white);
    } else {
      result(black, black, white, black);
    }
    return;
  }
  if (context.recordFirstHit) {
    context.firstHit.point = context.hit.point;
    context.firstHit.normal = context.hit.normal;
    context.firstHit.distance = context.hit.distance;
    context.firstHit.shadeData = &desc.shadeData;
  }
  const AreaLightSample sample = desc.prepareSample(context.time);
  const KUtils::KeloSequenceParams& params = context.getSequenceData()->params;
  const bool gi = flags & KUtils::rayFlagGI, reflection = flags & KUtils::rayFlagReflection;
  const bool back = (context.ray.p - context.hit.point) * sample.normal < 0.0f;
  int g;
  if (desc.type == lightPlane && back && (!desc.doubleSided || desc.skylightPortal)) {
    g = desc.invisible || desc.skylightPortal ? 0 : 1;
  } else if (gi) {
    g = (flags & (KUtils::rayFlagReflection | KUtils::rayFlagRefraction)) && params.caustics_on ? 1 : 2;
  } else {
    g = desc.skylightPortal || params.options_showGIOnly ? 0 : 2;
    if (desc.invisible && !reflection) g = 0;
  }
  if (gi && !(desc.affectFlags & 1)) g = 0;
  if (reflection) {
    const auto* parent = static_cast<const RayContext*>(context.parent);
    KRenderInstance* instance = parent ? parent->currentInstance : nullptr;
    if (!desc.affectReflections || (instance && !instance->isIlluminatedBy(&desc))) g = 0;
  }
  if (g == 0) {
    if (context.rayDepth > 49)
      result(black, black, white, black);
    else
      result(black, white, black, white);
    return;
  }
  if (g == 1) {
    result(black, black, white, black);
    return;
  }
  CoreColor colour = sample.intensity;
  double c = 0.0;
  const Vector from = context.ray.p;
  if (desc.type == lightPlane) {
    PlaneView view;
    if (view.prepare(sample, from, back)) c = 2.0 * pi / view.solidAngle;
  } else if (desc.type == lightSphere) {
    const float cosMax = sphereCosMax((sample.centre - from).length(), sample.size[0]);
    c = 1.0f - cosMax <= 1e-6f ? 1e18 : 1.0 / (1.0 - cosMax);
  } else {
    const float range = desc.domeSpherical ? 2.0f : 1.0f;
    float w = 1.0f;
    if (desc.domeTextured()) {
      const float z = context.hit.bary[2], u = context.hit.bary[1];
      const float x = desc.domeSpherical ? std::clamp(0.5f * z + 0.5f, 0.0f, 1.0f) : z;
      CoreColor leaf;
      w = desc.importanceTree.getWeight(x, u, &leaf);
      colour = desc.textureSeenDirectly ? desc.domeLeafColor(leaf, context.ray.dir) : leaf;
    }
    c = range * w <= 1e-12f ? 1e18 : 1.0 / (range * w);
  }
  const double density = context.sampleDensity;
  const double e = density >= 1e-12 ? density * density / (c * c + density * density) : 0.0;
  const double m = context.previousLightWeight > 1e-8f ? e / context.previousLightWeight : e;
  context.previousLightWeight = static_cast<float>(e);
  const float mf = static_cast<float>(m);
  if (desc.skylightPortal)
    result(black, CoreColor(mf, mf, mf), CoreColor(1.0f, 1.0f, 1.0f) * std::max(0.0f, 1.0f - mf), CoreColor(mf, mf, mf));
  else
    result(colour * mf, black, white, black);
}
