/*
 * Implements the standard material on top of a single parameter block, from which every colour,
 * amount and map is read. The parameter table fixes defaults and ranges, and slotParams ties a map
 * channel to its map and switch, which the map accessors and GetMapState share. Shade evaluates
 * the block at the context's time, sums the lights, adds reflection and refraction, and then hands
 * the separate parts to the render elements. The remaining methods translate between the block and
 * the material interface.
 */
#include "host/stdmat.h"

#include "host/classdesc.h"
#include "host/illumparams.h"
#include "host/objlightdesc.h"
#include "host/paramtable.h"
#include "host/renderelement.h"
#include "host/shadecontext.h"

#include <algorithm>
#include <cmath>

namespace {

class StdMatClassDesc : public ClassDesc2 {
public:
  int IsPublic() override { return 1; }
  void *Create(BOOL) override { return new StdMat2; }
  const char *ClassName() override { return "Standard"; }
  SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
  Class_ID ClassID() override { return stdMatClassID; }
  const char *Category() override { return ""; }
  const char *InternalName() override { return "Standard"; }
};

StdMatClassDesc stdMatDesc;

// Glossiness is stored here as 0 to 100, while GetShininess and SetShininess work in 0 to 1. A
// change of range has to be carried into both, and into the exponent in Shade.
ParamBlockDesc2 stdMatParams(
    0, "parameters", 0, &stdMatDesc, 0, 0, 0, 0,
    {
        paramDef(std_diffuse, "diffuse", TYPE_RGBA, pointValue(Point3(0.5f, 0.5f, 0.5f))),
        paramDef(std_specular, "specular", TYPE_RGBA, pointValue(Point3(1.0f, 1.0f, 1.0f))),
        ranged(paramDef(std_glossiness, "glossiness", TYPE_FLOAT, floatValue(10.0f)), floatValue(0.0f), floatValue(100.0f)),
        ranged(paramDef(std_specularLevel, "specularLevel", TYPE_FLOAT, floatValue(0.0f)), floatValue(0.0f), floatValue(10.0f)),
        ranged(paramDef(std_selfIllumAmount, "selfIllumAmount", TYPE_FLOAT, floatValue(0.0f)), floatValue(0.0f), floatValue(1.0f)),
        ranged(paramDef(std_opacity, "opacity", TYPE_FLOAT, floatValue(1.0f)), floatValue(0.0f), floatValue(1.0f)),
        paramDef(std_twoSided, "twoSided", TYPE_BOOL, intValue(0)),
        paramDef(std_diffuseMap, "diffuseMap", TYPE_TEXMAP),
        paramDef(std_diffuseMapOn, "diffuseMapOn", TYPE_BOOL, intValue(1)),
        paramDef(std_reflectionMap, "reflectionMap", TYPE_TEXMAP),
        paramDef(std_reflectionMapOn, "reflectionMapOn", TYPE_BOOL, intValue(1)),
        paramDef(std_refractionMap, "refractionMap", TYPE_TEXMAP),
        paramDef(std_refractionMapOn, "refractionMapOn", TYPE_BOOL, intValue(1)),
        paramDef(std_displacementMap, "displacementMap", TYPE_TEXMAP),
        paramDef(std_displacementMapOn, "displacementMapOn", TYPE_BOOL, intValue(1)),
        ranged(paramDef(std_displacementMapAmount, "displacementMapAmount", TYPE_FLOAT, floatValue(1.0f)),
               floatValue(-1000.0f), floatValue(1000.0f)),
        ranged(paramDef(std_ior, "ior", TYPE_FLOAT, floatValue(1.5f)), floatValue(0.0f), floatValue(10.0f)),
    });

// The block parameters of a map slot: the map and its on switch; -1 for slots not kept.
struct MapSlot {
  ParamID map;
  ParamID on;
};

// Callers test for a negative id before touching the block, which makes channels outside these
// four harmless to ask about or set.
MapSlot slotParams(int channel) {
  switch (channel) {
  case ID_DI: return {std_diffuseMap, std_diffuseMapOn};
  case ID_RL: return {std_reflectionMap, std_reflectionMapOn};
  case ID_RR: return {std_refractionMap, std_refractionMapOn};
  case ID_DP: return {std_displacementMap, std_displacementMapOn};
  default: return {-1, -1};
  }
}

} // namespace

ClassDesc2 *GetStdMatDesc() { return &stdMatDesc; }

// The block goes in as reference 0, which ends up in pblock_. The other methods use pblock_
// without a null test, so it has to exist from construction on.
StdMat2::StdMat2() { ReplaceReference(0, CreateParameterBlock2(&stdMatParams, this)); }

void StdMat2::Shade(ShadeContext &sc) {
  const TimeValue t = sc.CurTime();
  const float opacity = pblock_->GetFloat(std_opacity, t);
  // Opacity 0.75 gives a transparency of 0.25 in each channel. It is set before the shadow test
  // because a shadow ray needs this value and nothing else.
  sc.out.t = Color(1.0f - opacity, 1.0f - opacity, 1.0f - opacity);
  if (sc.mode == SCMODE_SHADOW) {
    sc.out.c = Color();
    return;
  }
  Color kd = pblock_->GetColor(std_diffuse, t);
  Texmap *map = GetSubTexmap(ID_DI);
  // The map replaces the diffuse colour rather than tinting it.
  if (sc.doMaps && map != nullptr && GetMapState(ID_DI) == MAPSTATE_ON) kd = map->EvalColor(sc);

  // The highlight exponent doubles for every 10 units of glossiness: 0 gives 2, the default 10
  // gives 4, and 100 gives 2048.
  const float exponent = std::exp2(1.0f + pblock_->GetFloat(std_glossiness, t) / 10.0f);
  Point3 n = sc.Normal();
  // V points from the eye to the surface, hence the sign change.
  const Point3 toViewer = -sc.V();
  Color diffuse, specular;
  for (int i = 0; i < sc.nLights; ++i) {
    LightDesc *light = sc.Light(i);
    Color c;
    Point3 l;
    float dotNL = 0.0f, diffuseCoef = 0.0f;
    // Lights at or behind the horizon are skipped for the highlight too. Written as a negated
    // comparison, the test also rejects a NaN dotNL.
    if (light == nullptr || !light->Illuminate(sc, n, c, l, dotNL, diffuseCoef) || !(dotNL > 0.0f)) continue;
    // The light's own diffuse weight: N.L for the host's lights, 1 for lights whose colour
    // already carries the cosine.
    if (light->affectDiffuse) diffuse += c * diffuseCoef;
    if (light->affectSpecular) {
      // The highlight uses the half vector between light and viewer. Clamping at zero keeps a
      // negative base out of pow.
      float nh = std::max(0.0f, DotProd(n, (l + toViewer).Normalize()));
      specular += c * std::pow(nh, exponent);
    }
  }
  const Color ks = pblock_->GetColor(std_specular, t);
  const float specularLevel = pblock_->GetFloat(std_specularLevel, t);
  const float selfIllum = pblock_->GetFloat(std_selfIllumAmount, t);
  sc.out.c = kd * (sc.ambientLight + diffuse) + ks * specular * specularLevel + kd * selfIllum;
  // An entry stays black when its map is skipped, so the render elements below can read both
  // unconditionally.
  Color mapped[2];
  for (int i = 0; i < 2 && sc.doMaps; ++i) {
    const int slot = i == 0 ? ID_RL : ID_RR;
    // MAPSTATE_ON also means the slot holds a map, which is why the result of GetSubTexmap is used
    // below without a null test.
    if (GetMapState(slot) != MAPSTATE_ON) continue;
    const Point3 view = sc.V();
    sc.SetView(slot == ID_RL ? sc.ReflectVector() : sc.RefractVector(pblock_->GetFloat(std_ior, t)));
    const AColor traced = GetSubTexmap(slot)->EvalColor(sc);
    // Restored within each pass, so that the refraction pass and the render elements work from the
    // original view.
    sc.SetView(view);
    mapped[i] = Color(traced.r, traced.g, traced.b);
    sc.out.c += mapped[i];
  }
  const int elements = sc.NRenderElements();
  if (elements == 0) return;
  // The parts repeat the terms of sc.out.c: ambient, diffuse, specular, self-illumination,
  // reflection and refraction add up to it, apart from rounding. A term added to one must be added
  // to the other.
  IllumParams ip;
  ip.pShader = &shader_;
  ip.channels[ID_DI] = kd;
  ip.ambIllumOut = kd * sc.ambientLight;
  ip.diffIllumOut = kd * diffuse;
  ip.specIllumOut = ks * specular * specularLevel;
  ip.selfIllumOut = kd * selfIllum;
  ip.reflIllumOut = mapped[0];
  ip.transIllumOut = mapped[1];
  for (int i = 0; i < elements; ++i) {
    IRenderElement *element = sc.GetRenderElement(i);
    if (element != nullptr && element->IsEnabled()) element->PostIllum(sc, ip);
  }
}

// Maps that are switched off are updated as well, since GetSubTexmap ignores the switch. Slots
// without a map are passed over.
void StdMat2::Update(TimeValue t, Interval &valid) {
  for (int i = 0; i < NumSubTexmaps(); ++i)
    if (Texmap *map = GetSubTexmap(i))
      map->Update(t, valid);
}

// Only maps that are present and switched on count. An opacity of 0.9 is already enough to ask for
// transparency.
ULONG StdMat2::Requirements(int) {
  ULONG req = 0;
  if (pblock_->GetInt(std_twoSided)) req |= MTLREQ_2SIDE;
  if (pblock_->GetFloat(std_opacity) < 1.0f) req |= MTLREQ_TRANSP;
  if (GetMapState(ID_DI) == MAPSTATE_ON) req |= MTLREQ_UV;
  if (GetMapState(ID_DP) == MAPSTATE_ON) req |= MTLREQ_DISPLACEMAP;
  return req;
}

// The map's value is scaled by the amount: 0.5 with an amount of 4 displaces by 2. The state test
// must come first, as it guarantees a map to evaluate.
float StdMat2::EvalDisplacement(ShadeContext &sc) {
  if (GetMapState(ID_DP) != MAPSTATE_ON) return 0.0f;
  return GetSubTexmap(ID_DP)->EvalMono(sc) * pblock_->GetFloat(std_displacementMapAmount, sc.CurTime());
}

Interval StdMat2::DisplacementValidity(TimeValue t) {
  return GetMapState(ID_DP) == MAPSTATE_ON ? GetSubTexmap(ID_DP)->Validity(t) : FOREVER;
}

Color StdMat2::GetDiffuse(int, BOOL) { return pblock_->GetColor(std_diffuse); }

Color StdMat2::GetSpecular(int, BOOL) { return pblock_->GetColor(std_specular); }

float StdMat2::GetShininess(int, BOOL) { return pblock_->GetFloat(std_glossiness) / 100.0f; }

float StdMat2::GetShinStr(int, BOOL) { return pblock_->GetFloat(std_specularLevel); }

float StdMat2::GetXParency(int, BOOL) { return 1.0f - pblock_->GetFloat(std_opacity); }

Texmap *StdMat2::GetSubTexmap(int i) {
  MapSlot slot = slotParams(i);
  return slot.map < 0 ? nullptr : static_cast<Texmap *>(pblock_->GetReferenceTarget(slot.map));
}

// The cast to ReferenceTarget selects the block's setter for references. A channel that is not
// kept is ignored.
void StdMat2::SetSubTexmap(int i, Texmap *map) {
  MapSlot slot = slotParams(i);
  if (slot.map >= 0) pblock_->SetValue(slot.map, 0, static_cast<ReferenceTarget *>(map));
}

// A missing map gives MAPSTATE_NONE whatever its switch says. Shade, EvalDisplacement and
// DisplacementValidity rely on MAPSTATE_ON implying a non-null map.
int StdMat2::GetMapState(int channel) {
  MapSlot slot = slotParams(channel);
  if (slot.map < 0 || pblock_->GetReferenceTarget(slot.map) == nullptr) return MAPSTATE_NONE;
  return pblock_->GetInt(slot.on) ? MAPSTATE_ON : MAPSTATE_OFF;
}

// The switch can be set while the slot is empty; it takes effect once a map is there.
void StdMat2::EnableMap(int channel, BOOL on) {
  MapSlot slot = slotParams(channel);
  if (slot.on >= 0) pblock_->SetValue(slot.on, 0, on ? 1 : 0);
}

void StdMat2::SetDiffuse(const Color &c, TimeValue t) { pblock_->SetValue(std_diffuse, t, c); }

void StdMat2::SetSpecular(const Color &c, TimeValue t) { pblock_->SetValue(std_specular, t, c); }

// Inverse of GetShininess: 0.25 is stored as glossiness 25.
void StdMat2::SetShininess(float v, TimeValue t) { pblock_->SetValue(std_glossiness, t, v * 100.0f); }

void StdMat2::SetShinStr(float v, TimeValue t) { pblock_->SetValue(std_specularLevel, t, v); }

void StdMat2::SetSelfIllum(float v, TimeValue t) { pblock_->SetValue(std_selfIllumAmount, t, v); }

void StdMat2::SetOpacity(float v, TimeValue t) { pblock_->SetValue(std_opacity, t, v); }

// Any non-zero value is stored as 1.
void StdMat2::SetTwoSided(BOOL on) { pblock_->SetValue(std_twoSided, 0, on ? 1 : 0); }
