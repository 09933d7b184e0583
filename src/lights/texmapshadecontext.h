// A shade context for evaluating a texture map at a point and direction the renderer chooses,
// outside the shading of a hit (the dome light's texture, displacement maps). Built on the
// caller's stack for one evaluation; a map sees the material editor, no node, no lights and no
// render context, and never takes it for the renderer's ray context (it keeps the base's class
// id (0, 0)).
#pragma once

#include "host/shadecontext.h"

class TexmapShadeContext : public ShadeContext {
public:
  float objectBoxSize = 1.0f;
  Point3 uvw{0.0f, 0.0f, 0.0f};
  Point3 duvw{0.001f, 0.001f, 0.001f};
  Point3 normal{0.0f, 0.0f, 1.0f};
  Point3 view{0.0f, 0.0f, 1.0f};
  Point3 point{0.0f, 0.0f, 0.0f};
  Point3 dpoint{0.0f, 0.0f, 0.0f};
  IPoint2 screenCoord{0, 0};
  TimeValue time = 0;

  // Normal shading, maps on and unfiltered, no shadow, lights or render context. The output's
  // interfaces, which a map may add, are released with the context, also on an exception.
  TexmapShadeContext();

  BOOL InMtlEditor() override;
  int Antialias() override;
  int ProjType() override;
  LightDesc *Light(int n) override;
  TimeValue CurTime() override;
  int NodeID() override;
  INode *Node() override;
  Object *GetEvalObject() override;
  Point3 BarycentricCoords() override;
  int FaceNumber() override;
  Point3 Normal() override;
  void SetNormal(Point3 p) override;
  Point3 OrigNormal() override;
  Point3 GNormal() override;
  float Curve() override;
  Point3 V() override;
  void SetView(Point3 p) override;
  Point3 OrigView() override;
  Point3 ReflectVector() override;
  Point3 RefractVector(float ior) override;
  void SetIOR(float ior) override;
  float GetIOR() override;
  Point3 CamPos() override;
  Point3 P() override;
  // Leaves both vectors as they are.
  void DP(Point3 &dpdx, Point3 &dpdy) override;
  Point3 DP() override;
  Point3 PObj() override;
  Point3 DPObj() override;
  // From the origin to (s, s, s), s the object box size.
  Box3 ObjectBox() override;
  Point3 PObjRelBox() override;
  Point3 DPObjRelBox() override;
  // The first two components of the UVW field and of its derivative.
  void ScreenUV(Point2 &uv, Point2 &duv) override;
  IPoint2 ScreenCoord() override;
  Point2 SurfacePtScreen() override;
  // Every map channel gets the same coordinates.
  Point3 UVW(int channel = 0) override;
  Point3 DUVW(int channel = 0) override;
  void DPdUVW(Point3 dP[3], int channel = 0) override;
  // Opaque black: there is no environment behind a lookup.
  AColor EvalEnvironMap(Texmap *map, Point3 view) override;
  void GetBGColor(Color &bgcol, Color &transp, BOOL fogBG = TRUE) override;
  Point3 PointTo(const Point3 &p, RefFrame ito) override;
  Point3 PointFrom(const Point3 &p, RefFrame ifrom) override;
  Point3 VectorTo(const Point3 &p, RefFrame ito) override;
  Point3 VectorFrom(const Point3 &p, RefFrame ifrom) override;
};
