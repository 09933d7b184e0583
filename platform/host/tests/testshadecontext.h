// A shade context for one hit in world space: the point, normal, view direction and texture
// coordinates a test sets, and the lights it lists.
#pragma once

#include "host/objlightdesc.h"
#include "host/shadecontext.h"

#include <vector>

// Answers come straight from the public fields or are fixed neutral values, so a test can change a
// field between two calls and the next call sees it. Object, camera and world space all coincide.
class TestShadeContext : public ShadeContext {
public:
  Point3 point;
  Point3 normal{0.0f, 0.0f, 1.0f};
  // From the eye towards the point.
  Point3 view{0.0f, 0.0f, -1.0f};
  Point3 uvw;
  std::vector<LightDesc *> lights;

  // The pointers are not owned, so the caller keeps the lights alive while the context is in use.
  // Filling the list directly would leave nLights out of step, and Light() checks its index
  // against nLights.
  void setLights(std::vector<LightDesc *> list) {
    lights = std::move(list);
    nLights = static_cast<int>(lights.size());
  }

  BOOL InMtlEditor() override { return FALSE; }
  int Antialias() override { return 0; }
  int ProjType() override { return PROJ_PERSPECTIVE; }
  // With two lights, 0 and 1 give a light, while -1 and 2 give null.
  LightDesc *Light(int n) override { return n >= 0 && n < nLights ? lights[static_cast<size_t>(n)] : nullptr; }
  TimeValue CurTime() override { return 0; }
  int NodeID() override { return -1; }
  INode *Node() override { return nullptr; }
  Object *GetEvalObject() override { return nullptr; }
  Point3 BarycentricCoords() override { return Point3(); }
  int FaceNumber() override { return 0; }
  Point3 Normal() override { return normal; }
  void SetNormal(Point3 p) override { normal = p; }
  // There is only one normal, so SetNormal() changes this answer too.
  Point3 OrigNormal() override { return normal; }
  Point3 GNormal() override { return normal; }
  float Curve() override { return 0.0f; }
  Point3 V() override { return view; }
  void SetView(Point3 p) override { view = p; }
  Point3 OrigView() override { return view; }
  // Mirrors the view about a normal of unit length. With the default fields the dot product is -1,
  // so (0, 0, -1) becomes (0, 0, 1), straight back to the eye.
  Point3 ReflectVector() override { return view - normal * (2.0f * DotProd(normal, view)); }
  // Passes straight through whatever index is given, in line with the fixed index of 1 below.
  Point3 RefractVector(float) override { return view; }
  void SetIOR(float) override {}
  float GetIOR() override { return 1.0f; }
  Point3 CamPos() override { return Point3(); }
  Point3 P() override { return point; }
  // Zero derivatives give the hit no extent, so filtering by footprint has nothing to blur.
  void DP(Point3 &dpdx, Point3 &dpdy) override { dpdx = dpdy = Point3(); }
  Point3 DP() override { return Point3(); }
  Point3 PObj() override { return point; }
  Point3 DPObj() override { return Point3(); }
  Box3 ObjectBox() override { return Box3(Point3(-1.0f, -1.0f, -1.0f), Point3(1.0f, 1.0f, 1.0f)); }
  Point3 PObjRelBox() override { return point; }
  Point3 DPObjRelBox() override { return Point3(); }
  void ScreenUV(Point2 &uv, Point2 &duv) override {
    uv = Point2(uvw.x, uvw.y);
    duv = Point2();
  }
  IPoint2 ScreenCoord() override { return IPoint2(); }
  Point2 SurfacePtScreen() override { return Point2(); }
  Point3 UVW(int) override { return uvw; }
  Point3 DUVW(int) override { return Point3(); }
  void DPdUVW(Point3 dP[3], int) override { dP[0] = dP[1] = dP[2] = Point3(); }
  void GetBGColor(Color &bg, Color &transp, BOOL) override { bg = transp = Color(); }
  // The frame is ignored in these four conversions because the spaces coincide.
  Point3 PointTo(const Point3 &p, RefFrame) override { return p; }
  Point3 PointFrom(const Point3 &p, RefFrame) override { return p; }
  Point3 VectorTo(const Point3 &p, RefFrame) override { return p; }
  Point3 VectorFrom(const Point3 &p, RefFrame) override { return p; }
};
