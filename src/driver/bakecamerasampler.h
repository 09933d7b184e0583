// The camera sampler of texture bakes: an image pixel becomes a point of the baked object's
// texture space, and the ray starts on the object's surface at the matching point, so that the
// image is the object's shading unwrapped into its texture coordinates. Pixels that miss every
// texture-space triangle take the nearest corner or edge within the bake node's margin.
//
// The driver fills tree and target for each frame that bakes, before rendering; traceCamera only
// reads them and runs on render threads at once.
#pragma once

#include "sobrane/kelocamerasampler.h"
#include "sobrane/vector.h"

class BakeSDTree;
class InterfaceHolder;
class StaticTransformedMesh;
struct BakeUVTriangle;

namespace KUtils {
class DefaultShadeData;
class SurfaceProperties;
class SurfaceShader;
}  // namespace KUtils

// The baked node's render instance as the bake shades it: its faces placed in the world and
// what shades them.
struct BakeTarget {
  const StaticTransformedMesh* mesh = nullptr;  // null: every pixel shows the background
  KUtils::SurfaceShader* shader = nullptr;
  InterfaceHolder* surfaceData = nullptr;
  KUtils::DefaultShadeData* shadeData = nullptr;
  KUtils::SurfaceProperties* surfaceProperties = nullptr;
};

// A texture-space triangle found for a pixel, with the weights of its first, second and third
// corner; no triangle when none was found.
struct BakeUVHit {
  const BakeUVTriangle* triangle = nullptr;
  KUtils::Vector bary{0.0f, 0.0f, 0.0f};
};

class BakeCameraSampler final : public KUtils::KeloCameraSampler {
public:
  // The baked object's texture-space triangles, built; null: every pixel misses.
  const BakeSDTree* tree = nullptr;
  BakeTarget target;

  // Pixel (x, y) of the frame's image as the texture point (128 x / width, 128 y / height):
  // the triangle under it, else the nearest within the bake node's margin, gives the surface
  // point P and normal N of the target's face; the context's ray starts at P along -N with zero
  // limits and differentials, its hit is that face at distance 0 with the ray differentials of
  // the bake channel's UVW bases per pixel, and the core shades it. A pixel that finds nothing
  // (or a frame without size) only sets the all-zero ray. Either way the context's background
  // is its transparency times the driver's background along its ray, black when opaque.
  void traceCamera(double x, double y, double a, double b, KUtils::KeloContext& context) override;

  // The triangle hit by the ray from (u, v, -12.8) along +z within [0, 51.2], the closest one.
  static BakeUVHit castUVRay(const BakeSDTree& tree, float u, float v);
  // The triangle whose corner or edge lies nearest (u, v, 0), strictly closer than the square
  // root of radius2; the interiors are not measured. The weights lean by 1e-6 into the triangle:
  // a corner k gets 0.999998 and the others 1e-6, an edge point at s from its first corner
  // 0.999999 - s and s - 1e-6 on its corners and 2e-6 on the third. None when the tree is empty
  // or its box lies farther.
  static BakeUVHit nearestUVFeature(const BakeSDTree& tree, float u, float v, float radius2);
};
