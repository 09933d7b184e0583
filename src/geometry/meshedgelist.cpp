/*
 * Finds the shared edges of a triangle mesh and works out how many segments each is cut into. The
 * constructor links every face corner to an edge; levels then measures those edges in world space
 * and evens out the counts through the same links.
 */
#include "geometry/meshedgelist.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "geometry/staticmeshinfo.h"
#include "geometry/statictransformedmesh.h"

using KUtils::Vector;

int edgeSegmentCount(const Vector& p0, const Vector& p1, const EdgeLevelSettings& settings) {
  double length;
  if (settings.viewDependent) {
    const Vector d0 = normalize(p0 - settings.camera), d1 = normalize(p1 - settings.camera);
    // Rounding can push the dot product of two unit vectors just past 1, where acos would give
    // NaN.
    const double cosine = std::clamp(static_cast<double>(d0 * d1), -1.0, 1.0);
    length = std::acos(cosine) / settings.fov * settings.imageWidth;
  } else {
    length = (p1 - p0).length();
  }
  // A length of 10 with edgeLength 4 gives floor(2.5) + 1 = 3. The count stays a double until it
  // is known to be below the limit, so a huge value is never cast to int.
  const double count = std::floor(length / settings.edgeLength) + 1.0;
  // NaN fails the test too: an end at the camera has no direction.
  return count < settings.maxSubdivs ? static_cast<int>(count) : settings.maxSubdivs;
}

MeshEdgeList::MeshEdgeList(const StaticMeshInfo& meshInfo) {
  const Mesh* mesh = meshInfo.mesh;
  if (mesh == nullptr || mesh->faces == nullptr) return;
  const int numFaces = mesh->getNumFaces();
  cornerEdge.assign(3 * static_cast<size_t>(numFaces), -1);
  // Edges used by one face so far, by their lower and higher vertex.
  std::unordered_map<uint64_t, int> open;
  for (int face = numFaces - 1; face >= 0; face--) {
    for (int k = 0; k < 3; k++) {
      const int a = meshInfo.getFaceVertIndex(face, k), b = meshInfo.getFaceVertIndex(face, (k + 1) % 3);
      // Ordering the pair makes the key independent of direction: 3 to 7 and 7 to 3 both put 3 in
      // the high half and 7 in the low half.
      const uint64_t key = static_cast<uint64_t>(static_cast<uint32_t>(std::min(a, b))) << 32 |
                           static_cast<uint32_t>(std::max(a, b));
      auto found = open.find(key);
      if (found != open.end()) {
        cornerEdge[3 * face + k] = found->second;
        // Once paired, the edge leaves the map, so a further face on these vertices cannot join
        // it.
        open.erase(found);
      } else {
        cornerEdge[3 * face + k] = numEdges();
        open[key] = numEdges();
        edges.push_back({a, b});
      }
    }
  }
}

std::vector<int> MeshEdgeList::levels(const StaticTransformedMesh& placement, const EdgeLevelSettings& settings) const {
  const StaticMeshInfo& meshInfo = *placement.meshInfo;
  std::vector<int> edgeLevels(edges.size());
  for (size_t e = 0; e < edges.size(); e++) {
    const Vector p0 = placement.placement.transformPoint(meshInfo.getVertex(edges[e][0]));
    const Vector p1 = placement.placement.transformPoint(meshInfo.getVertex(edges[e][1]));
    edgeLevels[e] = edgeSegmentCount(p0, p1, settings);
  }
  const size_t numFaces = cornerEdge.size() / 3;
  std::vector<int> faceLevels(numFaces, 0);
  for (size_t face = 0; face < numFaces; face++)
    for (int k = 0; k < 3; k++) faceLevels[face] = std::max(faceLevels[face], edgeLevels[cornerEdge[3 * face + k]]);
  // Runs after all face maxima are known, so a raised edge does not spread further. If faces with
  // counts 2, 5, 3 and 3, 1, 1 share the 3, that edge becomes 5 and the second face's other edges
  // become 3.
  for (size_t face = 0; face < numFaces; face++)
    for (int k = 0; k < 3; k++) {
      int& level = edgeLevels[cornerEdge[3 * face + k]];
      level = std::max(level, faceLevels[face]);
    }
  return edgeLevels;
}
