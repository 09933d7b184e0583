// The host's standard lights: omni, spot and direct, with the render descriptor that
// illuminates a shading point for them.
#pragma once

#include "host/lightobject.h"
#include "host/shadowtype.h"

inline const Class_ID omniLightClassID(0x486f0101, 0);
inline const Class_ID spotLightClassID(0x486f0102, 0);
inline const Class_ID directLightClassID(0x486f0103, 0);

// Distance decay beyond the decay radius: none, 1/d or 1/d^2, each 1 at the radius.
constexpr int DECAY_NONE = 0;
constexpr int DECAY_INV = 1;
constexpr int DECAY_INVSQ = 2;

// Attenuation distances of SetAtten: near start and end, far start and end.
constexpr int ATTEN1_START = 0;
constexpr int ATTEN1_END = 1;
constexpr int ATTEN_START = 2;
constexpr int ATTEN_END = 3;

// A standard light. Its descriptor's Illuminate answers, for a point P at distance d:
//   colour = colour * intensity * beam * near * far * decay (times the shadow generator's
//   answer when the light casts shadows and the context asks for shadows),
//   dir = unit vector towards the light (+Z of the light for direct lights),
//   dot_nl = diffuseCoef = N . dir,
// where, with s(x) = x^2 (3 - 2x):
//   beam (spot, circle): 1 inside the hotspot cone, s((cos a - cos F/2) / (cos H/2 - cos F/2))
//     between hotspot and falloff, no light outside the falloff or behind the light;
//   beam (spot, rectangle): the light-space direction (x, y, z) gives a = |x/z| / w and
//     b = |y/z| / h, w = tan(F/2) sqrt(aspect), h = w / aspect; with D = H / F and
//     a' = (a - D) / (1 - D), b' likewise: no light when a or b > 1, else s(1 - a') when only
//     a > D, s(1 - b') when only b > D, s((1 - a')(1 - b')) when both, 1 when neither;
//   beam (direct): the same with r = sqrt(x^2 + y^2) / F against 1 for circles
//     (s((1 - r) / (1 - D)) beyond D), a = |x| / F and b = |y| / (F / aspect) for rectangles;
//   near: 0 before the near start, rising linearly to 1 at the near end (when used);
//   far: 1 up to the far start, falling linearly to 0 at the far end (when used);
//   decay: (radius / d)^n beyond the decay radius (n = 1 or 2).
// Direct lights have no distance terms. A light that is off, or gives 0 before shadows, does
// not reach the point.
class GenLight : public LightObject {
public:
  // type is OMNI_LGT, SPOT_LGT or DIRECT_LGT.
  explicit GenLight(LightType type);

  Class_ID ClassID() override;
  void GetClassName(std::string &name) override;
  // Reference 0 is the shadow type.
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  // Reference 0 holds the shadow type.
  bool AcceptsReference(int i, RefTargetHandle target) override;
  RefResult EvalLightState(TimeValue t, Interval &valid, LightState *ls) override;
  ObjLightDesc *CreateLightDesc(INode *n, BOOL forceShadowBuf = FALSE) override;

  LightType Type() const { return type_; }
  // Parameters do not change over time: the time arguments are accepted for the host's
  // signatures.
  void SetRGBColor(TimeValue t, const Point3 &rgb);
  void SetIntensity(TimeValue t, float f);
  // Full cone angles in degrees for spots, beam radii for direct lights.
  void SetHotspot(TimeValue t, float f);
  void SetFallsize(TimeValue t, float f);
  void SetAspect(TimeValue t, float f);
  // RECT_LIGHT or CIRCLE_LIGHT.
  void SetSpotShape(int shape);
  void SetUseAtten(int on);
  void SetUseAttenNear(int on);
  // which is one of ATTEN1_START, ATTEN1_END, ATTEN_START, ATTEN_END.
  void SetAtten(TimeValue t, int which, float f);
  void SetDecayType(int type);
  void SetDecayRadius(TimeValue t, float f);
  int GetDecayType() const { return decayType_; }
  float GetDecayRadius() const { return decayRadius_; }
  // Whether the light casts shadows (off for a new light); they need a shadow type too.
  void SetShadow(int on);
  void SetAffectDiffuse(BOOL on);
  void SetAffectSpecular(BOOL on);
  // The shadow type that makes the light's shadow generators; none for a new light.
  void SetShadowGenerator(ShadowType *type) { ReplaceReference(0, type); }
  ShadowType *GetShadowGenerator() { return shadowType_; }
  // The light's parameters, its on switch and its exclusion list.
  IOResult Save(ISave *isave) override;
  IOResult Load(ILoad *iload) override;

private:
  template <class Io>
  void transfer(Io &io);

  LightType type_;
  LightState state_;
  int decayType_ = DECAY_NONE;
  float decayRadius_ = 40.0f;
  ShadowType *shadowType_ = nullptr;
};
