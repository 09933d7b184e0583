/*
 * Fits mesh faces to the periodic height grid and answers for them as scene primitives. Set-up
 * turns a footprint's texture coordinates into grid units and finds its height range and starting
 * tree node; boxes, splits and rays read these, so it has to run first. A ray goes to the grid's
 * walk, and the hit cell travels in the ray record to the normal methods, which rebuild the
 * surface there without walking again. A moving face becomes a still one on the caller's stack at
 * the ray's time.
 */
#include "displacement/landscapetriangle.h"

#include <algorithm>
#include <cmath>

#include "displacement/displacedgrid.h"
#include "displacement/displacedprism.h"
#include "displacement/displacementtexsampler.h"
#include "sobrane/raycastrecord.h"

using KUtils::Box;
using KUtils::MovingBox;
using KUtils::RaycastRecord;
using KUtils::Vector;
using displacedgrid::weighted;

namespace {

// Texture coordinates beyond this many tiles from the origin are not placed.
constexpr float kMaxTextureCoordinate = 1e6f;
// Faces over more tiles take the whole grid's range instead of a query per tile.
constexpr int kMaxBoundedTiles = 64;

// Widens a range by 1e-6 absolute and 1e-6 relative on each side.
float widenedLow(float h) { return h - 1e-6f - std::fabs(h) * 1e-6f; }
float widenedHigh(float h) { return h + std::fabs(h) * 1e-6f + 1e-6f; }

}  // namespace

// Scales the coordinates and tangents in place, so a second call on the same footprint would scale
// them twice. Node and rect stay a matching pair on each return, because the walk starts from
// both.
void LandscapeFootprint::computeHeightBounds(const LandscapeGrid& onGrid) {
  grid = &onGrid;
  const int n = onGrid.size;
  const float nf = static_cast<float>(n);
  for (int k = 0; k < 3; k++) {
    texU[k] *= nf;
    texV[k] *= nf;
    tangentU[k] = tangentU[k] / nf;
    tangentV[k] = tangentV[k] / nf;
  }
  const LandscapeRect whole{0, 0, n, n};
  node = onGrid.root;
  rect = whole;
  // Texture coordinates come from mesh files: ones the walk cannot place in a tile leave the face
  // out.
  for (int k = 0; k < 3; k++)
    if (!(std::fabs(texU[k]) <= kMaxTextureCoordinate * nf && std::fabs(texV[k]) <= kMaxTextureCoordinate * nf))
      grid = nullptr;
  if (!onGrid.root || !grid) {
    hMin = hMax = onGrid.shift;
    return;
  }
  const float uMin = std::min({texU[0], texU[1], texU[2]}), uMax = std::max({texU[0], texU[1], texU[2]});
  const float vMin = std::min({texV[0], texV[1], texV[2]}), vMax = std::max({texV[0], texV[1], texV[2]});
  // Floors put a coordinate on a tile's upper edge into the next tile: with N = 511, a face from u
  // = 0 to 511 spans tiles 0 and 1. Negative ones count down, u = -5 being in tile -1.
  const int tu0 = static_cast<int>(std::floor(uMin / nf)), tu1 = static_cast<int>(std::floor(uMax / nf));
  const int tv0 = static_cast<int>(std::floor(vMin / nf)), tv1 = static_cast<int>(std::floor(vMax / nf));
  const bool manyTiles = tu0 != tu1 || tv0 != tv1;
  // A face over this many tiles meets nearly every height: the whole grid's range serves.
  const bool wide = (tu1 - tu0 + 1) * (tv1 - tv0 + 1) > kMaxBoundedTiles;
  if ((!onGrid.tightBounds || wide) && manyTiles) {
    hMin = onGrid.root->min - 1e-6f;
    hMax = onGrid.root->max + 1e-6f;
    return;
  }
  if (onGrid.tightBounds) {
    float lo = 1e20f, hi = -1e20f;
    for (int tu = tu0; tu <= tu1; tu++)
      for (int tv = tv0; tv <= tv1; tv++) {
        Vector corners[3];
        Box bounds;
        for (int k = 0; k < 3; k++) {
          corners[k] = Vector(std::clamp(texU[k] - tu * nf, 0.0f, nf), std::clamp(texV[k] - tv * nf, 0.0f, nf), 0.0f);
          bounds += corners[k];
        }
        float low, high;
        onGrid.queryHeightRange(corners, bounds, onGrid.root, whole, low, high);
        lo = std::min(lo, low);
        hi = std::max(hi, high);
      }
    // The relative part matters for large heights: at 100 a margin of 1e-6 would vanish in float
    // rounding, while the sum moves the bound by about 1e-4.
    hMin = widenedLow(lo);
    hMax = widenedHigh(hi);
    // The walk uses one node for each tile it enters, so a face over several tiles has to keep the
    // root.
    if (manyTiles) return;
  }
  float local[3][2];
  for (int k = 0; k < 3; k++) {
    local[k][0] = texU[k] - tu0 * nf;
    local[k][1] = texV[k] - tv0 * nf;
  }
  // Descends while all three corners lie on one side of the cut, a corner on the cut fitting
  // either side. For u = 10, 40 and 60 with N = 511 the u cuts 255, 127 and 63 lead left, and 31
  // separates the corners, leaving [0, 63].
  while (!node->leaf) {
    const int axis = node->axis;
    const int lo = axis ? rect.y0 : rect.x0, hi = axis ? rect.y1 : rect.x1;
    const int mid = (lo + hi) / 2;
    const float m = static_cast<float>(mid);
    const LandscapeNode* next = nullptr;
    LandscapeRect nextRect = rect;
    if (local[0][axis] <= m && local[1][axis] <= m && local[2][axis] <= m) {
      next = node->left;
      (axis ? nextRect.y1 : nextRect.x1) = mid;
    } else if (local[0][axis] >= m && local[1][axis] >= m && local[2][axis] >= m) {
      next = node->right;
      (axis ? nextRect.y0 : nextRect.x0) = mid;
    }
    if (!next) break;
    node = next;
    rect = nextRect;
  }
  if (!onGrid.tightBounds) {
    hMin = widenedLow(node->min);
    hMax = widenedHigh(node->max);
  }
}

// Cross products in texture space over twice the signed area. For coordinates (0, 0), (4, 0), (0,
// 2) the area is 8, and (1, 1) gives 2, 2, 4 undivided, or 0.25, 0.25, 0.5.
void LandscapeFootprint::weights(double u, double v, float out[3], bool divided) const {
  const double du1 = texU[1] - texU[0], du2 = texU[2] - texU[0];
  const double dv1 = texV[1] - texV[0], dv2 = texV[2] - texV[0];
  const double area = du1 * dv2 - du2 * dv1;
  if (area == 0.0) {
    out[0] = 0.0f;
    out[1] = 0.0f;
    out[2] = 1.0f;
    return;
  }
  const double scale = divided ? 1.0 / area : 1.0;
  const double b1 = (dv2 * (u - texU[0]) - du2 * (v - texV[0])) * scale;
  const double b2 = (du1 * (v - texV[0]) - dv1 * (u - texU[0])) * scale;
  out[0] = static_cast<float>((divided ? 1.0 : area) - b1 - b2);
  out[1] = static_cast<float>(b1);
  out[2] = static_cast<float>(b2);
}

// Solves for the position's derivatives along u and v and compares their cross product with the
// face normal. Texture corners (0, 0), (0, 1), (1, 0) give det = -1 and so the answer 1.
int computeUVBasis(const Vector corners[3], const float texU[3], const float texV[3]) {
  const Vector e1 = corners[1] - corners[0], e2 = corners[2] - corners[0];
  const float du1 = texU[1] - texU[0], du2 = texU[2] - texU[0];
  const float dv1 = texV[1] - texV[0], dv2 = texV[2] - texV[0];
  const float det = du1 * dv2 - du2 * dv1;
  Vector dPdu, dPdv;
  if (std::fabs(det) >= 1e-12f) {
    dPdu = (e1 * dv2 - e2 * dv1) / det;
    dPdv = (e2 * du1 - e1 * du2) / det;
  } else {
    auto fromEdge = [&](float d1, float d2) {
      if (std::fabs(d1) > 1e-6f) return e1 / d1;
      if (std::fabs(d2) > 1e-6f) return e2 / d2;
      return Vector();
    };
    dPdu = fromEdge(du1, du2);
    dPdv = fromEdge(dv1, dv2);
  }
  return (e1 ^ e2) * (dPdu ^ dPdv) < 0.0f ? 1 : 0;
}

// A surface point blends the corners at a height between hMin and hMax, so it lies in the hull of
// the six points, twisted sides included.
void LandscapeTriangle::getBBox(Box& out) {
  Vector p[6];
  displacedprism::points(corners, normals, footprint.hMin, footprint.hMax, p);
  out.init();
  for (const Vector& point : p) out += point;
}

void LandscapeTriangle::splitBox(int code, float value, Box& below, Box& above) {
  Vector p[6];
  displacedprism::points(corners, normals, footprint.hMin, footprint.hMax, p);
  displacedprism::splitBox(p, code & 3, value, below, above);
}

int LandscapeTriangle::intersect(RaycastRecord* rc) { return intersectAs(rc, this); }

// Takes the primitive to record as an argument because a moving face calls this on a temporary
// copy that is gone when the ray record is read.
int LandscapeTriangle::intersectAs(RaycastRecord* rc, KUtils::GeometryGenerator* primitive) const {
  if (!footprint.grid) return 0;
  LandscapeHit hit;
  hit.distance = std::min(rc->tMax, rc->hit.distance);
  // The skip names a cell of the mesh that owns this triangle.
  hit.cell = rc->skipOwner == primitive->owner && rc->skipOwner ? rc->skipId : kNoCell;
  LandscapeRay ray;
  ray.origin = rc->origin;
  ray.direction = rc->direction;
  ray.time = rc->time;
  ray.triangle = this;
  ray.tMin = rc->tMin;
  ray.tMax = rc->tMax;
  ray.hit = &hit;
  // The walk accepts a hit at exactly the given bound, so the strict test keeps an earlier hit at
  // the same distance.
  if (!footprint.grid->intersectPrism(ray) || !(hit.distance < rc->hit.distance)) return 0;
  rc->hit.distance = hit.distance;
  rc->hit.primitive = primitive;
  rc->hit.bary[0] = hit.b0;
  rc->hit.bary[1] = hit.b1;
  rc->hit.bary[2] = hit.b2;
  rc->hit.extra[0] = Vector(hit.a, hit.b, 0.0f);
  rc->hit.extra[1] = Vector(hit.cellX, hit.cellY, hit.cellTriangle);
  rc->hit.id = hit.cell;
  return 1;
}

// Leaves the result scaled by twice the signed texture area. Differences of such points share that
// factor and their cross product gets its square, so the normal's direction survives even a
// negative area.
Vector LandscapeTriangle::gridPoint(int i, int j) const {
  float b[3];
  footprint.weights(i, j, b, false);
  return weighted(corners, b) + weighted(normals, b) * footprint.grid->height(i, j);
}

Vector LandscapeTriangle::geometricNormal(const RaycastRecord& rc) const {
  const int x = static_cast<int>(rc.hit.extra[1].x), y = static_cast<int>(rc.hit.extra[1].y);
  Vector a, b, c;
  if (rc.hit.extra[1].z == 0.0f) {
    a = gridPoint(x, y);
    b = gridPoint(x + 1, y);
    c = gridPoint(x, y + 1);
  } else {
    a = gridPoint(x + 1, y + 1);
    b = gridPoint(x, y + 1);
    c = gridPoint(x + 1, y);
  }
  Vector n = (b - a) ^ (c - a);
  if (n.lengthSqr() < 1e-12f) n = (corners[1] - corners[0]) ^ (corners[2] - corners[0]);
  return footprint.mirrored ? -n : n;
}

Vector LandscapeTriangle::shadingNormal(const RaycastRecord& rc) const {
  const LandscapeGrid& grid = *footprint.grid;
  const Vector& cell = rc.hit.extra[1];
  const Vector& local = rc.hit.extra[0];
  const bool upper = cell.z != 0.0f;
  // The upper triangle stores 1 - a and 1 - b, undone here: cell (3, 5) with (0.25, 0.5) means u =
  // 3.75, v = 5.5.
  const double u = cell.x + (upper ? 1.0f - local.x : local.x);
  const double v = cell.y + (upper ? 1.0f - local.y : local.y);
  float b[3];
  footprint.weights(u, v, b);
  const Vector nn = weighted(normals, b), tu = weighted(footprint.tangentU, b), tv = weighted(footprint.tangentV, b);
  const float n = static_cast<float>(grid.size);
  // Samples half a grid step to either side, so the difference is the height change over one grid
  // unit, the unit of the tangents, and needs no division. The shift would cancel, so only the
  // amount enters.
  const float s = 0.5f / n, tu0 = static_cast<float>(u) / n, tv0 = static_cast<float>(v) / n;
  DisplacementTexSampler* sampler = grid.sampler;
  float dU = 0.0f, dV = 0.0f;
  if (sampler) {
    dU = (sampler->evaluate(tu0 + s, tv0) - sampler->evaluate(tu0 - s, tv0)) * grid.amount;
    dV = (sampler->evaluate(tu0, tv0 + s) - sampler->evaluate(tu0, tv0 - s)) * grid.amount;
  }
  // Without a normal to project on, the tangents keep their own directions.
  const float nnLength = nn.lengthSqr();
  const Vector pu = nnLength > 0.0f ? nn * ((nn * tu) / nnLength) : Vector();
  const Vector pv = nnLength > 0.0f ? nn * ((nn * tv) / nnLength) : Vector();
  Vector result = (tu - pu + nn * dU) ^ (tv - pv + nn * dV);
  // The negated test also catches a result that is not a number. The undivided weights carry the
  // sign of the texture area, which the mirrored turn below makes up for.
  if (!(result.lengthSqr() >= 1e-12f)) {
    float scaled[3];
    footprint.weights(u, v, scaled, false);
    result = weighted(normals, scaled);
  }
  return footprint.mirrored ? -result : result;
}

Vector* LandscapeTriangle::getGNormal(Vector* out, RaycastRecord* rc) {
  *out = geometricNormal(*rc);
  return out;
}

Vector* LandscapeTriangle::getNormal(Vector* out, RaycastRecord* rc) {
  *out = shadingNormal(*rc);
  return out;
}

// Stores each corner and normal as base + velocity · time. For x going from 10 to 14 over [2, 4]
// the velocity is 2 and the base 6, so time 3 gives 12. The footprint is not touched and has to be
// set separately.
void MovingLandscapeTriangle::init(const Vector startCorners[3], const Vector startNormals[3],
                                   const Vector endCorners[3], const Vector endNormals[3], float start, float end,
                                   KUtils::GeometryGenerator* mesh, int faceId) {
  owner = mesh;
  id = faceId;
  t0 = start;
  t1 = end;
  // An interval without length keeps the face where it starts.
  const float perTime = end != start ? 1.0f / (end - start) : 0.0f;
  for (int k = 0; k < 3; k++) {
    cornerVelocity[k] = (endCorners[k] - startCorners[k]) * perTime;
    baseCorners[k] = startCorners[k] - cornerVelocity[k] * start;
    normalVelocity[k] = (endNormals[k] - startNormals[k]) * perTime;
    baseNormals[k] = startNormals[k] - normalVelocity[k] * start;
  }
}

void MovingLandscapeTriangle::atTime(LandscapeTriangle& out, float time) const {
  out.owner = owner;
  out.id = id;
  out.footprint = footprint;
  for (int k = 0; k < 3; k++) {
    out.corners[k] = baseCorners[k] + cornerVelocity[k] * time;
    out.normals[k] = baseNormals[k] + normalVelocity[k] * time;
  }
}

namespace {

// The prism's six base points and six velocity points, in the order of displacedprism::points.
void movingPrism(const MovingLandscapeTriangle& t, Vector base[6], Vector velocity[6]) {
  // A point corner + normal · h is linear in both, so at a fixed h it moves on a line too, and the
  // velocities can go through the same function as the positions.
  displacedprism::points(t.baseCorners, t.baseNormals, t.footprint.hMin, t.footprint.hMax, base);
  displacedprism::points(t.cornerVelocity, t.normalVelocity, t.footprint.hMin, t.footprint.hMax, velocity);
}

}  // namespace

void MovingLandscapeTriangle::getBBox(MovingBox& out) {
  Vector base[6], velocity[6];
  movingPrism(*this, base, velocity);
  out.init();
  out.t0 = t0;
  out.t1 = t1;
  for (int i = 0; i < 6; i++) {
    out.box[0] += base[i];
    out.box[1] += velocity[i];
  }
}

void MovingLandscapeTriangle::splitBox(int code, float value, MovingBox& below, MovingBox& above) {
  Vector base[6], velocity[6];
  movingPrism(*this, base, velocity);
  // Bits 0 and 1 of code name the axis, bit 2 whether base or velocity is cut: 6 cuts the
  // velocities along z.
  const int selected = (code >> 2) & 1, axis = code & 3;
  const Vector* decide = selected ? velocity : base;
  below.init();
  above.init();
  float d[6];
  for (int i = 0; i < 6; i++) d[i] = decide[i][axis] - value;
  auto add = [&](MovingBox& side, const Vector& b, const Vector& v) {
    side.t0 = t0;
    side.t1 = t1;
    side.box[0] += b;
    side.box[1] += v;
  };
  displacedprism::split(
      d,
      [&](int i, bool isBelow, bool isAbove) {
        if (isBelow) add(below, base[i], velocity[i]);
        if (isAbove) add(above, base[i], velocity[i]);
      },
      [&](int a, int b, float f) {
        // The cut point needs base and velocity at the same fraction to stay on the edge between
        // both moving points, and it goes to both sides so that they meet.
        const Vector pb = base[a] + (base[b] - base[a]) * f, pv = velocity[a] + (velocity[b] - velocity[a]) * f;
        add(below, pb, pv);
        add(above, pb, pv);
      });
  below.box[selected].pmax[axis] = value;
  above.box[selected].pmin[axis] = value;
}

// Passes itself as the primitive, so later normal queries come back to this object and rebuild the
// same copy from the record's time.
int MovingLandscapeTriangle::intersect(RaycastRecord* rc) {
  if (rc->time < t0 || rc->time > t1) return 0;
  LandscapeTriangle still;
  atTime(still, rc->time);
  return still.intersectAs(rc, this);
}

Vector* MovingLandscapeTriangle::getGNormal(Vector* out, RaycastRecord* rc) {
  LandscapeTriangle still;
  atTime(still, rc->time);
  *out = still.geometricNormal(*rc);
  return out;
}

Vector* MovingLandscapeTriangle::getNormal(Vector* out, RaycastRecord* rc) {
  LandscapeTriangle still;
  atTime(still, rc->time);
  *out = still.shadingNormal(*rc);
  return out;
}
