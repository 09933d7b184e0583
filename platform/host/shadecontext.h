// The shading context: what materials, texture maps and lights may ask about the point being
// shaded, and the output record they fill. Renderers implement it; the operations are virtual
// in a fixed order.
#pragma once

#include "host/box3.h"
#include "host/classid.h"
#include "host/color.h"
#include "host/interval.h"
#include "host/point.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

class BaseInterface;
class IRenderElement;
class INode;
class LightDesc;
class Object;
class RenderGlobalContext;
class Texmap;

// Shading modes: normal shading, or shading for a shadow ray (only transparency matters).
constexpr int SCMODE_NORMAL = 0;
constexpr int SCMODE_SHADOW = 1;

// Projection types.
constexpr int PROJ_PERSPECTIVE = 0;
constexpr int PROJ_PARALLEL = 1;

// Reference frames of the point and vector conversions.
enum RefFrame { REF_CAMERA = 0, REF_WORLD = 1, REF_OBJECT = 2 };

// Values one shade call may write per render element.
constexpr int MAX_N_ELEMENTS = 32;

// What a material's Shade leaves behind.
class ShadeOutput {
public:
  ShadeOutput() = default;
  // Frees the interfaces that shading added.
  ~ShadeOutput();
  ShadeOutput(const ShadeOutput &) = delete;
  ShadeOutput &operator=(const ShadeOutput &) = delete;

  // Colour and transparency black, ior 1, flags and gbufId 0, and the first n element values
  // (nElements when n is negative) zero; the interfaces stay.
  void Reset(int n = -1) {
    flags = 0;
    c = Color();
    t = Color();
    ior = 1.0f;
    gbufId = 0;
    n = std::min(n < 0 ? nElements : n, MAX_N_ELEMENTS);
    for (int i = 0; i < n; ++i) elementVals[i] = AColor(0.0f, 0.0f, 0.0f, 0.0f);
  }
  // Takes ownership of an interface shading attaches to the output.
  void AddInterface(BaseInterface *i) { interfaces_.push_back(i); }
  int NumInterfaces() const { return static_cast<int>(interfaces_.size()); }
  BaseInterface *GetInterfaceAt(int i) const { return interfaces_[static_cast<size_t>(i)]; }

  ULONG flags = 0;
  Color c;
  Color t;
  float ior = 1.0f;
  int gbufId = 0;
  int nElements = 0;
  AColor elementVals[MAX_N_ELEMENTS];

private:
  std::vector<BaseInterface *> interfaces_;
};

class ShadeContext {
public:
  virtual ~ShadeContext() = default;

  // Public state that renderers set and materials read.
  int mode = SCMODE_NORMAL;
  BOOL doMaps = TRUE;
  BOOL filterMaps = TRUE;
  BOOL shadow = TRUE;
  BOOL backFace = FALSE;
  int mtlNum = 0;
  Color ambientLight;
  int nLights = 0;
  int rayLevel = 0;
  int xshadeID = 0;
  LightDesc *atmosSkipLight = nullptr;
  RenderGlobalContext *globContext = nullptr;
  ShadeOutput out;

  // An extension interface; none by default.
  virtual BaseInterface *GetInterface(Interface_ID id);
  // Renderers tell their own contexts apart by this; (0, 0) by default.
  virtual Class_ID ClassID();
  virtual BOOL InMtlEditor() = 0;
  // Non-zero when the renderer antialiases.
  virtual int Antialias() = 0;
  // PROJ_PERSPECTIVE or PROJ_PARALLEL.
  virtual int ProjType() = 0;
  // Light n of the lights that reach the point, 0 <= n < nLights; null when there is none.
  virtual LightDesc *Light(int n) = 0;
  virtual TimeValue CurTime() = 0;
  // The render id of the node being shaded; -1 without a node.
  virtual int NodeID() = 0;
  virtual INode *Node() = 0;
  virtual Object *GetEvalObject() = 0;
  virtual Point3 BarycentricCoords() = 0;
  virtual int FaceNumber() = 0;
  // The unit shading normal; materials may bend it with SetNormal.
  virtual Point3 Normal() = 0;
  virtual void SetNormal(Point3 p) = 0;
  // The normal before any bump.
  virtual Point3 OrigNormal() = 0;
  // The geometric (face) normal.
  virtual Point3 GNormal() = 0;
  virtual float Curve() = 0;
  // The unit direction of the incoming ray, from the eye towards the point.
  virtual Point3 V() = 0;
  virtual void SetView(Point3 p) = 0;
  virtual Point3 OrigView() = 0;
  virtual Point3 ReflectVector() = 0;
  virtual Point3 RefractVector(float ior) = 0;
  virtual void SetIOR(float ior) = 0;
  virtual float GetIOR() = 0;
  virtual Point3 CamPos() = 0;
  // The point being shaded.
  virtual Point3 P() = 0;
  // Its derivatives along the image x and y directions.
  virtual void DP(Point3 &dpdx, Point3 &dpdy) = 0;
  virtual Point3 DP() = 0;
  virtual Point3 PObj() = 0;
  virtual Point3 DPObj() = 0;
  virtual Box3 ObjectBox() = 0;
  // The object-space point scaled so the object box spans -1 to 1.
  virtual Point3 PObjRelBox() = 0;
  virtual Point3 DPObjRelBox() = 0;
  virtual void ScreenUV(Point2 &uv, Point2 &duv) = 0;
  virtual IPoint2 ScreenCoord() = 0;
  virtual Point2 SurfacePtScreen() = 0;
  // Texture coordinates of a map channel and their derivatives.
  virtual Point3 UVW(int channel = 0) = 0;
  virtual Point3 DUVW(int channel = 0) = 0;
  // The directions in which U, V and W grow.
  virtual void DPdUVW(Point3 dP[3], int channel = 0) = 0;
  // Non-zero when the two bump basis vectors were written; none by default.
  virtual int BumpBasisVectors(Point3 dP[2], int axis, int channel = 0);
  virtual BOOL IsSuperSampleOn();
  virtual BOOL IsTextureSuperSampleOn();
  virtual int GetNSuperSample();
  virtual float GetSampleSizeScale();
  virtual Point3 UVWNormal(int channel = 0);
  virtual float RayDiam();
  virtual float RayConeAngle();
  // map's colour seen along view: SetView(view), evaluate, restore the view; opaque black
  // without a map.
  virtual AColor EvalEnvironMap(Texmap *map, Point3 view);
  virtual void GetBGColor(Color &bgcol, Color &transp, BOOL fogBG = TRUE) = 0;
  virtual float CamNearRange();
  virtual float CamFarRange();
  // Conversions between shading space and a reference frame: To takes shading space into the
  // frame, From takes the frame into shading space.
  virtual Point3 PointTo(const Point3 &p, RefFrame ito) = 0;
  virtual Point3 PointFrom(const Point3 &p, RefFrame ifrom) = 0;
  virtual Point3 VectorTo(const Point3 &p, RefFrame ito) = 0;
  virtual Point3 VectorFrom(const Point3 &p, RefFrame ifrom) = 0;
  // As VectorTo and VectorFrom, keeping the input's length (a zero result stays zero).
  virtual Point3 VectorToNoScale(const Point3 &p, RefFrame ito);
  virtual Point3 VectorFromNoScale(const Point3 &p, RefFrame ifrom);
  virtual void SetGBufferID(int gbid);
  // A file for debug output; none by default.
  virtual FILE *DebugFile();
  virtual AColor EvalGlobalEnvironMap(Point3 dir);
  // A texture map's cache of its result at this point; GetCache answers FALSE for nothing
  // cached, which the defaults always do.
  virtual BOOL GetCache(Texmap *map, AColor &c);
  virtual BOOL GetCache(Texmap *map, float &f);
  virtual BOOL GetCache(Texmap *map, Point3 &p);
  virtual void PutCache(Texmap *map, const AColor &c);
  virtual void PutCache(Texmap *map, const float f);
  virtual void PutCache(Texmap *map, const Point3 &p);
  virtual void TossCache(Texmap *map);
  virtual INT_PTR Execute(int cmd, ULONG_PTR arg1 = 0, ULONG_PTR arg2 = 0, ULONG_PTR arg3 = 0);
  // The render elements of the global context; 0 and null without one.
  virtual int NRenderElements();
  virtual IRenderElement *GetRenderElement(int n);
  // Sum over the first nLights lights of colour times diffuse coefficient where Illuminate
  // succeeds at Normal().
  virtual Color DiffuseIllum();
};
