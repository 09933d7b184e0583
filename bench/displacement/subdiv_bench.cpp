// Full descents of a regular triangle patch and a quad patch, in leaves per second, against the
// plain alternative: uniform Loop refinement of the patch's whole control net (the faces around
// its corners) on flat arrays to the same depth, then the limit mask on every vertex and vertex
// normals from the refined faces. Both sides are credited with the patch's own leaves; the ratio
// descent/reference is printed at the end.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "displacement/looprules.h"
#include "ratioreporter.h"
#include "subdivtestnets.h"

using KUtils::Vector;
using namespace subdivtest;

namespace {

// Corner c of the face list is slot c % 3 of face c / 3. No adjacency is stored, so refineOnce has
// to find the edges again at every step.
struct FlatNet {
  std::vector<Vector> positions;
  std::vector<int> triangles;  // three vertex indices per face
};

// The faces of mesh that touch a corner of the patch, renumbered.
FlatNet patchNet(const SubdivMesh& mesh, const SubdivPatchSetup& patch) {
  // The last entry of a corner's ring is taken as the corner vertex itself, by its index in the
  // mesh.
  std::vector<int> corners;
  for (int k = 0; k < (patch.isQuad ? 4 : 3); k++) corners.push_back(patch.rings[k].back().vertex);
  // Maps a mesh vertex to its number in the small net. Numbers follow first use, so vertices of
  // skipped faces are not copied.
  std::map<int, int> index;
  FlatNet net;
  for (const SubdivFace& f : mesh.faces) {
    bool touches = false;
    for (int v : f.vertices) touches = touches || std::find(corners.begin(), corners.end(), v) != corners.end();
    if (!touches) continue;
    for (int v : f.vertices) {
      // emplace leaves an existing entry alone and returns it, so a vertex shared by several faces
      // gets one position. The size read here, before the push, is the new vertex's index.
      auto [it, added] = index.emplace(v, static_cast<int>(net.positions.size()));
      if (added) net.positions.push_back(mesh.positions[0][static_cast<size_t>(v)]);
      net.triangles.push_back(it->second);
    }
  }
  return net;
}

// One Loop step over the whole net, boundary rules on edges with one face.
FlatNet refineOnce(const FlatNet& in) {
  const int faces = static_cast<int>(in.triangles.size() / 3);
  const int verts = static_cast<int>(in.positions.size());
  // Storing the smaller vertex first makes the two directions of a shared edge compare equal, so
  // sorting brings the halves of an edge next to each other.
  struct HalfEdge {
    int lo, hi, corner;  // corner = 3 * face + slot
  };
  std::vector<HalfEdge> halves(static_cast<size_t>(3 * faces));
  for (int c = 0; c < 3 * faces; c++) {
    // c - c % 3 is the face's first corner. For c = 5 that is 3, and (5 + 1) % 3 = 0, so the edge
    // runs from corner 5 back to corner 3.
    int a = in.triangles[static_cast<size_t>(c)], b = in.triangles[static_cast<size_t>(c - c % 3 + (c + 1) % 3)];
    halves[static_cast<size_t>(c)] = {std::min(a, b), std::max(a, b), c};
  }
  std::sort(halves.begin(), halves.end(),
            [](const HalfEdge& x, const HalfEdge& y) { return x.lo != y.lo ? x.lo < y.lo : x.hi < y.hi; });

  FlatNet out;
  // Old vertices keep their indices 0 to verts - 1 and the edge points are appended behind them.
  // The old slots are filled further down, once the neighbour sums are complete.
  out.positions.resize(static_cast<size_t>(verts));
  std::vector<int> edgeOf(static_cast<size_t>(3 * faces));
  std::vector<Vector> sum(static_cast<size_t>(verts), Vector(0, 0, 0)), boundarySum = sum;
  std::vector<int> valence(static_cast<size_t>(verts), 0), boundary(static_cast<size_t>(verts), 0);
  // The vertex of the face that is not on the edge starting at corner c: for c = 3, corner 5.
  auto opposite = [&](int c) { return in.triangles[static_cast<size_t>(c - c % 3 + (c + 2) % 3)]; };
  for (size_t i = 0; i < halves.size();) {
    // The run from i to j holds all halves of one edge, so j - i is the number of faces that share
    // it.
    size_t j = i + 1;
    while (j < halves.size() && halves[j].lo == halves[i].lo && halves[j].hi == halves[i].hi) j++;
    const HalfEdge& e = halves[i];
    const Vector &a = in.positions[static_cast<size_t>(e.lo)], &b = in.positions[static_cast<size_t>(e.hi)];
    Vector point;
    if (j - i == 2) {
      // Interior edge point: 3/8 of both ends and 1/8 of the two vertices across the edge, which
      // adds up to 1.
      point = (a + b) * 0.375f + (in.positions[static_cast<size_t>(opposite(e.corner))] +
                                  in.positions[static_cast<size_t>(opposite(halves[i + 1].corner))]) * 0.125f;
    } else {
      point = (a + b) * 0.5f;
      // Both ends become boundary vertices. Their boundary sums collect neighbours along such
      // edges only, since interior neighbours have no part in the boundary vertex rule.
      boundary[static_cast<size_t>(e.lo)] = boundary[static_cast<size_t>(e.hi)] = 1;
      boundarySum[static_cast<size_t>(e.lo)] += b;
      boundarySum[static_cast<size_t>(e.hi)] += a;
    }
    // Done once per edge and not per face, so a neighbour shared by two faces is added once and
    // valence counts edges.
    sum[static_cast<size_t>(e.lo)] += b;
    sum[static_cast<size_t>(e.hi)] += a;
    valence[static_cast<size_t>(e.lo)]++;
    valence[static_cast<size_t>(e.hi)]++;
    // All halves of the edge record the same new index, read before the push. This is how
    // neighbouring faces come to share the edge point.
    for (size_t k = i; k < j; k++) edgeOf[static_cast<size_t>(halves[k].corner)] = static_cast<int>(out.positions.size());
    out.positions.push_back(point);
    i = j;
  }
  for (int v = 0; v < verts; v++) {
    const Vector& p = in.positions[static_cast<size_t>(v)];
    if (boundary[static_cast<size_t>(v)]) {
      // The weights add up to 1 when the vertex has exactly two boundary edges: 3/4 + 2 * 1/8.
      out.positions[static_cast<size_t>(v)] = p * 0.75f + boundarySum[static_cast<size_t>(v)] * 0.125f;
    } else {
      float m = static_cast<float>(valence[static_cast<size_t>(v)]);
      float alpha = loopAlpha(m);
      // The neighbours share alpha equally, so the weights add up to 1 for every valence. m is at
      // least 1, because patchNet creates vertices only for faces it keeps.
      out.positions[static_cast<size_t>(v)] = p * (1.0f - alpha) + sum[static_cast<size_t>(v)] * (alpha / m);
    }
  }
  // Four triangles of three indices replace each face.
  out.triangles.reserve(static_cast<size_t>(12 * faces));
  for (int f = 0; f < faces; f++) {
    const int* t = &in.triangles[static_cast<size_t>(3 * f)];
    const int e0 = edgeOf[static_cast<size_t>(3 * f)], e1 = edgeOf[static_cast<size_t>(3 * f + 1)],
              e2 = edgeOf[static_cast<size_t>(3 * f + 2)];
    // e0, e1 and e2 lie on the edges t0-t1, t1-t2 and t2-t0. Three corner triangles and the middle
    // one come out, all with the parent's winding, which the normals in limitOnce depend on.
    out.triangles.insert(out.triangles.end(), {t[0], e0, e2, e0, t[1], e1, e2, e1, t[2], e0, e1, e2});
  }
  return out;
}

// The interior limit mask on every vertex of net (the patch's own vertices are all interior) and
// area-weighted normals from its faces.
void limitOnce(FlatNet& net, std::vector<Vector>& normals) {
  FlatNet next = net;
  const int verts = static_cast<int>(net.positions.size());
  std::vector<Vector> sum(static_cast<size_t>(verts), Vector(0, 0, 0));
  std::vector<int> valence(static_cast<size_t>(verts), 0);
  normals.assign(static_cast<size_t>(verts), Vector(0, 0, 0));
  for (size_t c = 0; c < net.triangles.size(); c += 3) {
    const int* t = &net.triangles[c];
    for (int k = 0; k < 3; k++) {
      // Adding just the following vertex of each face counts every neighbour once around an
      // interior vertex, given consistent winding. On the net's rim one neighbour is missed.
      sum[static_cast<size_t>(t[k])] += net.positions[static_cast<size_t>(t[(k + 1) % 3])];
      valence[static_cast<size_t>(t[k])]++;
    }
    // The cross product's length is twice the face's area, so adding it unnormalized gives the
    // area weighting. Positions here are the refined ones, before the limit mask.
    Vector n = (net.positions[static_cast<size_t>(t[1])] - net.positions[static_cast<size_t>(t[0])]) ^
               (net.positions[static_cast<size_t>(t[2])] - net.positions[static_cast<size_t>(t[0])]);
    for (int k = 0; k < 3; k++) normals[static_cast<size_t>(t[k])] += n;
  }
  for (int v = 0; v < verts; v++) {
    // Keeps the division below defined for a vertex without faces.
    float m = static_cast<float>(std::max(valence[static_cast<size_t>(v)], 1));
    float g = loopLimitWeight(loopAlpha(m));
    next.positions[static_cast<size_t>(v)] = net.positions[static_cast<size_t>(v)] * (1.0f - g) + sum[static_cast<size_t>(v)] * (g / m);
    float length = normals[static_cast<size_t>(v)].length();
    // A zero sum stays zero and is not divided.
    if (length > 0.0f) normals[static_cast<size_t>(v)] /= length;
  }
  net.positions.swap(next.positions);
}

// Reads one number from three of the leaf's corners, so the descent's results are used at little
// cost. Displacement is left empty, so the bare surface is measured.
class SummingVisitor : public SubdivVisitor {
public:
  double sum = 0.0;
  void visitLeaf(const VectorPair pos[3], const VectorPair normal[3], const Vector*, int) override {
    sum += pos[0].v[0].x + pos[1].v[1].y + normal[2].v[0].z;
  }
  void displaceVertices(int, const VectorPair*, const VectorPair*, const Vector*, float*) override {}
};

struct Subject {
  SubdivMesh mesh;
  SubdivPatchSetup patch;
  FlatNet net;
};

// A regular interior triangle of a lattice, or a regular interior quad of a grid, refined to depth.
Subject& subject(bool quad, int depth) {
  // Map nodes do not move, so a returned reference stays valid when later subjects are added.
  // Callers fetch their subject before the timed loop, which keeps the setup out of the
  // measurement.
  static std::map<std::pair<bool, int>, Subject> subjects;
  auto [it, added] = subjects.try_emplace({quad, depth});
  Subject& s = it->second;
  if (added) {
    if (quad) {
      buildNet(quadGrid(6, 6), s.mesh);
      // Depth is turned into segments per edge: depth 4 gives 16.
      s.patch = setupPatch(s.mesh, s.mesh.listPatches().at(12), 1 << depth);
    } else {
      buildNet(triangleLattice(6, 6, 1.0f, [](float x, float y) { return 0.1f * x * y; }), s.mesh);
      s.patch = setupPatch(s.mesh, {false, 24}, 1 << depth);
    }
    s.net = patchNet(s.mesh, s.patch);
  }
  return s;
}

// Each level splits a triangle into four, and a quad counts as two triangles: at depth 4 that is
// 256 leaves for a triangle and 512 for a quad.
int64_t patchLeaves(bool quad, int depth) { return (quad ? 2 : 1) * (int64_t{1} << (2 * depth)); }

void descent(benchmark::State& state, bool quad, int depth) {
  Subject& s = subject(quad, depth);
  SummingVisitor visitor;
  for (auto _ : state) s.patch.descend(visitor, nullptr, -1);
  // The sum runs over all iterations and is kept once at the end, so the visits cannot be dropped
  // as unused.
  benchmark::DoNotOptimize(visitor.sum);
  state.SetItemsProcessed(state.iterations() * patchLeaves(quad, depth));
}

void reference(benchmark::State& state, bool quad, int depth) {
  Subject& s = subject(quad, depth);
  std::vector<Vector> normals;
  for (auto _ : state) {
    // Refinement replaces the net, so every iteration starts from a fresh copy, and that copy is
    // timed too.
    FlatNet net = s.net;
    // The whole neighbourhood is refined, not just the patch. A triangle with valence 6 at its
    // corners has 13 faces around it, so depth 4 makes 13 * 256 = 3328 faces, of which 256 are
    // credited.
    for (int level = 0; level < depth; level++) net = refineOnce(net);
    limitOnce(net, normals);
    benchmark::DoNotOptimize(net.positions.data());
    benchmark::DoNotOptimize(normals.data());
  }
  state.SetItemsProcessed(state.iterations() * patchLeaves(quad, depth));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (const bool quad : {false, true})
    for (const int depth : {4, 6}) {
      // Both sides of a comparison get the same suffix, so their names differ only in the part
      // given to the reporter below.
      const std::string suffix = std::string(quad ? "quad" : "triangle") + "/depth:" + std::to_string(depth);
      benchmark::RegisterBenchmark(("leaves/descent/" + suffix).c_str(), descent, quad, depth)->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("leaves/reference/" + suffix).c_str(), reference, quad, depth)
          ->Unit(benchmark::kMicrosecond);
    }
  RatioReporter reporter("/descent/", "/reference/", "descent/reference ratios of patch leaves per second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
