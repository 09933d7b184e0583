// Small control nets and a recording visitor for the subdivision tests.
#pragma once

#include <functional>
#include <vector>

#include "displacement/subdivmesh.h"
#include "displacement/subdivpatchsetup.h"
#include "displacement/subdivvisitor.h"

namespace subdivtest {

// A net as the host gives it: positions, three vertex indices per face and the visible-edge bits
// of each face (bit k for edge k).
struct NetSpec {
  std::vector<KUtils::Vector> positions;
  std::vector<int> faces;
  std::vector<int> visibleEdges;  // one per face; empty means all visible

  int vertexCount() const { return static_cast<int>(positions.size()); }
  void addFace(int a, int b, int c, int visible = 7);
};

// The net carried into a SubdivMesh through a host mesh, edges built and paired.
void buildNet(const NetSpec& spec, SubdivMesh& mesh);

// An equilateral lattice of spacing h, cols x rows vertices, vertex (i, j) at
// ((i + j / 2) h, j h sqrt(3) / 2, height(x, y)), two triangles per cell; the vertex index is
// j * cols + i.
NetSpec triangleLattice(int cols, int rows, float h, const std::function<float(float, float)>& height);
// A grid of unit squares, cols x rows vertices on z = 0, each square two triangles whose shared
// diagonal (from its lower left to its upper right corner) is hidden.
NetSpec quadGrid(int cols, int rows);
// The unit square as f0 = (0, 1, 2) and f1 = (2, 1, 3) sharing the hidden diagonal 1-2 (slot 1 of
// f0, slot 0 of f1): a lone quad with corners c0..c3 = 3, 2, 0, 1 counter-clockwise.
NetSpec loneQuad();
// quadGrid(4, 4) on z = 0.1 x y whose centre square shows its diagonal, so its two triangle
// patches border quad patches.
NetSpec mixedGrid();
// The cube [-1, 1]^3 as six quads of two triangles each, wound outwards.
NetSpec cube();
// The octahedron with vertices at +-1 on each axis, all edges visible.
NetSpec octahedron();
// A cone of rim faces round an apex of valence rim, its rim waved in z: closed, a second apex
// below makes it a double cone whose rim vertices have valence 4; open, the rim is its boundary.
NetSpec cone(int rim, bool closed);

// The set-up of one patch of a paired net with equal segment counts on every edge.
SubdivPatchSetup setupPatch(const SubdivMesh& mesh, const SubdivPatchRef& patch, int segments);

struct Leaf {
  VectorPair pos[3];
  VectorPair normal[3];
  KUtils::Vector coords[3];
  int path;
};

// Records every leaf; displaces every vertex by height(first position), when set.
class RecordingVisitor : public SubdivVisitor {
public:
  std::vector<Leaf> leaves;
  std::function<float(const KUtils::Vector&)> height;
  int displaceCalls = 0;

  void visitLeaf(const VectorPair pos[3], const VectorPair normal[3], const KUtils::Vector coords[3], int path) override;
  void displaceVertices(int count, const VectorPair* pos, const VectorPair* normal, const KUtils::Vector* coords,
                        float* distances) override;
};

// Accepts every leaf and moves no vertex.
class NullVisitor : public SubdivVisitor {
public:
  void visitLeaf(const VectorPair*, const VectorPair*, const KUtils::Vector*, int) override {}
  void displaceVertices(int, const VectorPair*, const VectorPair*, const KUtils::Vector*, float*) override {}
};

// Every leaf of a patch.
std::vector<Leaf> allLeaves(const SubdivPatchSetup& patch, const std::function<float(const KUtils::Vector&)>& height = {});

// The number of distinct points among points, those closer than eps counting as one.
int distinctPoints(const std::vector<KUtils::Vector>& points, float eps);

// The vertex indices of a ring.
std::vector<int> ringVertices(const std::vector<RingEntry>& ring);
// The edge joining vertices a and b, -1 when there is none.
int findEdge(const SubdivMesh& mesh, int a, int b);

// Fills the stack below the caller with bytes that make no valid pointer or count, so that a
// descent called next that reads a node field it never set meets them, not what earlier calls
// happened to leave there.
void poisonStack();

}  // namespace subdivtest
