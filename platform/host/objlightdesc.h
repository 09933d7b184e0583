// Render-time light descriptors: the state of a light at a time, the descriptor a renderer asks
// to illuminate a shading point, and the host's default-light record.
#pragma once

#include "host/classid.h"
#include "host/color.h"
#include "host/interval.h"
#include "host/matrix3.h"

#include <windows.h>

class BaseInterface;
class ExclList;
class INode;
class RenderGlobalContext;
class ShadeContext;

enum LightType { OMNI_LGT = 0, SPOT_LGT = 1, DIRECT_LGT = 2, AMBIENT_LGT = 3 };
// Beam shapes of spot and direct lights.
constexpr int RECT_LIGHT = 0;
constexpr int CIRCLE_LIGHT = 1;

// A light's evaluated parameters. Spot hotspot and falloff are full cone angles in degrees;
// for direct lights they are beam radii in world units. aspect is width / height of a
// rectangular beam. Attenuation distances are world units.
struct LightState {
  LightType type = OMNI_LGT;
  Matrix3 tm{TRUE};
  Color color{1.0f, 1.0f, 1.0f};
  float intens = 1.0f;
  float hotsize = 43.0f;
  float fallsize = 45.0f;
  int useNearAtten = 0;
  float nearAttenStart = 0.0f;
  float nearAttenEnd = 0.0f;
  int useAtten = 0;
  float attenStart = 0.0f;
  float attenEnd = 0.0f;
  int shape = CIRCLE_LIGHT;
  float aspect = 1.0f;
  BOOL overshoot = FALSE;
  BOOL shadow = FALSE;
  BOOL on = TRUE;
  BOOL affectDiffuse = TRUE;
  BOOL affectSpecular = TRUE;
  BOOL ambientOnly = FALSE;
  DWORD extra = 0;
};

// Data a renderer attaches to a node for one render (INode::SetRenderData).
class RenderData {
public:
  virtual ~RenderData() = default;
  // An extension interface; none by default.
  virtual BaseInterface *GetInterface(Interface_ID) { return nullptr; }
  virtual void DeleteThis() { delete this; }
  virtual INT_PTR Execute(int, ULONG_PTR = 0, ULONG_PTR = 0, ULONG_PTR = 0) { return 0; }
};

class LightDesc : public RenderData {
public:
  BOOL affectDiffuse = TRUE;
  BOOL affectSpecular = TRUE;
  BOOL ambientOnly = FALSE;
  DWORD extra = 0;

  // The light arriving at the shading point of sc, whose unit normal is normal (shading space):
  // color is the light's colour there (shadows included, the cosine not), dir the unit
  // direction towards the light, dot_nl = normal . dir (it may be negative), diffuseCoef the
  // diffuse weight (dot_nl for plain lights). FALSE, leaving the outputs undefined, when the
  // light does not reach the point. The default never reaches it.
  virtual BOOL Illuminate(ShadeContext &sc, Point3 &normal, Color &color, Point3 &dir, float &dot_nl,
                          float &diffuseCoef);
  // The light's position; the origin by default.
  virtual Point3 LightPosition() { return Point3(); }
};

// What a light descriptor's Update gets from the renderer.
class RendContext {
public:
  virtual ~RendContext() = default;
  // Progress report; non-zero to go on.
  virtual int Progress(int, int) const { return 1; }
  virtual Color GlobalLightLevel() const = 0;
};

// The descriptor of a scene light: the light's state and placement for one render.
class ObjLightDesc : public LightDesc {
public:
  // A descriptor for the light of node n (which may be null).
  explicit ObjLightDesc(INode *n) : inode(n) {}

  LightState ls;
  INode *inode;
  BOOL uniformScale = TRUE;
  // World-space position of the light after Update.
  Point3 lightPos;
  Matrix3 lightToWorld{TRUE};
  Matrix3 worldToLight{TRUE};
  Matrix3 lightToCam{TRUE};
  Matrix3 camToLight{TRUE};
  int renderNumber = 0;

  // The list of nodes the light includes or excludes; none by default.
  virtual ExclList *GetExclList() { return nullptr; }
  // Takes the node's object transform at t as lightToWorld (with its inverse, the position and
  // whether its scale is uniform); returns 1.
  virtual int Update(TimeValue t, const RendContext &rc, RenderGlobalContext *rgc, BOOL shadows,
                     BOOL shadowGeomChanged);
  virtual int UpdateGlobalLightLevel(Color) { return 1; }
  // Derives lightToCam and camToLight from lightToWorld; returns 1.
  virtual int UpdateViewDepParams(const Matrix3 &worldToCam);
};

// A light the renderer uses when the scene has none: its state and its transform.
struct DefaultLight {
  LightState ls;
  Matrix3 tm{TRUE};
};
