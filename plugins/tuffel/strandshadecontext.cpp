/*
 * Lets a map be evaluated at a strand's root without a ray hit: coordinate requests go to the
 * source mesh, the rest gets constants.
 */
#include "strandshadecontext.h"

#include "geometry/defaultshadedata.h"
#include "geometry/statictransformedmesh.h"

StrandShadeContext::StrandShadeContext(const StaticTransformedMesh &mesh, int face, const KUtils::Vector &bary)
    : mesh_(mesh), face_(face), bary_(bary) {
  view = Point3(0.0f, 0.0f, -1.0f);
}

void StrandShadeContext::ScreenUV(Point2 &uv, Point2 &duv) {
  uv = Point2(0.0f, 0.0f);
  duv = Point2(0.0f, 0.0f);
}

Point3 StrandShadeContext::UVW(int channel) {
  KUtils::Vector corners[3];
  // Corners are blended only after a successful lookup, which fills them.
  if (!mesh_.meshInfo->getTexCoords(corners, channel, face_, 0)) return Point3(0.0f, 0.0f, 0.0f);
  const KUtils::Vector uvw = KUtils::interpolateCorners(corners, bary_);
  return Point3(uvw.x, uvw.y, uvw.z);
}
