/*
 * Builds small control nets and supplies the helpers that tests use to descend their patches and
 * inspect the result. A net starts as plain lists of positions, faces and edge visibility, which
 * buildNet passes through a host mesh into a SubdivMesh; hidden edges there decide which triangles
 * pair into quads. From the built mesh, setupPatch prepares one patch, and allLeaves descends it
 * with a recording visitor that copies each leaf, so the results outlive the descent.
 */
#include "subdivtestnets.h"

#include "host/mesh.h"
#include "sobrane/transform.h"

#include <algorithm>
#include <cmath>

using KUtils::Vector;

namespace subdivtest {

void NetSpec::addFace(int a, int b, int c, int visible) {
  faces.insert(faces.end(), {a, b, c});
  visibleEdges.push_back(visible);
}

void buildNet(const NetSpec& spec, SubdivMesh& mesh) {
  Mesh host;
  host.setNumVerts(spec.vertexCount());
  for (int i = 0; i < spec.vertexCount(); i++) {
    const Vector& p = spec.positions[static_cast<size_t>(i)];
    host.setVert(i, Point3(p.x, p.y, p.z));
  }
  int faceCount = static_cast<int>(spec.faces.size() / 3);
  host.setNumFaces(faceCount);
  for (int j = 0; j < faceCount; j++) {
    const int* v = &spec.faces[static_cast<size_t>(3 * j)];
    host.faces[j].setVerts(v[0], v[1], v[2]);
    // A net without visibility entries gets 7, all three bits set, so none of its triangles has a
    // hidden edge.
    int visible = spec.visibleEdges.empty() ? 7 : spec.visibleEdges[static_cast<size_t>(j)];
    host.faces[j].setEdgeVisFlags(visible & 1, visible & 2, visible & 4);
  }
  mesh.init(host, KUtils::Transform(1));
  // Pairing works on the edges that init builds, so it has to come second.
  mesh.applyPairing();
}

NetSpec triangleLattice(int cols, int rows, float h, const std::function<float(float, float)>& height) {
  NetSpec spec;
  for (int j = 0; j < rows; j++)
    for (int i = 0; i < cols; i++) {
      float x = (static_cast<float>(i) + 0.5f * static_cast<float>(j)) * h;
      float y = static_cast<float>(j) * h * std::sqrt(3.0f) * 0.5f;
      spec.positions.emplace_back(x, y, height ? height(x, y) : 0.0f);
    }
  for (int j = 0; j + 1 < rows; j++)
    for (int i = 0; i + 1 < cols; i++) {
      int v = j * cols + i;
      // Each cell is split along the edge from v + 1 to v + cols, its short diagonal, which keeps
      // both triangles equilateral when height is flat.
      spec.addFace(v, v + 1, v + cols);
      spec.addFace(v + 1, v + cols + 1, v + cols);
    }
  return spec;
}

NetSpec quadGrid(int cols, int rows) {
  NetSpec spec;
  for (int j = 0; j < rows; j++)
    for (int i = 0; i < cols; i++) spec.positions.emplace_back(static_cast<float>(i), static_cast<float>(j), 0.0f);
  for (int j = 0; j + 1 < rows; j++)
    for (int i = 0; i + 1 < cols; i++) {
      int a = j * cols + i, b = a + 1, c = a + cols + 1, d = a + cols;
      // Edge k runs from a face's vertex k to the next one, so the diagonal a-c is edge 2 of this
      // face and edge 0 of the following one. The masks 0b011 and 0b110 clear just those bits;
      // both sides must hide the same edge.
      spec.addFace(a, b, c, 0b011);
      spec.addFace(a, c, d, 0b110);
    }
  return spec;
}

NetSpec loneQuad() {
  NetSpec spec;
  spec.positions = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(1, 1, 0)};
  spec.addFace(0, 1, 2, 0b101);
  spec.addFace(2, 1, 3, 0b110);
  return spec;
}

NetSpec mixedGrid() {
  NetSpec spec = quadGrid(4, 4);
  // The 3 x 3 squares come row by row with two faces each, so the centre square, number 4, owns
  // faces 8 and 9.
  for (int f : {8, 9}) spec.visibleEdges[static_cast<size_t>(f)] = 7;
  for (Vector& p : spec.positions) p.z = 0.1f * p.x * p.y;
  return spec;
}

NetSpec cube() {
  NetSpec spec;
  // Bits 0, 1 and 2 of the index choose the signs of x, y and z: vertex 5 is (1, -1, 1).
  for (int i = 0; i < 8; i++)
    spec.positions.emplace_back(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f);
  // Each face's corners counter-clockwise seen from outside.
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& q : quads) {
    spec.addFace(q[0], q[1], q[2], 0b011);
    spec.addFace(q[0], q[2], q[3], 0b110);
  }
  return spec;
}

NetSpec octahedron() {
  NetSpec spec;
  spec.positions = {Vector(1, 0, 0), Vector(-1, 0, 0), Vector(0, 1, 0), Vector(0, -1, 0), Vector(0, 0, 1), Vector(0, 0, -1)};
  const int faces[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
  for (const auto& f : faces) spec.addFace(f[0], f[1], f[2]);
  return spec;
}

NetSpec cone(int rim, bool closed) {
  NetSpec spec;
  spec.positions.emplace_back(0.1f, -0.05f, 1.0f);
  for (int i = 0; i < rim; i++) {
    const float angle = 6.2831855f * static_cast<float>(i) / static_cast<float>(rim);
    spec.positions.emplace_back(std::cos(angle), 0.8f * std::sin(angle), 0.2f * std::sin(3.0f * angle));
  }
  if (closed) spec.positions.emplace_back(-0.1f, 0.05f, -1.2f);
  for (int i = 0; i < rim; i++) {
    const int a = 1 + i, b = 1 + (i + 1) % rim;
    spec.addFace(0, a, b);
    // The lower apex follows the rim in the list, hence index rim + 1. Taking b before a runs the
    // shared rim edge against the upper face, which keeps the winding consistent over the closed
    // surface.
    if (closed) spec.addFace(rim + 1, b, a);
  }
  return spec;
}

SubdivPatchSetup setupPatch(const SubdivMesh& mesh, const SubdivPatchRef& patch, int segments) {
  SubdivPatchSetup setup;
  const int counts[4] = {segments, segments, segments, segments};
  setup.init(patch.isQuad, counts, mesh, patch.index);
  return setup;
}

void RecordingVisitor::visitLeaf(const VectorPair pos[3], const VectorPair normal[3], const Vector coords[3], int path) {
  Leaf leaf;
  for (int k = 0; k < 3; k++) {
    leaf.pos[k] = pos[k];
    leaf.normal[k] = normal[k];
    leaf.coords[k] = coords[k];
  }
  leaf.path = path;
  leaves.push_back(leaf);
}

void RecordingVisitor::displaceVertices(int count, const VectorPair* pos, const VectorPair*, const Vector*,
                                        float* distances) {
  displaceCalls++;
  // Without a height function the distances stay as the caller handed them over; only the call is
  // counted.
  if (!height) return;
  for (int i = 0; i < count; i++) distances[i] = height(pos[i].v[0]);
}

std::vector<Leaf> allLeaves(const SubdivPatchSetup& patch, const std::function<float(const Vector&)>& height) {
  RecordingVisitor visitor;
  visitor.height = height;
  patch.descend(visitor, nullptr, -1);
  return visitor.leaves;
}

int distinctPoints(const std::vector<Vector>& points, float eps) {
  std::vector<Vector> distinct;
  for (const Vector& p : points) {
    bool seen = false;
    // Each point is compared with those already kept, so the result can depend on the order when
    // points form a chain of small steps. The strict comparison means that eps = 0 would count
    // even identical points separately.
    for (const Vector& q : distinct) seen = seen || (p - q).lengthSqr() < eps * eps;
    if (!seen) distinct.push_back(p);
  }
  return static_cast<int>(distinct.size());
}

std::vector<int> ringVertices(const std::vector<RingEntry>& ring) {
  std::vector<int> out;
  for (const RingEntry& e : ring) out.push_back(e.vertex);
  return out;
}

int findEdge(const SubdivMesh& mesh, int a, int b) {
  for (int e = 0; e < mesh.edgeCount(); e++) {
    const SubdivEdge& edge = mesh.edges[static_cast<size_t>(e)];
    if ((edge.a == a && edge.b == b) || (edge.a == b && edge.b == a)) return e;
  }
  return -1;
}

[[gnu::noinline]] void poisonStack() {
  // volatile keeps the compiler from dropping writes that nothing reads, and noinline gives the
  // array a frame of its own, released on return so that the next call's locals can fall on the
  // filled bytes.
  volatile unsigned char area[1 << 16];
  for (size_t i = 0; i < sizeof area; i++) area[i] = 0x5a;
}

}  // namespace subdivtest
