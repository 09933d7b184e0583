// What a renderer tells shaders about the whole render (camera, device, time, environment), the
// per-node render instances it can list, and the view parameters of a render.
#pragma once

#include "host/box3.h"
#include "host/color.h"
#include "host/interval.h"
#include "host/matrix3.h"

#include <windows.h>

class Atmospheric;
class FilterKernel;
class INode;
class IRenderElement;
class IRenderElementMgr;
class LightDesc;
class Mesh;
class Mtl;
class Object;
class ObjLightDesc;
class Renderer;
class Texmap;
class ToneOperator;

// The camera of a render: transforms, projection, clipping and range.
class ViewParams {
public:
  Matrix3 prevAffineTM{TRUE};
  Matrix3 affineTM{TRUE};
  // PROJ_PERSPECTIVE or PROJ_PARALLEL.
  int projType = 0;
  float hither = 0.1f;
  float yon = 1e30f;
  float distance = 1.0f;
  float zoom = 1.0f;
  float fov = 0.7853982f;
  float nearRange = 0.0f;
  float farRange = 1000.0f;
};

// One node as a renderer holds it for a render; renderers derive their instances from it.
class RenderInstance {
public:
  virtual ~RenderInstance() = default;

  ULONG flags = 0;
  Mtl *mtl = nullptr;
  float wireSize = 1.0f;
  Mesh *mesh = nullptr;
  float vis = 1.0f;
  int nodeID = 0;
  int objMotBlurFrame = 0;
  int objBlurID = 0;
  Matrix3 objToWorld{TRUE};
  Matrix3 objToCam{TRUE};
  Matrix3 normalObjToCam{TRUE};
  Matrix3 camToObj{TRUE};
  Box3 obBox;
  Point3 center;
  float radsq = 0.0f;

  // The next instance of a list; null at its end.
  virtual RenderInstance *Next() = 0;
  virtual Interval MeshValidity() = 0;
  virtual int NumLights() = 0;
  // Light n of the lights that reach the node.
  virtual LightDesc *Light(int n) = 0;
  virtual BOOL CastsShadowsFrom(const ObjLightDesc &lt) = 0;
  virtual INode *GetINode() = 0;
  virtual Object *GetEvalObject() = 0;
  virtual ULONG MtlRequirements(int mtlNum, int faceNum) = 0;
  virtual Point3 GetFaceNormal(int faceNum) = 0;
  virtual Point3 GetFaceVertNormal(int faceNum, int vertNum) = 0;
  virtual void GetFaceVertNormals(int faceNum, Point3 n[3]) = 0;
  virtual Point3 GetCamVert(int vertNum) = 0;
  virtual void GetObjVerts(int faceNum, Point3 obp[3]) = 0;
  virtual void GetCamVerts(int faceNum, Point3 cp[3]) = 0;
  virtual INT_PTR Execute(int, ULONG_PTR = 0, ULONG_PTR = 0, ULONG_PTR = 0) { return 0; }
  virtual Mtl *GetMtl(int faceNum) = 0;
};

class RenderGlobalContext {
public:
  virtual ~RenderGlobalContext() = default;

  Renderer *renderer = nullptr;
  // PROJ_PERSPECTIVE or PROJ_PARALLEL.
  int projType = 0;
  int devWidth = 0;
  int devHeight = 0;
  float xscale = 1.0f;
  float yscale = 1.0f;
  float xc = 0.0f;
  float yc = 0.0f;
  BOOL antialias = FALSE;
  Matrix3 camToWorld{TRUE};
  Matrix3 worldToCam{TRUE};
  float nearRange = 0.0f;
  float farRange = 1000.0f;
  float devAspect = 1.0f;
  float frameDur = 1.0f;
  Texmap *envMap = nullptr;
  Color globalLightLevel{1.0f, 1.0f, 1.0f};
  Atmospheric *atmos = nullptr;
  ToneOperator *pToneOp = nullptr;
  TimeValue time = 0;
  BOOL wireMode = FALSE;
  float wire_thick = 1.0f;
  BOOL force2Side = FALSE;
  BOOL inMtlEdit = FALSE;
  BOOL fieldRender = FALSE;
  BOOL first_field = TRUE;
  BOOL field_order = FALSE;
  BOOL objMotBlur = FALSE;
  int nBlurFrames = 0;
  // The render's element manager; null for none.
  IRenderElementMgr *renderElementMgr = nullptr;

  // The antialiasing filter and its size; none and 0 by default.
  virtual FilterKernel *GetAAFilterKernel();
  virtual float GetAAFilterSize();
  virtual int NumRenderInstances();
  // Instance i, 0 <= i < NumRenderInstances(); null by default.
  virtual RenderInstance *GetRenderInstance(int i);
  virtual ViewParams *GetViewParams();
  // The environment seen along dir; opaque black by default.
  virtual AColor EvalGlobalEnvironMap(Point3 dir);
  // The elements of renderElementMgr; 0 and null without one.
  virtual int NRenderElements();
  virtual IRenderElement *GetRenderElement(int n);
};
