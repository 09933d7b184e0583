/*
 * Supplies what a renderer's context inherits for the queries it need not override. Most answers
 * are neutral: no supersampling, zero ranges, an empty cache. The others are built on the
 * operations a renderer must implement, so DiffuseIllum gathers light through Light and Normal,
 * and EvalEnvironMap works through V and SetView. The render element queries forward to
 * globContext.
 */
#include "host/shadecontext.h"

#include "host/baseinterface.h"
#include "host/mtl.h"
#include "host/objlightdesc.h"
#include "host/renderglobalcontext.h"

// Reset keeps the attached interfaces, so they pile up over repeated shading until this runs. A
// pointer given to AddInterface must therefore be deletable and not be deleted elsewhere.
ShadeOutput::~ShadeOutput() {
  for (BaseInterface *i : interfaces_) delete i;
}

BaseInterface *ShadeContext::GetInterface(Interface_ID) { return nullptr; }

Class_ID ShadeContext::ClassID() { return Class_ID(0, 0); }

int ShadeContext::BumpBasisVectors(Point3[2], int, int) { return 0; }

BOOL ShadeContext::IsSuperSampleOn() { return FALSE; }

BOOL ShadeContext::IsTextureSuperSampleOn() { return FALSE; }

int ShadeContext::GetNSuperSample() { return 0; }

float ShadeContext::GetSampleSizeScale() { return 1.0f; }

Point3 ShadeContext::UVWNormal(int) { return Point3(0.0f, 0.0f, 1.0f); }

float ShadeContext::RayDiam() { return DP().Length(); }

float ShadeContext::RayConeAngle() { return 0.0f; }

// The map takes its direction from the context, not from an argument, so the view is swapped for
// the call and put back for whatever shades next.
AColor ShadeContext::EvalEnvironMap(Texmap *map, Point3 view) {
  if (map == nullptr) return AColor(0.0f, 0.0f, 0.0f, 1.0f);
  Point3 saved = V();
  SetView(view);
  AColor c = map->EvalColor(*this);
  SetView(saved);
  return c;
}

float ShadeContext::CamNearRange() { return 0.0f; }

float ShadeContext::CamFarRange() { return 0.0f; }

// If the frame scales by 3, an input of length 2 comes out with length 6 and is multiplied by 2/6,
// back to length 2. The test on l avoids dividing by zero.
Point3 ShadeContext::VectorToNoScale(const Point3 &p, RefFrame ito) {
  Point3 v = VectorTo(p, ito);
  float l = v.Length();
  return l > 0.0f ? v * (p.Length() / l) : v;
}

Point3 ShadeContext::VectorFromNoScale(const Point3 &p, RefFrame ifrom) {
  Point3 v = VectorFrom(p, ifrom);
  float l = v.Length();
  return l > 0.0f ? v * (p.Length() / l) : v;
}

void ShadeContext::SetGBufferID(int gbid) { out.gbufId = gbid; }

FILE *ShadeContext::DebugFile() { return nullptr; }

AColor ShadeContext::EvalGlobalEnvironMap(Point3) { return AColor(0.0f, 0.0f, 0.0f, 0.0f); }

// On FALSE the output argument is left untouched, so the caller must compute the value itself.
BOOL ShadeContext::GetCache(Texmap *, AColor &) { return FALSE; }

BOOL ShadeContext::GetCache(Texmap *, float &) { return FALSE; }

BOOL ShadeContext::GetCache(Texmap *, Point3 &) { return FALSE; }

void ShadeContext::PutCache(Texmap *, const AColor &) {}

void ShadeContext::PutCache(Texmap *, const float) {}

void ShadeContext::PutCache(Texmap *, const Point3 &) {}

void ShadeContext::TossCache(Texmap *) {}

INT_PTR ShadeContext::Execute(int, ULONG_PTR, ULONG_PTR, ULONG_PTR) { return 0; }

int ShadeContext::NRenderElements() { return globContext != nullptr ? globContext->NRenderElements() : 0; }

IRenderElement *ShadeContext::GetRenderElement(int n) {
  return globContext != nullptr ? globContext->GetRenderElement(n) : nullptr;
}

Color ShadeContext::DiffuseIllum() {
  Color sum;
  Point3 n = Normal();
  for (int i = 0; i < nLights; ++i) {
    LightDesc *light = Light(i);
    Color c;
    Point3 dir;
    float dotNL = 0.0f, diffuseCoef = 0.0f;
    if (light != nullptr && light->Illuminate(*this, n, c, dir, dotNL, diffuseCoef)) sum += c * diffuseCoef;
  }
  return sum;
}
