// The primitives of 3D-mapping displacement for meshes that do not move: the triangle of a base
// face (or of a part of one) that cuts itself into leaves (and, when very fine, into displaced
// triangles of its own), and the leaf that tessellates into micro-triangles. Children come from
// the displacement pools and are chained to their parent through their next word.
//
// Corners are numbered 0-2; edge k runs from corner k to corner (k + 1) mod 3. A grid of
// resolution g has the points (i, j), i + j <= g, with weights w1 = i / g, w2 = j / g. The
// compile and release of one primitive never overlap (the ray server sees to it); everything
// else only reads and runs on any thread.
#pragma once

#include <cstdint>

#include "raycast/microtriangle.h"
#include "sobrane/geometrygenerator.h"
#include "sobrane/vector.h"

class DisplacementEvaluator;
class DisplacedTriangleLeaf;

// The most segments an edge of a leaf has; a longer edge is cut.
constexpr int kLeafMaxSegments = 16;
constexpr int kLeafMaxLevel = 4;

// The level of an edge of segments: 0 below 2, else the smallest L with 2^L >= segments.
int edgeLevel(int segments);

class DisplacedTriangle final : public KUtils::GeometryGenerator {
public:
  // Uncompiled, with empty child lists and no ids reserved; base is the triangle itself.
  DisplacedTriangle();

  int firstChildId = -1;  // -1 until the first compile reserves the children's ids
  KUtils::Vector corners[3];  // undisplaced world positions
  KUtils::Vector normals[3];  // displacement directions, not normalised
  float baseBary[3][3];       // each corner's weights on the base face
  DisplacementEvaluator* evaluator = nullptr;
  DisplacedTriangleLeaf* leavesHead = nullptr;
  DisplacedTriangleLeaf* leavesTail = nullptr;
  DisplacedTriangle* innersHead = nullptr;
  DisplacedTriangle* innersTail = nullptr;
  DisplacedTriangle* base;           // the whole face's triangle
  DisplacedTriangle* next = nullptr;  // next child of the same parent

  // A whole face: base weights the identity and base this triangle.
  void initStatic(DisplacementEvaluator* function, const KUtils::Vector faceCorners[3],
                  const KUtils::Vector faceNormals[3], int threadIndex, KUtils::GeometryGenerator* faceOwner,
                  int faceId);
  // A part of base's face; the child lists are left as they are (empty for a new record).
  void init(DisplacementEvaluator* function, const KUtils::Vector partCorners[3], const KUtils::Vector partNormals[3],
            const float partBaseBary[3][3], int threadIndex, KUtils::GeometryGenerator* parent, int partId,
            DisplacedTriangle* baseTriangle);

  // Calls add(segments, bary, isLeaf) for every sub-triangle of the walk, in walk order: corners
  // as weights on this triangle, a leaf when every edge has at most 16 segments, an inner child
  // when, six cuts deep, an edge still has 512 or more. Only edges of more than 16 segments are
  // cut, the longest of them (the lower number on a tie) at its midpoint, so both faces of a
  // shared edge cut it alike; one too short for floats to cut makes a leaf.
  template <class Add>
  void walkSubTriangles(Add add);

  int isGenerator() override { return 1; }
  int getType() override { return KUtils::kDisplacedTrianglePrimitive; }
  // The prism over the mesh's whole height range.
  using GeometryGenerator::getBBox;
  void getBBox(KUtils::Box& out) override;
  using GeometryGenerator::splitBox;
  void splitBox(int code, float value, KUtils::Box& below, KUtils::Box& above) override;
  // Makes the children of the walk (reserving their ids on the first compile only) and hands them
  // to collector; the child record size times their number.
  int compile(KUtils::GeometryCollector* collector, int threadIndex) override;
  // Tells collector of every child, frees it and empties both lists; the bytes compile gave.
  int releaseCompiled(KUtils::GeometryCollector* collector, int threadIndex) override;

private:
  template <class Add>
  void subdivide(Add& add, const float bary[3][3], int depth, float shortestCut);
};

class DisplacedTriangleLeaf final : public KUtils::GeometryGenerator {
public:
  // Uncompiled, with no micro-triangles and no ids reserved.
  DisplacedTriangleLeaf() = default;

  MicroTriangleSet<MicroTriangle> microTriangles;  // of the last compile
  int firstMicroId = -1;  // -1 until the first compile
  float minHeight = 0.0f, maxHeight = 0.0f;
  KUtils::Vector corners[3];
  KUtils::Vector normals[3];
  float baseBary[3][3] = {};
  DisplacementEvaluator* evaluator = nullptr;
  uint8_t edgeLevels[3] = {};
  DisplacedTriangleLeaf* next = nullptr;  // next leaf of the same parent

  // Stores the leaf, derives its edge levels from segments and measures its height range: the
  // mesh's without tight bounds, else every grid point under the title "Presampling
  // displacement...", stopping before a row once the render aborts. A flat range (spread below
  // 1e-6, or none sampled) makes the leaf one micro-triangle; the range is widened by
  // (|x| + 1) * 1e-5.
  void init(DisplacementEvaluator* function, const int segments[3], const KUtils::Vector leafCorners[3],
            const KUtils::Vector leafNormals[3], const float leafBaseBary[3][3], int threadIndex,
            KUtils::GeometryGenerator* parent, int leafId);

  // 2^(largest edge level).
  int gridSize() const;
  // The sample of grid point (i, j): on an edge of a lower level than the grid, the blend of the
  // two neighbouring samples of that edge's own level, so both faces of an edge agree.
  KUtils::Vector sampleGrid(int threadIndex, int i, int j, int g);
  // The evaluator's sample at the leaf's weights (w1, w2).
  KUtils::Vector sampleAt(int threadIndex, float w1, float w2);
  // The same at a given world position.
  KUtils::Vector sampleAtPosition(int threadIndex, float w1, float w2, const KUtils::Vector& position);
  // The displaced world point of grid point (i, j); on a coarser edge the blend of that edge's
  // displaced points, so the grids of both faces meet without gaps.
  KUtils::Vector gridPoint(int threadIndex, int i, int j, int g, float* height);

  int isGenerator() override { return 1; }
  int getType() override { return KUtils::kDisplacedTriangle2Primitive; }
  // The hit micro-triangle's own normal.
  KUtils::Vector* getGNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
  // The displaced shading normal, not normalised: the cross product of two steps of a hundredth
  // of the leaf's edges across the displaced surface. An edge with no length across the smooth
  // normal gives the micro-triangle's normal instead.
  KUtils::Vector* getNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
  // The micro-triangle's place in the grid: its id minus firstMicroId.
  int getFaceIndex(KUtils::GeometryGenerator* hitPrimitive) override;
  // The hit's weights on the leaf and on the base face.
  void getLocalBary(float out[3], const KUtils::RaycastRecord* rc) const;
  void getBaseBary(float out[3], const KUtils::RaycastRecord* rc) const;
  // The base face's index, asked of the whole face's owner.
  int baseFace() const;

  using GeometryGenerator::getBBox;
  void getBBox(KUtils::Box& out) override;
  using GeometryGenerator::splitBox;
  void splitBox(int code, float value, KUtils::Box& below, KUtils::Box& above) override;
  // Tessellates the grid into micro-triangles, skipping those wholly below the water level; the
  // abort flag is polled before each point of every row after the first, and an abort keeps the
  // triangles of the points sampled (nothing when the render has already aborted). The first
  // compile reserves the ids. The micro-triangle record size times the number made.
  int compile(KUtils::GeometryCollector* collector, int threadIndex) override;
  // Tells collector of every micro-triangle and frees it; the bytes freed. Ids stay.
  int releaseCompiled(KUtils::GeometryCollector* collector, int threadIndex) override;
};

// Ids a grid of resolution g reserves: its offsets reach 2 g^2 - 2 g + 1.
inline int microIdRun(int g) { return 2 * g * g; }
