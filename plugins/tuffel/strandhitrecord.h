// The core's hit record of a strand hit, as both strand geometries fill it: the hit segment and
// the instance's shading parts, the hit face's index, the strand's root on it and the place along
// the strand, the distance, point and normals, and the face's corners.
#pragma once

#include "sobrane/intersectiondata.h"
#include "sobrane/raycastrecord.h"

// Everything but the corners. Face is the hit's face primitive, with getHitStrandInfo; geometry
// answers the normals. The distance and point are the ray record's hit moved toward the origin by
// depth.
template <class Face>
void fillStrandHit(KUtils::RaycastRecord &rc, KUtils::GeometryGenerator &geometry, const Face &face, int faceIndex,
                   KUtils::SurfaceShader *shader, KUtils::DefaultShadeData *shadeData,
                   KUtils::SurfaceProperties *properties, double depth, KUtils::IntersectionData &out) {
  out.primitive = rc.hit.primitive;
  out.surfaceShader = shader;
  out.surfaceData = nullptr;
  out.shadeData = shadeData;
  out.volume = nullptr;
  out.surfaceProperties = properties;
  out.extra = rc.hit.id;
  out.faceIndex = faceIndex;
  face.getHitStrandInfo(&out.bary, &rc, out.w);
  out.distance = rc.hit.distance - depth;
  geometry.getGNormal(&out.geomNormal, &rc);
  geometry.getNormal(&out.normal, &rc);
  for (int axis = 0; axis < 3; axis++)
    out.point[axis] = static_cast<float>(static_cast<double>(rc.origin[axis]) +
                                         static_cast<double>(rc.direction[axis]) * out.distance);
}

// The hit face's first corner and its two edges from it.
inline void setHitCorners(const KUtils::Vector corners[3], KUtils::IntersectionData &out) {
  out.p0 = corners[0];
  out.e1 = corners[1] - corners[0];
  out.e2 = corners[2] - corners[0];
}
