/*
 * Computes how much light a standard light sends to a shading point, and stores the light's
 * settings. GenLight holds the parameters in state_ and its decay members, and CreateLightDesc
 * hands the renderer a StdLightDesc. Update copies those parameters into the descriptor and
 * prepares the shadow generator. Illuminate then works from that copy, so Update has to run first
 * and a setter called later shows only after the next Update. Save and Load share transfer, which
 * keeps their field order the same.
 */
#include "host/genlight.h"

#include "host/chunkfields.h"
#include "host/shadecontext.h"

#include <cmath>
#include <numbers>

namespace {

// Eases 0..1 with zero slope at both ends, so falloffs join the hotspot and the dark without a
// visible edge: 0.25 gives 0.0625 * 2.5 = 0.15625.
float smooth(float x) { return x * x * (3.0f - 2.0f * x); }

float radians(float degrees) { return degrees * std::numbers::pi_v<float> / 180.0f; }

// The falloff of a rectangular beam from its normalised offsets a and b (1 at the falloff edge)
// and the hotspot ratio d.
float rectBeam(float a, float b, float d) {
  if (a > 1.0f || b > 1.0f) return 0.0f;
  bool outA = a > d, outB = b > d;
  // With d = 1 these divide by zero, but the results go unused: a and b are at most 1 here, so
  // neither exceeds d. For d = 0.5 and a = 0.75, fa is 0.5.
  float fa = 1.0f - (a - d) / (1.0f - d), fb = 1.0f - (b - d) / (1.0f - d);
  if (outA && outB) return smooth(fa * fb);
  if (outA) return smooth(fa);
  if (outB) return smooth(fb);
  return 1.0f;
}

// The render descriptor of a GenLight.
class StdLightDesc : public ObjLightDesc {
public:
  StdLightDesc(GenLight *light, INode *node) : ObjLightDesc(node), light_(light) {}
  ~StdLightDesc() override {
    // The descriptor owns the generator it had created and gives it back through DeleteThis, not
    // delete.
    if (shadowGen_ != nullptr) shadowGen_->DeleteThis();
  }

  ExclList *GetExclList() override { return &light_->GetExclusionList(); }
  Point3 LightPosition() override { return lightPos; }

  int Update(TimeValue t, const RendContext &rc, RenderGlobalContext *rgc, BOOL shadows, BOOL shadowGeomChanged) override {
    ObjLightDesc::Update(t, rc, rgc, shadows, shadowGeomChanged);
    Interval valid = FOREVER;
    light_->EvalLightState(t, valid, &ls);
    affectDiffuse = ls.affectDiffuse;
    affectSpecular = ls.affectSpecular;
    ambientOnly = ls.ambientOnly;
    // Decay is not part of LightState, so it is fetched separately from the light.
    decayType_ = light_->GetDecayType();
    decayRadius_ = light_->GetDecayRadius();
    shadowsOn_ = shadows && ls.shadow;
    ShadowType *type = light_->GetShadowGenerator();
    // The generator is made on the first update that needs it and kept for later ones. When
    // shadows are switched off it stays allocated, and shadowsOn_ keeps Illuminate from sampling
    // it.
    if (shadowsOn_ && type != nullptr && shadowGen_ == nullptr)
      shadowGen_ = type->CreateShadowGenerator(light_, this, ls.type == DIRECT_LGT ? SHAD_PARALLEL : 0);
    // Without far attenuation the light has no end distance, so a huge one stands in for it.
    if (shadowsOn_ && shadowGen_ != nullptr)
      shadowGen_->Update(t, rc, rgc, lightToWorld, ls.aspect, ls.fallsize, ls.useAtten ? ls.attenEnd : 1.0e30f);
    return 1;
  }

  int UpdateViewDepParams(const Matrix3 &worldToCam) override {
    ObjLightDesc::UpdateViewDepParams(worldToCam);
    if (shadowGen_ != nullptr) shadowGen_->UpdateViewDepParams(worldToCam);
    return 1;
  }

  BOOL Illuminate(ShadeContext &sc, Point3 &normal, Color &color, Point3 &dir, float &dot_nl, float &diffuseCoef) override {
    if (!ls.on) return FALSE;
    const Point3 p = sc.PointTo(sc.P(), REF_WORLD);
    // Light space: the beam runs down the light's -Z axis.
    const Point3 local = worldToLight.PointTransform(p);
    Point3 toLight;
    float k = 1.0f;
    if (ls.type == DIRECT_LGT) {
      // Row 2 is the light's Z axis in world space. Rays are parallel, so the direction is the
      // same for every point.
      toLight = lightToWorld.GetRow(2).Normalize();
      k = beam(local.x, local.y);
    } else {
      Point3 d = lightPos - p;
      float dist = d.Length();
      // A point at the light's own position has no direction, and dividing by dist would fail. The
      // negated test also rejects NaN.
      if (!(dist > 0.0f)) return FALSE;
      toLight = d / dist;
      // Only points with negative z lie in front of a spot; cone divides by z and counts on this
      // test. Omni lights keep k at 1.
      if (ls.type == SPOT_LGT) k = local.z < 0.0f ? cone(local) : 0.0f;
      k *= distanceFactor(dist);
    }
    if (!(k > 0.0f)) return FALSE;
    color = ls.color * (ls.intens * k);
    // The direction was found in world space and is converted before the dot product with normal.
    // A surface facing away gives a negative dot_nl, which is passed on unclamped.
    dir = sc.VectorFrom(toLight, REF_WORLD);
    dot_nl = DotProd(normal, dir);
    diffuseCoef = dot_nl;
    if (shadowGen_ != nullptr && shadowsOn_ && sc.shadow) color *= shadowGen_->Sample(sc, normal, color);
    return TRUE;
  }

private:
  // Needs local.z below 0. The angles in ls are full cone angles, hence the halving.
  float cone(const Point3 &local) const {
    const float half = radians(ls.fallsize) * 0.5f;
    if (ls.shape == RECT_LIGHT) {
      // The aspect is split so that w / h equals it while w * h stays tan(half) squared: a 90
      // degree falloff with aspect 4 gives w = 2 and h = 0.5.
      const float w = std::tan(half) * std::sqrt(ls.aspect), h = w / ls.aspect;
      return rectBeam(std::fabs(local.x / local.z) / w, std::fabs(local.y / local.z) / h, ls.hotsize / ls.fallsize);
    }
    const float cosA = -local.z / local.Length();
    const float cosFall = std::cos(half), cosHot = std::cos(radians(ls.hotsize) * 0.5f);
    // A larger cosine means a smaller angle, so the comparisons run opposite to the angles. If the
    // hotspot is as wide as the falloff or wider, one of these two returns is taken and the
    // division below is never by zero.
    if (cosA <= cosFall) return 0.0f;
    if (cosA >= cosHot) return 1.0f;
    return smooth((cosA - cosFall) / (cosHot - cosFall));
  }

  float beam(float x, float y) const {
    const float d = ls.hotsize / ls.fallsize;
    // The half height is fallsize / aspect: with fallsize 10 and aspect 2, y = 4 gives b = 0.8.
    if (ls.shape == RECT_LIGHT) return rectBeam(std::fabs(x) / ls.fallsize, std::fabs(y) * ls.aspect / ls.fallsize, d);
    const float r = std::sqrt(x * x + y * y) / ls.fallsize;
    if (r >= 1.0f) return 0.0f;
    // With d at 1 or more, r cannot exceed it here, so the division is skipped.
    return r > d ? smooth((1.0f - r) / (1.0f - d)) : 1.0f;
  }

  float distanceFactor(float dist) const {
    float k = 1.0f;
    if (ls.useNearAtten) {
      // Returning at or before the start means the ramp runs only when the end lies beyond the
      // start, so its divisor is positive. The far ramp is guarded the same way.
      if (dist <= ls.nearAttenStart) return 0.0f;
      if (dist < ls.nearAttenEnd) k *= (dist - ls.nearAttenStart) / (ls.nearAttenEnd - ls.nearAttenStart);
    }
    if (ls.useAtten) {
      if (dist >= ls.attenEnd) return 0.0f;
      if (dist > ls.attenStart) k *= (ls.attenEnd - dist) / (ls.attenEnd - ls.attenStart);
    }
    // The factor starts at 1 on the radius, so there is no jump: radius 40 at distance 80 gives
    // 0.5 for inverse decay and 0.25 for inverse square.
    if (decayType_ != DECAY_NONE && dist > decayRadius_) {
      float q = decayRadius_ / dist;
      k *= decayType_ == DECAY_INVSQ ? q * q : q;
    }
    return k;
  }

  // Borrowed, not owned: Update and GetExclList read through it, so the light must still exist
  // when they are called.
  GenLight *light_;
  ShadowGenerator *shadowGen_ = nullptr;
  BOOL shadowsOn_ = FALSE;
  int decayType_ = DECAY_NONE;
  float decayRadius_ = 40.0f;
};

} // namespace

// The type is kept twice: type_ for the class identity, state_.type for the descriptor. transfer
// stores neither, so a light must be built with the right type before Load.
GenLight::GenLight(LightType type) : type_(type) { state_.type = type; }

Class_ID GenLight::ClassID() {
  return type_ == SPOT_LGT ? spotLightClassID : type_ == DIRECT_LGT ? directLightClassID : omniLightClassID;
}

void GenLight::GetClassName(std::string &name) {
  name = type_ == SPOT_LGT ? "Spot light" : type_ == DIRECT_LGT ? "Direct light" : "Omni light";
}

RefTargetHandle GenLight::GetReference(int i) { return i == 0 ? shadowType_ : nullptr; }

bool GenLight::AcceptsReference(int i, RefTargetHandle target) {
  return i != 0 || dynamic_cast<ShadowType *>(target) != nullptr;
}

void GenLight::SetReference(int i, RefTargetHandle target) {
  // The cast is unchecked, so target must be a ShadowType or null; AcceptsReference tests for the
  // type.
  if (i == 0) shadowType_ = static_cast<ShadowType *>(target);
}

RefResult GenLight::EvalLightState(TimeValue, Interval &, LightState *ls) {
  // Copying state_ would overwrite the caller's transform, so it is set aside and put back. The on
  // switch is read from GetUseLight. The interval is left as it came because nothing here varies
  // with time.
  const Matrix3 tm = ls->tm;
  *ls = state_;
  ls->tm = tm;
  ls->on = GetUseLight();
  return REF_SUCCEED;
}

ObjLightDesc *GenLight::CreateLightDesc(INode *n, BOOL) { return new StdLightDesc(this, n); }

void GenLight::SetRGBColor(TimeValue, const Point3 &rgb) { state_.color = Color(rgb.x, rgb.y, rgb.z); }

void GenLight::SetIntensity(TimeValue, float f) { state_.intens = f; }

void GenLight::SetHotspot(TimeValue, float f) { state_.hotsize = f; }

void GenLight::SetFallsize(TimeValue, float f) { state_.fallsize = f; }

void GenLight::SetAspect(TimeValue, float f) { state_.aspect = f; }

void GenLight::SetSpotShape(int shape) { state_.shape = shape; }

void GenLight::SetUseAtten(int on) { state_.useAtten = on; }

void GenLight::SetUseAttenNear(int on) { state_.useNearAtten = on; }

void GenLight::SetAtten(TimeValue, int which, float f) {
  switch (which) {
  case ATTEN1_START: state_.nearAttenStart = f; break;
  case ATTEN1_END: state_.nearAttenEnd = f; break;
  case ATTEN_START: state_.attenStart = f; break;
  case ATTEN_END: state_.attenEnd = f; break;
  default: break;
  }
}

void GenLight::SetDecayType(int type) { decayType_ = type; }

void GenLight::SetDecayRadius(TimeValue, float f) { decayRadius_ = f; }

void GenLight::SetShadow(int on) { state_.shadow = on; }

void GenLight::SetAffectDiffuse(BOOL on) { state_.affectDiffuse = on; }

void GenLight::SetAffectSpecular(BOOL on) { state_.affectSpecular = on; }

template <class Io>
void GenLight::transfer(Io &io) {
  io.field(state_.color.r);
  io.field(state_.color.g);
  io.field(state_.color.b);
  for (float *f : {&state_.intens, &state_.hotsize, &state_.fallsize, &state_.nearAttenStart, &state_.nearAttenEnd,
                   &state_.attenStart, &state_.attenEnd, &state_.aspect, &decayRadius_})
    io.field(*f);
  for (int *i : {&state_.useNearAtten, &state_.useAtten, &state_.shape, &state_.overshoot, &state_.shadow,
                 &state_.affectDiffuse, &state_.affectSpecular, &state_.ambientOnly, &decayType_})
    word(io, *i);
  word(io, state_.extra);
}

IOResult GenLight::Save(ISave *isave) {
  ChunkWriter io(isave);
  transfer(io);
  bool on = GetUseLight() != FALSE;
  io.field(on);
  // The exclusion list follows the fields in the same stream, so it is written only after they
  // succeeded; Load mirrors this.
  if (!io.ok())
    return IO_ERROR;
  return GetExclusionList().Save(isave);
}

IOResult GenLight::Load(ILoad *iload) {
  ChunkReader io(iload);
  // Values are read straight into the light, so a load that ends in IO_ERROR does not bring back
  // the earlier ones.
  transfer(io);
  bool on = true;
  io.field(on);
  SetUseLight(on);
  if (!io.ok())
    return IO_ERROR;
  return GetExclusionList().Load(iload);
}
