// The height field of 2D (landscape) displacement: one periodic square grid of heights over a
// texture tile per displacement modifier, a min/max tree over its cells, and the ray walk that
// finds where a ray meets the displaced surface of one face.
//
// N = resolution - 1 samples per side; grid point (x, y) stands for texture (x/N, y/N) and reads
// the sample (x mod N, y mod N), so texture coordinate 1 meets 0. Cell (x, y) is the unit square
// from (x, y) to (x + 1, y + 1), cut along its diagonal from (x + 1, y) to (x, y + 1) into the
// lower-left triangle 0 and the upper-right triangle 1. A tree node's rectangle follows from the
// path: the root holds [0, N] x [0, N], an inner node cuts its rectangle on its axis at
// (lo + hi) >> 1, the left child taking the lower half.
//
// Sampling and the build run during frame set-up; afterwards render threads read the grid
// without locks until the next freeData.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/sequence.h"
#include "sobrane/vector.h"

class DisplacementTexSampler;
class LandscapeTriangle;

namespace KUtils {
class Box;
class ProgressCallback;
class ThreadManager;
}  // namespace KUtils

// What init reads, filled by the render mesh from the modifier's block.
struct LandscapeSettings {
  DisplacementTexSampler* sampler = nullptr;
  float amount = 1.0f;     // factor on every texture value
  float shift = 0.0f;      // added after it
  int waterLevelOn = 0;    // the walk rejects surface points below waterLevel
  float waterLevel = 0.0f;
  int precision = 8;       // height slices per ray segment in the walk
  int resolution = 512;    // samples per side plus one
  int useAverage = 0;      // kept; nothing reads it
  int tightBounds = 1;     // triangles bound their heights over their own footprint
};

struct LandscapeNode {
  float min;  // over the corner samples of the node's cells
  float max;
  int16_t axis;  // 0: split along x (u), 1: along y (v)
  int16_t leaf;  // 1 for a single cell
  LandscapeNode* left;
  LandscapeNode* right;
};

// A node's rectangle in grid coordinates.
struct LandscapeRect {
  int x0, y0, x1, y1;
};

// The answer of a walk.
struct LandscapeHit {
  double distance = 0.0;  // in: the bound; out: the hit's distance along the ray
  float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;  // the hit's weights on the face
  float a = 0.0f, b = 0.0f;  // cell-local position (1 - a, 1 - b for cell triangle 1)
  float cellX = 0.0f, cellY = 0.0f;  // the hit cell's lower corner, tile origin included
  float cellTriangle = 0.0f;         // 0: lower-left, 1: upper-right
  // in: the cell not to hit (kNoCell for none); out: the hit cell. A key x + N y of the
  // tile-local cell, so it fits the ray's 32-bit skip word.
  int cell = -1;
};

constexpr int kNoCell = -1;

// One query of the walk, on the caller's stack.
struct LandscapeRay {
  KUtils::Vector origin;
  KUtils::Vector direction;
  float time = 0.0f;
  const LandscapeTriangle* triangle = nullptr;  // for a moving triangle, its copy at the ray's time
  double tMin = 0.0, tMax = 0.0;
  LandscapeHit* hit = nullptr;
  double tileOriginU = 0.0, tileOriginV = 0.0;  // set by the walk
};

class LandscapeGrid {
public:
  float rawMin = 1e30f;  // texture values of the last sampling, before amount and shift
  float rawMax = -1e30f;
  DisplacementTexSampler* sampler = nullptr;
  float amount = 0.0f;
  float shift = 0.0f;
  int waterLevelOn = 0;
  float waterLevel = 0.0f;
  int precision = 8;
  int size = 0;  // N
  int useAverage = 0;
  int tightBounds = 0;
  std::unique_ptr<float[]> heights;  // N x N, sample (x, y) at x + N y
  LandscapeNode* root = nullptr;
  Sequence<LandscapeNode> nodes{kNodeBlock};
  int maxDepth = 0;   // of the last build, the root at 1
  int leafCount = 0;  // of the current build
  int sampleThreads = 0;  // parts the sampling runs in; 0: one per processor

  static constexpr int kNodeBlock = 20000;
  static constexpr int kLeafProgressStep = 2048;

  LandscapeGrid() = default;
  LandscapeGrid(const LandscapeGrid&) = delete;
  LandscapeGrid& operator=(const LandscapeGrid&) = delete;
  ~LandscapeGrid() { freeData(); }

  // Copies the settings, N = resolution - 1 (at least 1: a resolution below 2 samples as 2),
  // samples the texture and leaves no tree. progress and threadManager may be null; without a
  // thread manager the parts run one after another on the calling thread.
  void init(const LandscapeSettings& settings, KUtils::ProgressCallback* progress,
            KUtils::ThreadManager* threadManager);
  // Fills heights (value · amount + shift), rawMin and rawMax, rows handed out first come first
  // served; progress gets the total N and one step per row. A user abort stops every part before
  // its next row; rows not sampled then hold the shift.
  void sampleTexture(float amount, float shift, KUtils::ProgressCallback* progress,
                     KUtils::ThreadManager* threadManager);
  // The tree over [x0, x1] x [y0, y1] at depth (null for an empty rectangle); leaves are
  // reported to progress every 2048.
  LandscapeNode* buildTree(int x0, int y0, int x1, int y1, int depth, KUtils::ProgressCallback* progress);
  // The height range that the footprint corners (grid coordinates, x and y) with their box can
  // meet inside node of rectangle rect: a node inside the box answers its own range.
  void queryHeightRange(const KUtils::Vector corners[3], const KUtils::Box& bounds, const LandscapeNode* node,
                        LandscapeRect rect, float& min, float& max) const;
  // Frees heights (N = 0) and every node; the other settings stay.
  void freeData();

  // The height of grid point (x, y), periodic.
  float height(int x, int y) const;

  // The nearest hit of ray on the displaced surface of ray.triangle closer than hit.distance; 1
  // with the hit filled, else 0.
  int intersectPrism(LandscapeRay& ray) const;

  // A point of the walk: texture position in grid units, height, distance along the ray.
  struct WalkPoint {
    double u, v, h, t;
    WalkPoint lerp(const WalkPoint& to, double f) const {
      return {u + (to.u - u) * f, v + (to.v - v) * f, h + (to.h - h) * f, t + (to.t - t) * f};
    }
  };

  int traceSlices(LandscapeRay& ray, const WalkPoint& start, const WalkPoint& end, int slices) const;
  int traceTilesU(LandscapeRay& ray, const WalkPoint& start, const WalkPoint& end) const;
  int traceTilesV(LandscapeRay& ray, const WalkPoint& start, const WalkPoint& end, int column) const;
  // Walks the span through the tree from node (tile-local ends) front to back; 1 on a hit.
  int traceTree(const LandscapeNode* node, LandscapeRect rect, LandscapeRay& ray, const WalkPoint& start,
                const WalkPoint& end) const;
  // The two triangles of cell (x, y) against the segment o + f d, f in [fMin, fMax]; the nearer
  // hit's fraction in fraction with its cell values in hit, 1 when there is one.
  int intersectCell(int x, int y, const float o[3], const float d[3], float fMin, float fMax, float& fraction,
                    LandscapeHit& hit, double tileOriginU, double tileOriginV) const;
};
