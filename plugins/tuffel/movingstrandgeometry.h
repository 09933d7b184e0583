// The fur of a moving instance between two consecutive geometry samples, as one generator of the
// ray server's motion-blur tree: bounded by a moving box over the samples' interval, compiled into
// one MovingStrandFace per source face that grows fur. It is also the shade data of its hits,
// answering from the first sample's mesh.
#pragma once

#include "movingstrandprimitives.h"
#include "strandgeometry.h"
#include "strandshadedata.h"

#include "sobrane/movingbox.h"

#include <memory>

class StaticTransformedMesh;

namespace KUtils {
class SurfaceProperties;
class SurfaceShader;
}  // namespace KUtils

class MovingStrandGeometry final : public StrandGeometry, public StrandShadeData {
public:
  MovingStrandGeometry() = default;

  // Binds the geometry to the placements of the source mesh at samples time0 and time1 (on the
  // rays' time scale) and the instance's shading parts (none owned), after parameters and the
  // shade-data settings are filled: moving bounds from every eligible face's strands, no face
  // primitives, an empty record store. The faces are mesh0's; mesh1 is read at the same indexes.
  void init(const StaticTransformedMesh &mesh0, const StaticTransformedMesh &mesh1, float time0, float time1,
            KUtils::SurfaceShader *surfaceShader, KUtils::SurfaceProperties *surfaceProperties);

  int getObjectSize() override { return static_cast<int>(sizeof(*this)); }
  KUtils::Vector *getGNormal(KUtils::Vector *out, KUtils::RaycastRecord *rc) override;
  KUtils::Vector *getNormal(KUtils::Vector *out, KUtils::RaycastRecord *rc) override;
  // As the static geometry's, with the face's corners at the ray's time.
  void getSurfaceInfo(KUtils::RaycastRecord *rc, KUtils::IntersectionData *out) override;
  void getBBox(KUtils::MovingBox &out) override { out = bounds_; }
  // The bounds cut at the plane: codes 0 to 2 cut the base box, 4 to 6 the velocity box.
  void splitBox(int code, float position, KUtils::MovingBox &left, KUtils::MovingBox &right) override;
  int compile(KUtils::GeometryCollector *collector, int threadIndex) override;
  int releaseCompiled(KUtils::GeometryCollector *collector, int threadIndex) override;

private:
  void setUpFace(MovingStrandFace &face, int f);

  const StaticTransformedMesh *mesh0_ = nullptr;
  const StaticTransformedMesh *mesh1_ = nullptr;
  KUtils::SurfaceProperties *surfaceProperties_ = nullptr;
  KUtils::SurfaceShader *surfaceShader_ = nullptr;
  KUtils::MovingBox bounds_;
  std::unique_ptr<MovingStrandFace[]> faces_;
  float time0_ = 0.0f, time1_ = 1.0f;
};
