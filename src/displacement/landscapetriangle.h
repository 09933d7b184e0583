// The primitives of 2D (landscape) displacement: one per face of a render mesh, still or moving.
// The displaced surface of a face is the base triangle pushed along its interpolated corner
// normals by the height grid's heights at each texture position; it lies inside the prism swept
// by the face between the heights hMin and hMax. A triangle bounds that prism for the scene
// tree, hands rays to the grid's walk and answers the normals of its hits.
//
// A hit keeps its cell in the ray record: the weights on the face in bary, (a, b, 0) in extra[0],
// (cellX, cellY, cellTriangle) in extra[1], and the tile-local cell key x + N y in the id word, so
// a ray leaving the hit skips that cell of the mesh only.
//
// Set up once by the render mesh's compile; afterwards only read, by many render threads at once.
#pragma once

#include "displacement/landscapegrid.h"
#include "sobrane/geometrygenerator.h"
#include "sobrane/vector.h"

// The part that bounds and the walk read, laid out alike in both kinds.
struct LandscapeFootprint {
  float texU[3] = {}, texV[3] = {};  // texture units when set, grid units after computeHeightBounds
  KUtils::Vector tangentU[3], tangentV[3];  // per texture unit, then per grid unit
  float hMin = 0.0f, hMax = 0.0f;
  const LandscapeNode* node = nullptr;  // the smallest node holding the footprint, or the root
  LandscapeRect rect{0, 0, 0, 0};
  const LandscapeGrid* grid = nullptr;
  int mirrored = 0;

  // Keeps grid, turns the texture coordinates and tangents into grid units, and sets the height
  // range with the node and rect that hold the footprint. Coordinates that are not numbers or lie
  // beyond a million tiles leave the face without a grid: it is never hit.
  void computeHeightBounds(const LandscapeGrid& grid);
  // The weights (b0, b1, b2) of texture position (u, v) on the face; undivided, each times twice
  // the signed texture area. (0, 0, 1) for a face of no texture area.
  void weights(double u, double v, float out[3], bool divided = true) const;
};

class LandscapeTriangle final : public KUtils::GeometryGenerator {
public:
  KUtils::Vector corners[3];  // world space
  KUtils::Vector normals[3];  // displacement directions, not necessarily unit
  LandscapeFootprint footprint;

  int getType() override { return KUtils::kOtherPrimitive; }
  // The prism's six points.
  using GeometryGenerator::getBBox;
  void getBBox(KUtils::Box& out) override;
  using GeometryGenerator::splitBox;
  void splitBox(int code, float value, KUtils::Box& below, KUtils::Box& above) override;
  // The walk; a hit closer than rc's best is written into rc (hit primitive this), answering 1.
  int intersect(KUtils::RaycastRecord* rc) override;
  // Flat normal of the hit cell triangle, not normalised; the face's when that has no area;
  // turned around when mirrored.
  KUtils::Vector* getGNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
  // The shading normal from the texture's gradient at the hit, not normalised; the interpolated
  // displacement normal when it vanishes; turned around when mirrored.
  KUtils::Vector* getNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;

  // The walk, writing the hit into rc with primitive as the hit primitive.
  int intersectAs(KUtils::RaycastRecord* rc, KUtils::GeometryGenerator* primitive) const;
  // The displaced surface point over grid point (i, j), its weights taken without the division by
  // the texture area.
  KUtils::Vector gridPoint(int i, int j) const;
  // getGNormal and getNormal of the hit that rc holds, before the mirroring.
  KUtils::Vector geometricNormal(const KUtils::RaycastRecord& rc) const;
  KUtils::Vector shadingNormal(const KUtils::RaycastRecord& rc) const;
};

// 1 when the texture mapping of the face (corners with texture coordinates) is mirrored against it.
int computeUVBasis(const KUtils::Vector corners[3], const float texU[3], const float texV[3]);

class MovingLandscapeTriangle final : public KUtils::GeometryGenerator {
public:
  float t0 = 0.0f, t1 = 0.0f;
  KUtils::Vector baseCorners[3];  // extrapolated to time 0
  KUtils::Vector baseNormals[3];
  KUtils::Vector cornerVelocity[3];  // per unit time
  KUtils::Vector normalVelocity[3];
  LandscapeFootprint footprint;

  // Owner, id, the interval and the lines through both positions of every corner and normal; an
  // interval without length keeps the start positions (no velocity).
  void init(const KUtils::Vector startCorners[3], const KUtils::Vector startNormals[3],
            const KUtils::Vector endCorners[3], const KUtils::Vector endNormals[3], float start, float end,
            KUtils::GeometryGenerator* mesh, int faceId);
  // The still triangle this one is at time.
  void atTime(LandscapeTriangle& out, float time) const;

  int getType() override { return KUtils::kOtherPrimitive; }
  using GeometryGenerator::getBBox;
  void getBBox(KUtils::MovingBox& out) override;
  using GeometryGenerator::splitBox;
  void splitBox(int code, float value, KUtils::MovingBox& below, KUtils::MovingBox& above) override;
  // No hit outside [t0, t1]; else the walk of the triangle at the ray's time.
  int intersect(KUtils::RaycastRecord* rc) override;
  KUtils::Vector* getGNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
  KUtils::Vector* getNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
};
