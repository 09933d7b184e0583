// The records of 3D-mapping displacement on meshes that do not move: a displaced triangle that
// cuts itself into leaves (and, when very fine, into displaced triangles of its own), and the
// leaf that tessellates into micro-triangles. Children come from the displacement pools and are
// chained to their parent through their next word.
#pragma once

#include <cstdint>

#include "raycast/microtriangle.h"
#include "sobrane/geometrygenerator.h"
#include "sobrane/vector.h"

class DisplacementEvaluator;
class DisplacedTriangleLeaf;

class DisplacedTriangle : public KUtils::GeometryGenerator {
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

  int getType() override { return KUtils::kDisplacedTrianglePrimitive; }
};

class DisplacedTriangleLeaf : public KUtils::GeometryGenerator {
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

  int getType() override { return KUtils::kDisplacedTriangle2Primitive; }
};
