/*
 * Gives a node a simple lit surface: createDefaultMtl turns its wire colour into a material, and
 * Shade sums the contributions of the context's lights.
 */
#include "materials/defaultmtl.h"

#include "host/inode.h"
#include "host/objlightdesc.h"
#include "host/shadecontext.h"
#include "materials/kelomtl.h"

#include <cmath>
#include <new>

void *DefaultMtl::GetInterface(ULONG id) {
  // The pointer leaves as void *, so it is first converted to ISubMap, the type a caller asking
  // for this id casts it back to.
  if (id == I_SUBMAP)
    return static_cast<ISubMap *>(&subMap_);
  if (id == keloObjectInterfaceIdA || id == keloObjectInterfaceIdB)
    return this;
  return Mtl::GetInterface(id);
}

void DefaultMtl::Shade(ShadeContext &sc) {
  // Set ahead of the shadow test, so both paths leave the point opaque.
  sc.out.t = Color();
  if (sc.mode == SCMODE_SHADOW) {
    sc.out.c = Color();
    return;
  }
  Point3 normal = sc.Normal();
  const Point3 reflected = sc.ReflectVector();
  Color sum;
  for (int i = 0; i < sc.nLights; i++) {
    LightDesc *light = sc.Light(i);
    if (!light) continue;
    Color colour;
    Point3 dir;
    float dot = 0.0f, k = 0.0f;
    if (!light->Illuminate(sc, normal, colour, dir, dot, k)) continue;
    if (dot > 0.0f) sum += k * (diffuse * colour);
    // Checked to be positive before the power, as a negative base with a fractional exponent would
    // give NaN. With exponent 4, a cosine of 0.5 adds 0.0625 of the specular light.
    const float base = DotProd(reflected, dir);
    if (light->affectSpecular && base > 0.0f) sum += std::pow(base, exponent) * (specular * colour);
  }
  sc.out.c = sum;
}

Color wireColorOf(const INode &node) {
  const DWORD wire = node.GetWireColor();
  return Color(static_cast<float>(GetRValue(wire)) / 255.0f, static_cast<float>(GetGValue(wire)) / 255.0f,
               static_cast<float>(GetBValue(wire)) / 255.0f);
}

// The node must not be null, as its wire colour is read first.
Mtl *createDefaultMtl(INode *node) {
  try {
    return new DefaultMtl(wireColorOf(*node), Color(0.2f, 0.2f, 0.2f), 4.0f);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}
