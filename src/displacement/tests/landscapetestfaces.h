// Grids and faces for the tests of landscape triangles and their walk: faces in the plane z = 0
// whose texture coordinates are their world position divided by the tile size, displaced along +z.
#pragma once

#include <cmath>

#include "displacement/landscapegrid.h"
#include "displacement/landscapetriangle.h"
#include "sobrane/raycastrecord.h"

constexpr float kTile = 10.0f;  // world size of one texture tile

// A grid sampled and built from sampler.
inline void makeGrid(LandscapeGrid& grid, DisplacementTexSampler* sampler, int resolution, float amount, float shift,
                     int tightBounds = 1, int precision = 8) {
  LandscapeSettings settings;
  settings.sampler = sampler;
  settings.resolution = resolution;
  settings.amount = amount;
  settings.shift = shift;
  settings.tightBounds = tightBounds;
  settings.precision = precision;
  grid.init(settings, nullptr, nullptr);
  grid.maxDepth = 0;
  grid.leafCount = 0;
  grid.root = grid.buildTree(0, 0, grid.size, grid.size, 1, nullptr);
}

// Fills a face at the texture coordinates (u, v), world kTile (u, v, 0) unless mapped gives the
// world corners, with corner normals normal, set up on grid.
inline void makeFace(LandscapeTriangle& t, const LandscapeGrid& grid, const float u[3], const float v[3],
                     KUtils::GeometryGenerator* owner = nullptr, int id = 0,
                     const KUtils::Vector* corners = nullptr,
                     const KUtils::Vector& normal = KUtils::Vector(0.0f, 0.0f, 1.0f)) {
  t.owner = owner;
  t.id = id;
  for (int k = 0; k < 3; k++) {
    t.corners[k] = corners ? corners[k] : KUtils::Vector(kTile * u[k], kTile * v[k], 0.0f);
    t.normals[k] = normal;
    t.footprint.texU[k] = u[k];
    t.footprint.texV[k] = v[k];
  }
  // Position along u and v per texture unit.
  const KUtils::Vector e1 = t.corners[1] - t.corners[0], e2 = t.corners[2] - t.corners[0];
  const float du1 = u[1] - u[0], du2 = u[2] - u[0], dv1 = v[1] - v[0], dv2 = v[2] - v[0];
  const float det = du1 * dv2 - du2 * dv1;
  for (int k = 0; k < 3; k++) {
    t.footprint.tangentU[k] = (e1 * dv2 - e2 * dv1) / det;
    t.footprint.tangentV[k] = (e2 * du1 - e1 * du2) / det;
  }
  t.footprint.mirrored = computeUVBasis(t.corners, t.footprint.texU, t.footprint.texV);
  t.footprint.computeHeightBounds(grid);
}

// A record for the ray from origin along direction with no hit yet.
inline KUtils::RaycastRecord rayRecord(const KUtils::Vector& origin, const KUtils::Vector& direction,
                                       float time = 0.0f) {
  KUtils::RaycastRecord rc{};
  rc.setRay(origin, direction);
  rc.tMin = 0.0;
  rc.tMax = 1e18;
  rc.time = time;
  rc.hit.distance = KUtils::kNoHitDistance;
  rc.hit.primitive = nullptr;
  rc.skipOwner = nullptr;
  rc.skipId = 0;
  return rc;
}

inline KUtils::Vector hitPoint(const KUtils::RaycastRecord& rc) {
  return rc.origin + rc.direction * static_cast<float>(rc.hit.distance);
}
