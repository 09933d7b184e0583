// The edges of a render mesh and the segment counts (levels) into which displacement cuts them:
// each edge gets floor(length / edgeLength) + 1 segments, the length in pixels when
// view-dependent, at most maxSubdivs; then every face takes the largest count of its edges and
// every edge the largest count of the faces that use it, so neighbouring faces agree.
#pragma once

#include <array>
#include <vector>

#include "sobrane/vector.h"

class StaticMeshInfo;
class StaticTransformedMesh;

// What sizes the segments: the settings and, for view-dependent lengths, the frame's camera.
struct EdgeLevelSettings {
  int viewDependent = 0;
  float edgeLength = 4.0f;  // pixels when view-dependent, else world units
  int maxSubdivs = 256;
  KUtils::Vector camera{0.0f, 0.0f, 0.0f};  // world position
  float fov = 1.5707964f;                   // horizontal field of view, radians
  int imageWidth = 0;                       // pixels
};

// The segment count of the world edge p0-p1: a length that is not finite or gives more than
// maxSubdivs segments (a zero field of view, an end at the camera) gives maxSubdivs.
int edgeSegmentCount(const KUtils::Vector& p0, const KUtils::Vector& p1, const EdgeLevelSettings& settings);

class MeshEdgeList {
public:
  // Visits the faces from the last to the first and their corners in order: the edge of corner
  // k joins vertices v[k] and v[k + 1]; an edge that one face uses already takes the second face,
  // a third face on the same vertex pair starts a new edge. An empty list without a mesh.
  explicit MeshEdgeList(const StaticMeshInfo& mesh);

  int numEdges() const { return static_cast<int>(edges.size()); }
  // The levels of the edges with the mesh's vertices placed in the world by placement, made
  // equal across the faces as above.
  std::vector<int> levels(const StaticTransformedMesh& placement, const EdgeLevelSettings& settings) const;

  std::vector<std::array<int, 2>> edges;  // vertex pairs, in the order of the face that made them
  std::vector<int> cornerEdge;            // 3 * face + k: the edge from corner k to corner k + 1
};
