/*
 * Answers a map's questions from a few public fields and constants instead of from a scene. The
 * caller sets the fields after construction and then passes the context to the map, whose calls
 * read them back without any change of space. Only a few answers are derived: the box from its
 * size, the box-relative position from box and point, and the screen coordinates from the texture
 * coordinates.
 */
#include "lights/texmapshadecontext.h"

// These members are inherited, so they cannot have default initialisers in this class and are
// assigned here instead.
TexmapShadeContext::TexmapShadeContext() {
  mode = SCMODE_NORMAL;
  doMaps = TRUE;
  filterMaps = FALSE;
  shadow = FALSE;
  backFace = FALSE;
  mtlNum = 0;
  nLights = 0;
  rayLevel = 0;
  atmosSkipLight = nullptr;
  globContext = nullptr;
  out.Reset(0);
}

BOOL TexmapShadeContext::InMtlEditor() { return TRUE; }
int TexmapShadeContext::Antialias() { return 0; }
int TexmapShadeContext::ProjType() { return PROJ_PARALLEL; }
// Null for every index, in step with nLights being 0.
LightDesc *TexmapShadeContext::Light(int) { return nullptr; }
TimeValue TexmapShadeContext::CurTime() { return time; }
int TexmapShadeContext::NodeID() { return -1; }
INode *TexmapShadeContext::Node() { return nullptr; }
Object *TexmapShadeContext::GetEvalObject() { return nullptr; }
Point3 TexmapShadeContext::BarycentricCoords() { return Point3(0.0f, 0.0f, 0.0f); }
int TexmapShadeContext::FaceNumber() { return 0; }
Point3 TexmapShadeContext::Normal() { return normal; }
// There is one normal field, so after this call OrigNormal and GNormal return the new value too;
// the earlier normal is not kept.
void TexmapShadeContext::SetNormal(Point3 p) { normal = p; }
Point3 TexmapShadeContext::OrigNormal() { return normal; }
Point3 TexmapShadeContext::GNormal() { return normal; }
float TexmapShadeContext::Curve() { return 0.0f; }
Point3 TexmapShadeContext::V() { return view; }
// Replaces what OrigView returns as well, since both getters read the same field.
void TexmapShadeContext::SetView(Point3 p) { view = p; }
Point3 TexmapShadeContext::OrigView() { return view; }
// Fixed at the direction of the default normal and view; it does not follow SetNormal or SetView.
Point3 TexmapShadeContext::ReflectVector() { return Point3(0.0f, 0.0f, 1.0f); }
Point3 TexmapShadeContext::RefractVector(float) { return Point3(0.0f, 0.0f, 1.0f); }
// The value is dropped, and GetIOR goes on answering 1.
void TexmapShadeContext::SetIOR(float) {}
float TexmapShadeContext::GetIOR() { return 1.0f; }
Point3 TexmapShadeContext::CamPos() { return Point3(0.0f, 0.0f, 0.0f); }
Point3 TexmapShadeContext::P() { return point; }
void TexmapShadeContext::DP(Point3 &, Point3 &) {}
Point3 TexmapShadeContext::DP() { return dpoint; }
Point3 TexmapShadeContext::PObj() { return point; }
Point3 TexmapShadeContext::DPObj() { return dpoint; }

Box3 TexmapShadeContext::ObjectBox() {
  return Box3(Point3(0.0f, 0.0f, 0.0f), Point3(objectBoxSize, objectBoxSize, objectBoxSize));
}

// Maps the box linearly to -1..1 on each axis. With the default size 1, a coordinate of 0.25 gives
// 2 * 0.25 / 1 - 1 = -0.5. Nothing is clamped, so a point outside the box gives a value beyond
// that range.
Point3 TexmapShadeContext::PObjRelBox() {
  Box3 box = ObjectBox();
  Point3 p = PObj();
  Point3 rel;
  // A box of size 0 puts every point at its centre rather than dividing by 0.
  for (int i = 0; i < 3; i++) {
    // A negative box size makes the extent negative, which takes the same branch as 0.
    float extent = box.pmax[i] - box.pmin[i];
    rel[i] = extent > 0.0f ? 2.0f * (p[i] - box.pmin[i]) / extent - 1.0f : 0.0f;
  }
  return rel;
}

Point3 TexmapShadeContext::DPObjRelBox() { return Point3(0.0f, 0.0f, 0.0f); }

void TexmapShadeContext::ScreenUV(Point2 &uv, Point2 &duv) {
  uv = Point2(uvw.x, uvw.y);
  duv = Point2(duvw.x, duvw.y);
}

IPoint2 TexmapShadeContext::ScreenCoord() { return screenCoord; }
Point2 TexmapShadeContext::SurfacePtScreen() { return Point2(0.0f, 0.0f); }
Point3 TexmapShadeContext::UVW(int) { return uvw; }
Point3 TexmapShadeContext::DUVW(int) { return duvw; }

void TexmapShadeContext::DPdUVW(Point3 dP[3], int) {
  // All three vectors are written, so the caller's array never stays uninitialised.
  for (int i = 0; i < 3; i++) dP[i] = Point3(0.0f, 0.0f, 0.0f);
}

AColor TexmapShadeContext::EvalEnvironMap(Texmap *, Point3) { return AColor(0.0f, 0.0f, 0.0f, 1.0f); }
void TexmapShadeContext::GetBGColor(Color &, Color &, BOOL) {}
// All reference frames coincide here: the four transforms return their input, so converting to a
// frame and back changes nothing.
Point3 TexmapShadeContext::PointTo(const Point3 &p, RefFrame) { return p; }
Point3 TexmapShadeContext::PointFrom(const Point3 &p, RefFrame) { return p; }
Point3 TexmapShadeContext::VectorTo(const Point3 &p, RefFrame) { return p; }
Point3 TexmapShadeContext::VectorFrom(const Point3 &p, RefFrame) { return p; }
