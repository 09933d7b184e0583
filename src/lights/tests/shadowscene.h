// What the shadow type's query tests share: a driver in a one-thread sequence with a scene of
// see-through rectangles in its ray server, a context at a hit with its shading normal, and a
// generator of a KeloShadow updated for a light placed by a matrix. The rectangles' shader
// records each shadow ray that reaches them.
#pragma once

#include "driver/tests/drivertestdoubles.h"
#include "host/matrix3.h"
#include "lights/keloshadow.h"
#include "lights/keloshadowgenerator.h"
#include "sobrane/geometrygenerator.h"

#include <vector>

namespace shadowtest {

using CoreColor = KUtils::Color;
using KUtils::Vector;

constexpr CoreColor white(1.0f, 1.0f, 1.0f);

// A shadow ray as a rectangle's shader saw it.
struct SeenRay {
  Vector origin, direction;
  unsigned flags;
  int mode;
  void* light;
  Vector dDdx, dDdy;
};

// Lets 1 - opacity through, per channel, and records the rays it shades.
class SeeThroughShader : public KUtils::SurfaceShader {
public:
  CoreColor opacity = white;
  std::vector<SeenRay> seen;

  void shade(KUtils::KeloContext& context) override;
  const char* getName() override { return "blocker"; }
};

// The owner of the rectangles' triangles: gives their hits the shader.
class Blockers : public KUtils::GeometryGenerator {
public:
  SeeThroughShader shader;
  void getSurfaceInfo(KUtils::RaycastRecord*, KUtils::IntersectionData* out) override { out->surfaceShader = &shader; }
};

class ShadowFixture : public drivertest::DriverFixture {
protected:
  void SetUp() override;
  void TearDown() override;
  // Adds the rectangle [x0, x1] x [y0, y1] at height z to the scene and builds the trees again.
  void addRect(float x0, float y0, float x1, float y1, float z);
  // The context's hit: a point and its shading normal, seen from above.
  void setHit(const Vector& point, const Vector& normal);
  // The shadow type's generator for a light placed by lightToWorld, updated at time 0 after
  // the shadow type's parameters are set; SHAD_PARALLEL in flags for a direct light.
  KeloShadowGenerator& update(const Matrix3& lightToWorld, ULONG flags = 0);
  // The query at the context's hit with colour c.
  float query(Color& c);
  float query();
  void set(KeloShadowParam id, int value);
  void set(KeloShadowParam id, float value);

  Blockers blockers;
  KeloShadow* shadow = nullptr;
  ObjLightDesc lightDesc{nullptr};
  KeloShadowGenerator* generator = nullptr;
};

// A light at position with the identity rotation.
Matrix3 lightAt(const Vector& position);

}  // namespace shadowtest
