// The control net of a subdivision surface: a render mesh's faces and world-space vertices with
// their normals, areas and edge table, the pairing of faces into quads that the edge flags encode,
// and the corner rings that the patches start from.
//
// Built and paired on the thread that compiles the render mesh; only read once patches use it.
// Vertex indices of faces are not checked: every face must name existing vertices.
#pragma once

#include <cstdint>
#include <vector>

#include "sobrane/vector.h"

class Mesh;

namespace KUtils {
class Transform;
}

struct SubdivFace {
  int vertices[3];    // edge k runs from vertices[k] to vertices[(k + 1) % 3]
  int edges[3];       // indices into the edge table, set by buildEdges
  float visibility[3];  // +1 when edge k is visible in the host face, -1 when hidden
};

struct SubdivEdge {
  int a;              // vertices[k] of the first face
  int b;              // vertices[(k + 1) % 3] of the first face
  uint8_t flag;       // 1 patch border, 0 quad diagonal
  float visMean[3];   // the faces' visibility triples, averaged over the faces of the edge
  int faceCount;
  int firstFace;
  int secondFace;     // set once a second face is found
  int firstSlot;      // the edge's slot k in the first face
  int secondSlot;
  int firstOpposite;  // the first face's vertex across the edge
  int secondOpposite;
};

// One neighbour in a corner ring: flag 1 across a full edge, 0 for a quad's opposite corner.
struct RingEntry {
  int vertex;
  uint8_t flag;
};

// A patch of the net: a quad (index is its diagonal's edge) or a triangle (index is its face).
struct SubdivPatchRef {
  bool isQuad;
  int index;
};

class SubdivMesh {
public:
  // Position sets: 0 is the one the render meshes fill, 1 an optional second one. Arrays of a set
  // are empty until something fills them.
  std::vector<SubdivFace> faces;
  std::vector<KUtils::Vector> positions[2];
  std::vector<KUtils::Vector> vertexNormals[2];
  std::vector<KUtils::Vector> faceNormals[2];
  std::vector<float> faceAreas[2];  // |(p1 - p0) x (p2 - p0)|, twice the area
  std::vector<SubdivEdge> edges;    // edgeCount() used records, room for 3 per face

  int faceCount() const { return static_cast<int>(faces.size()); }
  int vertexCount() const { return static_cast<int>(positions[0].size()); }
  int edgeCount() const { return static_cast<int>(edges.size()); }

  // Copies mesh's vertices carried by objectToWorld and its faces with their edge visibility,
  // then builds the edge table.
  void init(const Mesh& mesh, const KUtils::Transform& objectToWorld);
  // Fills face normals, face areas and vertex normals of one set from its positions; nothing for a
  // second set without a position per vertex. A degenerate face gets a zero normal and area 0 and
  // adds nothing; a vertex without area keeps a zero normal.
  void computeNormals(bool second);
  // Rebuilds the edge table from the faces (reallocate frees the old room first) and the first
  // set's normals. A third or later face on an edge changes only faceCount, flag and visMean.
  void buildEdges(bool reallocate);
  // Bytes of the arrays present: positions and normals of both sets, face areas and the used edge
  // records; the face records are not counted.
  int64_t getMemUsage() const;

  // The pairing rule over the edge flags: a face with two or more diagonal edges turns all three
  // into borders, and every edge that does not join exactly two distinct faces wound alike is a
  // border, so every face ends up in exactly one patch.
  void applyPairing();
  // The patches of the paired net in the order they are made: quads by diagonal edge, then the
  // triangles by face.
  std::vector<SubdivPatchRef> listPatches() const;
  // The segment counts of the patch's edges in patch edge order from a per-edge table: a
  // triangle's edges e0..e2, a quad's edges c0-c1, c1-c2, c2-c3, c3-c0.
  void patchSegments(const SubdivPatchRef& patch, const int* edgeSegments, int segments[4]) const;

  // For k = 0..2, the ring of face's vertex (k + 1) % 3: the previous corner first, the
  // neighbours around it away from the face, the next corner, the vertex itself last. gapIndex[k]
  // is -1 for a closed ring, else the entry after the boundary gap.
  void buildCornerRings(int face, std::vector<RingEntry> rings[3], int gapIndex[3]) const;
  // Appends the neighbours met when walking around one vertex of startFace, from the edge at
  // startSlot: direction 2 pivots on its end vertex, 1 on its start vertex. 1 when the walk came
  // back to the start edge, 0 at a boundary, a non-manifold edge, a face that leaves the pivot or
  // after as many steps as there are faces.
  int walkAroundVertex(int startFace, int startSlot, std::vector<RingEntry>& out, int direction) const;
};
