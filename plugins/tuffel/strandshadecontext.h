// The shade context in which the fur's maps are looked up at a strand's root: a point of the
// source surface given by a face and a barycentric point, with fixed dummies for everything else
// (the origin, normal +Z, view -Z, time 0). Built on the caller's stack for one evaluation; it
// never shades a ray hit.
#pragma once

#include "lights/texmapshadecontext.h"
#include "sobrane/vector.h"

class StaticTransformedMesh;

class StrandShadeContext : public TexmapShadeContext {
public:
  // mesh is not owned and must outlive the context.
  StrandShadeContext(const StaticTransformedMesh &mesh, int face, const KUtils::Vector &bary);

  // Both (0, 0): the surface point has no place on the screen.
  void ScreenUV(Point2 &uv, Point2 &duv) override;
  // The face's coordinates of the channel the map asks for, weighted by bary; zero when the
  // source mesh has none there.
  Point3 UVW(int channel = 0) override;

private:
  const StaticTransformedMesh &mesh_;
  int face_;
  KUtils::Vector bary_;
};
