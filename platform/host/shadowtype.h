// Shadow types: plug-ins that standard lights ask for shadow generators, and the generators that
// answer the lights' shadow queries during a render.
#pragma once

#include "host/color.h"
#include "host/interval.h"
#include "host/matrix3.h"
#include "host/reference.h"

class Interface;
class LightObject;
class ObjLightDesc;
class RendContext;
class RenderGlobalContext;
class ShadeContext;

// CreateShadowGenerator flag: the light is parallel (direct).
constexpr ULONG SHAD_PARALLEL = 2;

class ShadowGenerator {
public:
  virtual ~ShadowGenerator() = default;
  // Called before each frame with the light's placement; non-zero on success.
  virtual int Update(TimeValue t, const RendContext &rc, RenderGlobalContext *rgc, Matrix3 &lightToWorld,
                     float aspect, float param, float clipDist) = 0;
  virtual int UpdateViewDepParams(const Matrix3 &worldToCam) = 0;
  virtual void FreeBuffer() = 0;
  virtual void DeleteThis() = 0;
  // Shadow-map lookup at a light-space point with its slopes.
  virtual float Sample(ShadeContext &sc, float x, float y, float z, float xslope, float yslope) = 0;
  // The light's attenuation by shadows at the shading point of sc (1 unshadowed); it may
  // filter color instead and answer 1.
  virtual float Sample(ShadeContext &sc, Point3 &norm, Color &color) = 0;
  virtual BOOL QuickSample(int x, int y, float z) = 0;
  virtual float FiltSample(int x, int y, float z, int level) = 0;
  virtual float LineSample(int x1, int y1, float z1, int x2, int y2, float z2) = 0;
};

// The rollouts of a shadow type in the light's panel; the host closes them with DeleteThis.
class ShadowParamDlg {
public:
  virtual void DeleteThis() = 0;

protected:
  ~ShadowParamDlg() = default;
};

class ShadowType : public ReferenceTarget {
public:
  SClass_ID SuperClassID() override { return SHADOW_TYPE_CLASS_ID; }
  // Opens the type's rollouts for the light being edited in ip; null when it has none.
  virtual ShadowParamDlg *CreateShadowParamDlg(Interface *) { return nullptr; }
  // A generator for a light and its descriptor (flags: SHAD_PARALLEL); the caller frees it with
  // DeleteThis. Null by default.
  virtual ShadowGenerator *CreateShadowGenerator(LightObject *, ObjLightDesc *, ULONG) { return nullptr; }
};
