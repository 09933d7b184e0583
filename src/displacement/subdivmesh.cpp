/*
 * Builds a triangle mesh's edge table and normals, decides which hidden edges join two faces into
 * a quad, and lists the neighbours around a vertex in order. init fills positions and faces, then
 * calls buildEdges, which sets the edge indices in the faces and the first edge flags.
 * applyPairing has to run before listPatches, patchSegments and the corner rings, as these take
 * flag 0 to mean a diagonal between two faces.
 */
#include "displacement/subdivmesh.h"

#include "host/mesh.h"
#include "sobrane/transform.h"

#include <algorithm>

using KUtils::Vector;

namespace {

int nextSlot(int slot, int step) { return (slot + step) % 3; }

bool hasEnd(const SubdivEdge& e, int v) { return e.a == v || e.b == v; }

}  // namespace

void SubdivMesh::init(const Mesh& mesh, const KUtils::Transform& objectToWorld) {
  for (int set = 0; set < 2; set++) {
    positions[set].clear();
    vertexNormals[set].clear();
    faceNormals[set].clear();
    faceAreas[set].clear();
  }
  positions[0].resize(static_cast<size_t>(mesh.numVerts));
  for (int i = 0; i < mesh.numVerts; i++) {
    const Point3& p = mesh.verts[i];
    positions[0][static_cast<size_t>(i)] = objectToWorld.transformPoint(Vector(p.x, p.y, p.z));
  }
  faces.resize(static_cast<size_t>(mesh.numFaces));
  for (int j = 0; j < mesh.numFaces; j++) {
    SubdivFace& f = faces[static_cast<size_t>(j)];
    for (int k = 0; k < 3; k++) {
      f.vertices[k] = static_cast<int>(mesh.faces[j].v[k]);
      f.edges[k] = -1;
      f.visibility[k] = mesh.faces[j].getEdgeVis(k) ? 1.0f : -1.0f;
    }
  }
  buildEdges(true);
}

void SubdivMesh::computeNormals(bool second) {
  const int set = second ? 1 : 0;
  const std::vector<Vector>& p = positions[set];
  if (p.size() != positions[0].size()) return;
  faceNormals[set].resize(faces.size());
  faceAreas[set].resize(faces.size());
  vertexNormals[set].assign(p.size(), Vector(0.0f, 0.0f, 0.0f));
  for (size_t j = 0; j < faces.size(); j++) {
    const int* v = faces[j].vertices;
    Vector c = (p[static_cast<size_t>(v[1])] - p[static_cast<size_t>(v[0])]) ^
               (p[static_cast<size_t>(v[2])] - p[static_cast<size_t>(v[0])]);
    float area = c.length();
    // Written as a negation so that a NaN area also counts as degenerate and stays out of the
    // vertex sums.
    if (!(area > 0.0f)) {
      faceNormals[set][j] = Vector(0.0f, 0.0f, 0.0f);
      faceAreas[set][j] = 0.0f;
      continue;
    }
    faceNormals[set][j] = c / area;
    faceAreas[set][j] = area;
    // The unnormalised cross product is added, so a face pulls on its vertices' normals in
    // proportion to its area.
    for (int k = 0; k < 3; k++) vertexNormals[set][static_cast<size_t>(v[k])] += c;
  }
  for (Vector& n : vertexNormals[set]) {
    float length = n.length();
    if (length > 0.0f) n /= length;
  }
}

void SubdivMesh::buildEdges(bool reallocate) {
  if (reallocate) std::vector<SubdivEdge>().swap(edges);
  edges.clear();
  edges.reserve(faces.size() * 3);

  // Edges hang off their lower vertex in chains keyed by the higher one.
  std::vector<int> head(positions[0].size(), -1);
  // Parallel arrays with one entry per edge. An edge 7-3 is filed under head[3] with key 7, so a
  // neighbour that runs 3-7 finds the same entry.
  std::vector<int> key, next, edgeIndex;
  key.reserve(faces.size() * 3);
  next.reserve(faces.size() * 3);
  edgeIndex.reserve(faces.size() * 3);

  computeNormals(false);

  for (int j = 0; j < faceCount(); j++) {
    SubdivFace& f = faces[static_cast<size_t>(j)];
    for (int k = 0; k < 3; k++) {
      int a = f.vertices[k], b = f.vertices[nextSlot(k, 1)];
      int lo = std::min(a, b), hi = std::max(a, b);
      int i = head[static_cast<size_t>(lo)];
      while (i >= 0 && key[static_cast<size_t>(i)] != hi) i = next[static_cast<size_t>(i)];
      bool visible = f.visibility[k] > 0.0f;
      if (i >= 0) {
        int e = edgeIndex[static_cast<size_t>(i)];
        SubdivEdge& edge = edges[static_cast<size_t>(e)];
        f.edges[k] = e;
        for (int c = 0; c < 3; c++) edge.visMean[c] += f.visibility[c];
        // One face showing the edge is enough to make it a border; only an edge hidden in all its
        // faces starts as a diagonal.
        edge.flag = static_cast<uint8_t>(edge.flag | (visible ? 1 : 0));
        if (edge.faceCount == 1) {
          edge.secondFace = j;
          edge.secondSlot = k;
          edge.secondOpposite = f.vertices[nextSlot(k, 2)];
        }
        edge.faceCount++;
        continue;
      }
      SubdivEdge edge{};
      edge.a = a;
      edge.b = b;
      edge.flag = visible ? 1 : 0;
      for (int c = 0; c < 3; c++) edge.visMean[c] = f.visibility[c];
      edge.faceCount = 1;
      edge.firstFace = j;
      edge.secondFace = -1;
      edge.firstSlot = k;
      edge.secondSlot = -1;
      edge.firstOpposite = f.vertices[nextSlot(k, 2)];
      edge.secondOpposite = -1;
      f.edges[k] = edgeCount();
      edges.push_back(edge);
      next.push_back(head[static_cast<size_t>(lo)]);
      key.push_back(hi);
      edgeIndex.push_back(f.edges[k]);
      head[static_cast<size_t>(lo)] = static_cast<int>(key.size()) - 1;
    }
  }
  // visMean holds sums until here: triples (1, 1, -1) and (1, -1, -1) on a two-face edge average
  // to (1, 0, -1).
  for (SubdivEdge& edge : edges)
    for (float& m : edge.visMean) m /= static_cast<float>(edge.faceCount);
}

int64_t SubdivMesh::getMemUsage() const {
  int64_t bytes = 0;
  for (int set = 0; set < 2; set++) {
    bytes += static_cast<int64_t>(positions[set].size() * sizeof(Vector));
    bytes += static_cast<int64_t>(vertexNormals[set].size() * sizeof(Vector));
    bytes += static_cast<int64_t>(faceNormals[set].size() * sizeof(Vector));
    bytes += static_cast<int64_t>(faceAreas[set].size() * sizeof(float));
  }
  return bytes + static_cast<int64_t>(edges.size() * sizeof(SubdivEdge));
}

void SubdivMesh::applyPairing() {
  // Faces are settled in order, and each sees the borders made by earlier ones. Flags only turn to
  // 1 here, so a settled face keeps at most one diagonal, and a neighbour visited later may count
  // one fewer than it started with.
  for (const SubdivFace& f : faces) {
    int diagonals = 0;
    for (int e : f.edges) diagonals += edges[static_cast<size_t>(e)].flag == 0 ? 1 : 0;
    if (diagonals < 2) continue;
    for (int e : f.edges) edges[static_cast<size_t>(e)].flag = 1;
  }
  // A diagonal must join exactly two faces, or a further face on it would belong to no patch, and
  // they must be wound alike, or the quad's corner rings could not be walked.
  for (SubdivEdge& edge : edges) {
    // The edge runs a to b in the first face, so a second face wound alike runs b to a and has b
    // at its slot. A degenerate face 1, 2, 1 meets the same edge twice, which the face comparison
    // rejects.
    bool paired = edge.faceCount == 2 && edge.firstFace != edge.secondFace &&
                  faces[static_cast<size_t>(edge.secondFace)].vertices[edge.secondSlot] == edge.b;
    if (!paired) edge.flag = 1;
  }
}

std::vector<SubdivPatchRef> SubdivMesh::listPatches() const {
  std::vector<SubdivPatchRef> patches;
  for (int e = 0; e < edgeCount(); e++)
    if (edges[static_cast<size_t>(e)].flag == 0) patches.push_back({true, e});
  for (int j = 0; j < faceCount(); j++) {
    const int* e = faces[static_cast<size_t>(j)].edges;
    bool border = true;
    for (int k = 0; k < 3; k++) border = border && edges[static_cast<size_t>(e[k])].flag != 0;
    if (border) patches.push_back({false, j});
  }
  return patches;
}

void SubdivMesh::patchSegments(const SubdivPatchRef& patch, const int* edgeSegments, int segments[4]) const {
  if (!patch.isQuad) {
    const int* e = faces[static_cast<size_t>(patch.index)].edges;
    for (int k = 0; k < 3; k++) segments[k] = edgeSegments[e[k]];
    segments[3] = 0;
    return;
  }
  const SubdivEdge& d = edges[static_cast<size_t>(patch.index)];
  const int* e0 = faces[static_cast<size_t>(d.firstFace)].edges;
  const int* e1 = faces[static_cast<size_t>(d.secondFace)].edges;
  // With the diagonal running a to b, c0 is the second face's opposite vertex, c1 is b, c2 the
  // first face's opposite vertex and c3 is a. The slots one and two after the diagonal's give each
  // face's two outer edges.
  segments[0] = edgeSegments[e1[nextSlot(d.secondSlot, 2)]];
  segments[1] = edgeSegments[e0[nextSlot(d.firstSlot, 1)]];
  segments[2] = edgeSegments[e0[nextSlot(d.firstSlot, 2)]];
  segments[3] = edgeSegments[e1[nextSlot(d.secondSlot, 1)]];
}

void SubdivMesh::buildCornerRings(int face, std::vector<RingEntry> rings[3], int gapIndex[3]) const {
  const SubdivFace& f = faces[static_cast<size_t>(face)];
  std::vector<RingEntry> otherSide;
  for (int k = 0; k < 3; k++) {
    std::vector<RingEntry>& ring = rings[k];
    ring.clear();
    gapIndex[k] = -1;
    ring.push_back({f.vertices[k], edges[static_cast<size_t>(f.edges[k])].flag});
    // A closed walk has already appended the next corner as its last neighbour. A walk stopped at
    // a boundary has not, so the rest is gathered from the other side, reversed into the same
    // sense of rotation, and the next corner is added separately.
    if (!walkAroundVertex(face, k, ring, 2)) {
      otherSide.clear();
      walkAroundVertex(face, nextSlot(k, 1), otherSide, 1);
      // With no face beyond edge k the ring holds just the previous corner here, so the gap index
      // is 1.
      gapIndex[k] = static_cast<int>(ring.size());
      ring.insert(ring.end(), otherSide.rbegin(), otherSide.rend());
      int k1 = nextSlot(k, 1);
      ring.push_back({f.vertices[nextSlot(k, 2)], edges[static_cast<size_t>(f.edges[k1])].flag});
    }
    ring.push_back({f.vertices[nextSlot(k, 1)], 0});
  }
}

int SubdivMesh::walkAroundVertex(int startFace, int startSlot, std::vector<RingEntry>& out, int direction) const {
  const SubdivFace& start = faces[static_cast<size_t>(startFace)];
  const int pivot = direction == 1 ? start.vertices[startSlot] : start.vertices[nextSlot(startSlot, 1)];
  const int startEdge = start.edges[startSlot];
  int cur = startFace, slot = startSlot;
  // Faces wound against their neighbours can lead the walk astray; it never takes more steps
  // than there are faces, and a walk that does not close counts as reaching a boundary.
  for (int step = 0; step < faceCount(); step++) {
    const SubdivEdge& x = edges[static_cast<size_t>(faces[static_cast<size_t>(cur)].edges[slot])];
    if (x.faceCount != 2) return 0;
    const int nxt = cur == x.firstFace ? x.secondFace : x.firstFace;
    const SubdivFace& nf = faces[static_cast<size_t>(nxt)];
    int i = 0;
    for (int s = 0; s < 3; s++)
      if (nf.edges[s] == faces[static_cast<size_t>(cur)].edges[slot]) {
        i = s;
        break;
      }
    // Take start face A, P, B at slot 0, with faces P, A, C and P, C, B around P. Direction 2
    // crosses A-P and finds C, crosses C-P and finds B, then crosses B-P into the start face and
    // meets the start edge. buildCornerRings thus gets the ring A, C, B, P.
    const int slot2 = nextSlot(i, direction);
    // Tested before anything is appended, or the corner that already opens the ring would be
    // entered a second time.
    if (nf.edges[slot2] == startEdge) return 1;
    const SubdivEdge& y = edges[static_cast<size_t>(nf.edges[slot2])];
    if (!hasEnd(y, pivot)) return 0;
    for (int s = 0; s < 3; s++) {
      const SubdivEdge& d = edges[static_cast<size_t>(nf.edges[s])];
      // The edge of this face that misses the pivot may be a diagonal, with a quad's far corner
      // beyond it. That corner goes in before the neighbour on y, which is where the walk passes
      // it.
      if (hasEnd(d, pivot) || d.flag != 0) continue;
      const int across = d.firstFace == nxt ? d.secondFace : d.firstFace;
      if (across >= 0) {
        for (int v : faces[static_cast<size_t>(across)].vertices)
          if (!hasEnd(d, v)) {
            out.push_back({v, 0});
            break;
          }
      }
      break;
    }
    out.push_back({y.a == pivot ? y.b : y.a, y.flag});
    cur = nxt;
    slot = slot2;
  }
  return 0;
}
