/*
 * Carries a shadow query from parameters to recorded rays. set writes to the shadow type's block,
 * update makes a generator that reads it, and query asks that generator about the context's hit.
 * Rays that meet a rectangle of addRect end in SeeThroughShader::shade, which logs them and
 * reports how much passes. update has to run before query, which uses the generator without
 * checking for null.
 */
#include "shadowscene.h"

#include "host/paramblock.h"
#include "sobrane/raycaster.h"

namespace shadowtest {

namespace {

class NoGlobalLight : public RendContext {
public:
  Color GlobalLightLevel() const override { return Color(1.0f, 1.0f, 1.0f); }
};

}  // namespace

void SeeThroughShader::shade(KUtils::KeloContext& context) {
  RayContext& ray = static_cast<RayContext&>(context);
  seen.push_back({ray.ray.p, ray.ray.dir, ray.rayFlags, ray.mode, ray.getCurrentLight(), ray.derivatives.dDdx,
                  ray.derivatives.dDdy});
  // Opacity (1, 0.5, 0) lets (0, 0.5, 1) through. It is read at each hit, so a test can change it
  // without building the scene again.
  const CoreColor through(1.0f - opacity.r, 1.0f - opacity.g, 1.0f - opacity.b);
  ray.resultColor = CoreColor(0.0f, 0.0f, 0.0f);
  ray.resultAlpha = opacity;
  ray.resultTransparency = through;
  ray.resultAlphaTransparency = through;
}

void ShadowFixture::SetUp() {
  DriverFixture::SetUp();
  shadow = new KeloShadow;
  setHit(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
}

void ShadowFixture::TearDown() {
  // Stays null in a test that never calls update.
  if (generator) generator->DeleteThis();
  shadow->DeleteThis();
  DriverFixture::TearDown();
}

void ShadowFixture::addRect(float x0, float y0, float x1, float y1, float z) {
  KUtils::RayServerInterface* server = data.rayServer;
  // Two triangles share the diagonal from (x0, y0) to (x1, y1), both counter-clockwise seen from
  // above.
  const float first[9] = {x0, y0, z, x1, y0, z, x1, y1, z};
  const float second[9] = {x0, y0, z, x1, y1, z, x0, y1, z};
  server->addStaticTriangle(&blockers, server->newId(), first);
  server->addStaticTriangle(&blockers, server->newId(), second);
  server->build(1, nullptr, nullptr, nullptr);
}

void ShadowFixture::setHit(const Vector& point, const Vector& normal) {
  // The ray starts 10 above the point and looks straight down, which the hit distance below has to
  // match.
  context->ray = KUtils::Ray(point + Vector(0.0f, 0.0f, 10.0f), Vector(0.0f, 0.0f, -1.0f));
  context->hitFound = 1;
  context->hit.point = point;
  context->hit.normal = normal;
  context->hit.geomNormal = normal;
  context->hit.distance = 10.0;
  context->viewDir = Vector(0.0f, 0.0f, -1.0f);
}

KeloShadowGenerator& ShadowFixture::update(const Matrix3& lightToWorld, ULONG flags) {
  // Only one generator lives at a time, so a reference from an earlier update is dead after this.
  if (generator) generator->DeleteThis();
  generator = static_cast<KeloShadowGenerator*>(shadow->CreateShadowGenerator(nullptr, &lightDesc, flags));
  Matrix3 placement = lightToWorld;
  generator->Update(0, NoGlobalLight(), driver.get(), placement, 1.0f, 45.0f, 1e30f);
  return *generator;
}

float ShadowFixture::query(Color& c) {
  Point3 normal(0.0f, 0.0f, 1.0f);
  return generator->Sample(*context, normal, c);
}

float ShadowFixture::query() {
  Color c(1.0f, 1.0f, 1.0f);
  return query(c);
}

void ShadowFixture::set(KeloShadowParam id, int value) { shadow->pblock->SetValue(id, 0, value); }

void ShadowFixture::set(KeloShadowParam id, float value) { shadow->pblock->SetValue(id, 0, value); }

Matrix3 lightAt(const Vector& position) {
  Matrix3 m(TRUE);
  m.SetTrans(Point3(position.x, position.y, position.z));
  return m;
}

}  // namespace shadowtest
