#include "renderer/mtleditenvmap.h"

#include "host/shadecontext.h"
#include "sobrane/kelocontext.h"

#include <algorithm>
#include <cmath>

namespace {

// The shading context that the source map sees: a material-editor point that reports the lookup
// coordinates as its screen position and has no geometry, lights or camera of its own.
class SphericalLookupContext final : public ShadeContext {
public:
  SphericalLookupContext(float u, float v) : u(u), v(v) {}

  BOOL InMtlEditor() override { return TRUE; }
  int Antialias() override { return 0; }
  int ProjType() override { return 0; }
  LightDesc* Light(int) override { return nullptr; }
  TimeValue CurTime() override { return 0; }
  int NodeID() override { return 0; }
  INode* Node() override { return nullptr; }
  Object* GetEvalObject() override { return nullptr; }
  Point3 BarycentricCoords() override { return Point3(); }
  int FaceNumber() override { return 0; }
  Point3 Normal() override { return Point3(); }
  void SetNormal(Point3) override {}
  Point3 OrigNormal() override { return Point3(); }
  Point3 GNormal() override { return Point3(); }
  float Curve() override { return 0.0f; }
  Point3 V() override { return Point3(); }
  void SetView(Point3) override {}
  Point3 OrigView() override { return Point3(); }
  Point3 ReflectVector() override { return Point3(); }
  Point3 RefractVector(float) override { return Point3(); }
  void SetIOR(float) override {}
  float GetIOR() override { return 1.0f; }
  Point3 CamPos() override { return Point3(); }
  Point3 P() override { return Point3(); }
  void DP(Point3& dpdx, Point3& dpdy) override { dpdx = dpdy = Point3(); }
  Point3 DP() override { return Point3(); }
  Point3 PObj() override { return Point3(); }
  Point3 DPObj() override { return Point3(); }
  Box3 ObjectBox() override { return Box3(); }
  Point3 PObjRelBox() override { return Point3(); }
  Point3 DPObjRelBox() override { return Point3(); }
  void ScreenUV(Point2& uv, Point2& duv) override {
    uv = Point2(u, v);
    duv = Point2();
  }
  IPoint2 ScreenCoord() override { return IPoint2(); }
  Point2 SurfacePtScreen() override { return Point2(); }
  Point3 UVW(int) override { return Point3(); }
  Point3 DUVW(int) override { return Point3(); }
  void DPdUVW(Point3 dP[3], int) override { dP[0] = dP[1] = dP[2] = Point3(); }
  Point3 UVWNormal(int) override { return Point3(); }
  void GetBGColor(Color& background, Color& transparency, BOOL) override { background = transparency = Color(); }
  float CamFarRange() override { return 1e18f; }
  Point3 PointTo(const Point3& p, RefFrame) override { return p; }
  Point3 PointFrom(const Point3& p, RefFrame) override { return p; }
  Point3 VectorTo(const Point3& p, RefFrame) override { return p; }
  Point3 VectorFrom(const Point3& p, RefFrame) override { return p; }

private:
  float u, v;
};

constexpr double pi = 3.141592653589793;
// The seam is turned a quarter turn about z with the single-precision angle; its cosine is
// slightly negative, which puts +y just past u = 0 rather than at 1.
constexpr double seamAngle = 1.5707964f;

}  // namespace

Class_ID MtlEditEnvmap::ClassID() { return Class_ID(0x6fb97590, 0x2b832ff3); }

AColor MtlEditEnvmap::EvalColor(ShadeContext& sc) {
  if (!sourceMap) return AColor(0.0f, 0.0f, 0.0f, 0.0f);
  // The caller is the host side of one of the core's ray contexts; only the core's environment
  // lookups are turned into spherical coordinates.
  const auto* ray = dynamic_cast<const KUtils::KeloContext*>(&sc);
  if (!ray || !(ray->rayFlags & KUtils::rayFlagEnvironment)) return sourceMap->EvalColor(sc);

  Point3 d = sc.VectorTo(sc.V(), REF_WORLD);
  double cosine = std::cos(seamAngle), sine = std::sin(seamAngle);
  float x = static_cast<float>(d.x * cosine - d.y * sine);
  float y = static_cast<float>(d.x * sine + d.y * cosine);
  float u = static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)) / pi * 0.5 + 0.5);
  // A unit vector's z may come out a rounding step beyond 1 at the poles.
  double z = std::clamp(static_cast<double>(d.z), -1.0, 1.0);
  float v = static_cast<float>(1.0 - std::acos(z) / pi);
  // The context's output releases whatever interfaces the source map attached, also when the
  // evaluation throws.
  SphericalLookupContext lookup(u, v);
  return sourceMap->EvalColor(lookup);
}
