/*
 * Sets up the scene the material tests shade in: a white surrounding for rays that miss, one hit
 * at the origin, and at most one spawned context, released before the driver is torn down.
 */
#include "materialsfixture.h"

#include <cmath>

namespace materialstest {

Vector viewAtAngle(float degrees) {
  const float r = degrees * 3.14159265f / 180.0f;
  return Vector(std::sin(r), 0.0f, -std::cos(r));
}

void MaterialsFixture::SetUp() {
  DriverFixture::SetUp();
  // Whatever kind of ray misses, it sees 1.
  frame.background = white;
  frame.reflectColor = white;
  frame.refractColor = white;
  frame.giColor = white;
}

void MaterialsFixture::TearDown() {
  if (spawned) spawned->releaseContext();
  DriverFixture::TearDown();
}

// The ray starts 10 units back along view, matching the hit distance of 10 when view has unit
// length. View (0, 0, -1) against geometric normal (0, 0, 1) gives -1, a front face.
void MaterialsFixture::setHit(const Vector& view, const Vector& normal, const Vector& geomNormal) {
  context->ray = KUtils::Ray(Vector(0.0f, 0.0f, 0.0f) - view * 10.0f, view);
  context->hitFound = 1;
  context->hit.point = Vector(0.0f, 0.0f, 0.0f);
  context->hit.normal = normal;
  context->hit.geomNormal = geomNormal;
  context->hit.distance = 10.0;
  context->viewDir = view;
  context->KeloContext::backFace = view * geomNormal > 0.0f ? 1 : 0;
}

// Later calls return the first context, so a hit changed in between does not alter the normal it
// was spawned with.
RayContext& MaterialsFixture::spawn() {
  if (!spawned) spawned = context->newSpawnContext(2, white, KUtils::rayFlagReflection, context->hit.normal);
  return *spawned;
}

}  // namespace materialstest
