// The fur of a static instance for one frame, as one generator of the ray server: its bounds are
// known from init without compiling; compiling makes one StaticStrandFace per source face that
// grows fur, and a hit on any of their segments is turned into the core's hit record here.
#pragma once

#include "staticstrandprimitives.h"
#include "strandgeometry.h"

#include "sobrane/box.h"

#include <memory>

class StaticTransformedMesh;

namespace KUtils {
class DefaultShadeData;
class SurfaceProperties;
class SurfaceShader;
}  // namespace KUtils

class StaticStrandGeometry final : public StrandGeometry {
public:
  StaticStrandGeometry() = default;

  // Binds the geometry to the instance's placement of the source mesh and its shading parts (none
  // owned), after parameters are filled: bounds from every eligible face's strands, no face
  // primitives, an empty record store.
  void init(const StaticTransformedMesh &sourceMesh, KUtils::SurfaceShader *surfaceShader,
            KUtils::SurfaceProperties *surfaceProperties, KUtils::DefaultShadeData *shadeData);

  int getObjectSize() override { return static_cast<int>(sizeof(*this)); }
  // The hit segment's normals.
  KUtils::Vector *getGNormal(KUtils::Vector *out, KUtils::RaycastRecord *rc) override;
  KUtils::Vector *getNormal(KUtils::Vector *out, KUtils::RaycastRecord *rc) override;
  // The core's record of a hit on one of the geometry's segments.
  void getSurfaceInfo(KUtils::RaycastRecord *rc, KUtils::IntersectionData *out) override;
  void getBBox(KUtils::Box &out) override { out = bounds_; }
  // The bounds cut at the plane; the strands are not looked at.
  void splitBox(int axis, float position, KUtils::Box &left, KUtils::Box &right) override;
  int compile(KUtils::GeometryCollector *collector, int threadIndex) override;
  int releaseCompiled(KUtils::GeometryCollector *collector, int threadIndex) override;

private:
  void setUpFace(StaticStrandFace &face, int f);

  const StaticTransformedMesh *sourceMesh_ = nullptr;
  KUtils::SurfaceProperties *surfaceProperties_ = nullptr;
  KUtils::SurfaceShader *surfaceShader_ = nullptr;
  KUtils::DefaultShadeData *shadeData_ = nullptr;
  KUtils::Box bounds_;
  std::unique_ptr<StaticStrandFace[]> faces_;
};
