/*
 * Supplies the fallbacks for primitives and generators that override only part of the interface:
 * expand and collapse forward to the virtual compile and releaseCompiled, the rest give neutral
 * answers.
 */
#include "sobrane/geometrygenerator.h"

namespace KUtils {

int GeometryGenerator::expand(void*, int threadIndex, GeometryCollector* collector) {
  return compile(collector, threadIndex);
}

int GeometryGenerator::collapse(void*, int threadIndex, GeometryCollector* collector) {
  // Must come before releaseCompiled, which frees the primitives: the tree would otherwise still
  // hold pointers to them.
  collector->removeOwned(threadIndex, this);
  return releaseCompiled(collector, threadIndex);
}

Vector* GeometryGenerator::getGNormal(Vector* out, RaycastRecord*) {
  *out = Vector(0.0f, 0.0f, 0.0f);
  return out;
}

void GeometryGenerator::getSurfaceInfo(RaycastRecord* rc, IntersectionData* out) {
  // An owner that keeps this default asks its own owner in turn; a chain without an override
  // leaves out untouched.
  if (owner) owner->getSurfaceInfo(rc, out);
}

int GeometryGenerator::getFaceIndex(GeometryGenerator*) { return -1; }

int GeometryGenerator::intersect(RaycastRecord*) { return 0; }

void GeometryGenerator::splitBox(int, float, Box& below, Box& above) {
  below.init();
  above.init();
}

void GeometryGenerator::splitBox(int, float, MovingBox& below, MovingBox& above) {
  below.init();
  above.init();
}

int GeometryGenerator::compile(GeometryCollector*, int) { return 0; }

int GeometryGenerator::releaseCompiled(GeometryCollector*, int) { return 0; }

}  // namespace KUtils
