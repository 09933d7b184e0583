// The generator that a KeloShadow makes for one light descriptor: it caches the shadow type's
// parameters and the light's placement before each frame and answers the light's shadow queries
// from many render threads at once, tracing shadow rays through the calling thread's ray contexts.
#pragma once

#include "host/matrix3.h"
#include "host/shadowtype.h"
#include "lights/boxfacedistribution.h"
#include "sobrane/vector.h"

class KeloShadow;
class RayContext;

class KeloShadowGenerator : public ShadowGenerator {
public:
  // flags: SHAD_PARALLEL for a parallel (direct) light.
  KeloShadowGenerator(KeloShadow* shadow, LightObject* light, ObjLightDesc* desc, ULONG flags);

  // Keeps the placement and reads the parameters at t; builds the box faces. Answers 1.
  int Update(TimeValue t, const RendContext& rc, RenderGlobalContext* rgc, Matrix3& lightToWorld, float aspect,
             float param, float clipDist) override;
  // Keeps the camera-to-light transform. Answers 1.
  int UpdateViewDepParams(const Matrix3& worldToCam) override;
  void FreeBuffer() override;
  void DeleteThis() override;
  // There is no shadow map: 0.
  float Sample(ShadeContext& sc, float x, float y, float z, float xslope, float yslope) override;
  // The light's attenuation at sc's shading point: 1 outside this renderer's ray contexts, for
  // shadow rays and for an area shadow type without a query. With transparent shadows it filters
  // color by what the rays pass and answers 1; a hard shadow of a light behind the surface is 0.
  float Sample(ShadeContext& sc, Point3& norm, Color& color) override;
  BOOL QuickSample(int x, int y, float z) override;
  float FiltSample(int x, int y, float z, int level) override;
  float LineSample(int x1, int y1, float z1, int x2, int y2, float z2) override;

  // The biased shading point of a query from context.
  KUtils::Vector shadingPoint(RayContext& context) const;
  // The light's position and unit axis (its local z in world space).
  KUtils::Vector lightPosition() const;
  KUtils::Vector lightAxis() const;

  KeloShadow* shadow;
  Matrix3 lightToWorld{TRUE};
  Matrix3 worldToLight{TRUE};
  Matrix3 cameraToLight{TRUE};
  LightObject* light;
  ObjLightDesc* lightDesc;
  unsigned char parallel;
  int areaShadow = 0;
  int areaShadowType = 1;
  float usize = 10.0f, vsize = 10.0f, wsize = 10.0f;
  int subdivs = 8;
  int smoothShadows = 0;
  int transparentShadows = 1;
  float bias = 0.2f;
  BoxFaceDistribution boxFaces;

private:
  float hardQuery(RayContext& context, Color& color) const;
  template <class Sampler>
  float areaQuery(RayContext& context, Color& color, int patternId) const;
};
