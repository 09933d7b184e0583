#include "geometry/meshnormals.h"

#include "driver/crashmarker.h"
#include "foundation/parallelranges.h"

#include "geometry/staticmeshinfo.h"
#include "sobrane/progresscallback.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <vector>

using KUtils::Vector;

namespace {

constexpr Vector kZero(0.0f, 0.0f, 0.0f);


Vector toVector(const Point3& p) { return Vector(p.x, p.y, p.z); }
Point3 toPoint(const Vector& v) { return Point3(v.x, v.y, v.z); }

// Unit length, unless the vector is 1e-12 long or shorter.
void normalizeLong(Vector& v) {
  float length = v.length();
  if (length > 1e-12f) v /= length;
}

// The set bits of bits: std::popcount is a library call on the baseline x86-64 target, this
// inlines everywhere.
int bitCount(DWORD bits) {
  bits -= (bits >> 1) & 0x55555555u;
  bits = (bits & 0x33333333u) + ((bits >> 2) & 0x33333333u);
  return static_cast<int>((((bits + (bits >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}

// A vertex's run of normal slots: one per smoothing-group bit of its faces in ascending bit
// order, then one per face without smoothing group that uses it.
struct SlotRun {
  DWORD groups;
  int flatCount;
  int first;

  int length() const { return flatCount + bitCount(groups); }
  // The slot of one group bit; no count for the lowest bit, the usual one.
  int groupSlot(DWORD bit) const {
    const DWORD below = groups & (bit - 1);
    return below ? first + bitCount(below) : first;
  }
  // The next flat slot, taken from the last one backwards.
  int takeFlatSlot() { return first + bitCount(groups) + --flatCount; }
};

// Below this many faces a mesh is worked on one thread; above it, the chunks that own a range
// of vertices each read every face.
constexpr int kThreadedFaces = 1 << 16;
constexpr int kMinChunk = 1 << 14;

int ownerChunks(KUtils::ThreadManager* threads, int numFaces, int numVerts) {
  return threads && numFaces >= kThreadedFaces ? chunkCount(numVerts, kMinChunk) : 1;
}

int ownerPieces(KUtils::ThreadManager* threads, int numFaces, int numVerts) {
  return threads && numFaces >= kThreadedFaces ? pieceCount(numVerts, kMinChunk) : 1;
}

// Whether vertex v is in [begin, end).
bool owns(int begin, int end, DWORD v) { return v - static_cast<DWORD>(begin) < static_cast<DWORD>(end - begin); }

// The lowest and highest vertex that each run of faces names, so that a chunk that owns a range
// of vertices reads only the runs that may name one of them: on a mesh whose faces name nearby
// vertices, all but a few. A single chunk reads every face without them.
class NearFaces {
public:
  NearFaces(const Face* faces, int numFaces, int pieces, KUtils::ThreadManager* threads)
      : faces_(faces), numFaces_(numFaces) {
    if (pieces <= 1) return;
    bounds_.resize(static_cast<size_t>((numFaces + kRunFaces - 1) / kRunFaces));
    auto bound = [&](int, int first, int end) {
      for (int run = first; run < end; run++) {
        Bounds b{~DWORD(0), 0};
        for (int f = run * kRunFaces; f < std::min(numFaces_, (run + 1) * kRunFaces); f++)
          for (DWORD v : faces_[f].v) {
            b.low = std::min(b.low, v);
            b.high = std::max(b.high, v);
          }
        bounds_[static_cast<size_t>(run)] = b;
      }
    };
    runNumberedPieces(threads, static_cast<int>(bounds_.size()), std::min(pieces, static_cast<int>(bounds_.size())), bound);
  }

  // Calls visit(f) in face order for each face that may name a vertex of [begin, end).
  template <class Visit>
  void forEach(int begin, int end, const Visit& visit) const {
    if (bounds_.empty()) {
      for (int f = 0; f < numFaces_; f++) visit(f);
      return;
    }
    for (size_t run = 0; run < bounds_.size(); run++) {
      if (bounds_[run].low >= static_cast<DWORD>(end) || bounds_[run].high < static_cast<DWORD>(begin)) continue;
      const int first = static_cast<int>(run) * kRunFaces;
      for (int f = first; f < std::min(numFaces_, first + kRunFaces); f++) visit(f);
    }
  }

private:
  static constexpr int kRunFaces = 4096;
  struct Bounds {
    DWORD low;
    DWORD high;
  };
  const Face* faces_;
  int numFaces_;
  std::vector<Bounds> bounds_;
};

template <class Array>
void normalizeAll(Array& vectors, KUtils::ThreadManager* threads) {
  const int count = static_cast<int>(vectors.size());
  auto normalizeRange = [&](int begin, int end) {
    for (int i = begin; i < end; i++) normalizeLong(vectors[i]);
  };
  runChunks(threads, count, threads ? chunkCount(count, kMinChunk) : 1, normalizeRange);
}

void reportNormalFailure(KUtils::ProgressCallback* log, const char* text) {
  if (log) log->reportException(1, text);
}

}  // namespace

void BumpVectorSlot::clear() {
  std::vector<Vector>().swap(uVectors);
  std::vector<Vector>().swap(vVectors);
  built.store(0, std::memory_order_relaxed);
}

void faceTangents(const Vector p[3], const Vector t[3], Vector& u, Vector& v) {
  float du1 = t[1].x - t[0].x, dv1 = t[1].y - t[0].y;
  float du2 = t[2].x - t[0].x, dv2 = t[2].y - t[0].y;
  Vector e1 = p[1] - p[0], e2 = p[2] - p[0];
  float det = du1 * dv2 - du2 * dv1;
  if (std::fabs(det) >= 1e-12f) {
    u = (e1 * dv2 - e2 * dv1) / det;
    v = (e2 * du1 - e1 * du2) / det;
    return;
  }
  u = std::fabs(du1) > 1e-6f ? e1 / du1 : std::fabs(du2) > 1e-6f ? e2 / du2 : kZero;
  v = std::fabs(dv1) > 1e-6f ? e1 / dv1 : std::fabs(dv2) > 1e-6f ? e2 / dv2 : kZero;
}

void StaticMeshInfo::buildNormals(KUtils::ProgressCallback* log, KUtils::ThreadManager* threads) {
  markCrashSite(log, ".\\src\\staticmeshinfo", 481, "StaticMeshInfo::buildNormals()");
  decltype(normals)().swap(normals);
  decltype(faceNormalIndex)().swap(faceNormalIndex);
  if (!mesh) return;

  // The arrays below are sized here and written first by the chunks that own their parts.
  UnfilledVector<SlotRun> runs(static_cast<size_t>(mesh->numVerts));
  try {
    mesh->checkNormals(TRUE);
  } catch (const std::bad_alloc&) {
    reportNormalFailure(log, "Memory allocation failure.");
    return;
  } catch (const char* text) {
    reportNormalFailure(log, text);
    return;
  } catch (...) {
    reportNormalFailure(log, "Building mesh normals.");
    return;
  }

  const int numFaces = mesh->numFaces;
  const int numVerts = mesh->numVerts;
  const Face* faces = mesh->faces;
  const int chunks = ownerPieces(threads, numFaces, numVerts);
  const NearFaces near(faces, numFaces, chunks, threads);
  // chunkSlots[c]: the first slot of chunk c's vertices; chunkSlots[chunks]: all slots. Each
  // chunk numbers its own vertices' slots from 0 until the sums are known.
  std::vector<int> chunkSlots(static_cast<size_t>(chunks) + 1, 0);
  runNumberedPieces(threads, numVerts, chunks, [&](int chunk, int begin, int end) {
    std::fill(runs.begin() + begin, runs.begin() + end, SlotRun{0, 0, 0});
    near.forEach(begin, end, [&](int f) {
      for (DWORD v : faces[f].v) {
        if (!owns(begin, end, v)) continue;
        if (faces[f].smGroup)
          runs[v].groups |= faces[f].smGroup;
        else
          runs[v].flatCount++;
      }
    });
    int slots = 0;
    for (int v = begin; v < end; v++) {
      runs[v].first = slots;
      slots += runs[v].length();
    }
    chunkSlots[static_cast<size_t>(chunk) + 1] = slots;
  });
  for (int chunk = 0; chunk < chunks; chunk++) chunkSlots[chunk + 1] += chunkSlots[chunk];
  const int count = chunkSlots[chunks];
  // Moves a chunk's slots after those of the chunks before it and sets them to zero.
  auto placeSlots = [&](int chunk, int begin, int end) {
    for (int v = begin; v < end; v++) runs[v].first += chunkSlots[chunk];
    std::fill(normals.begin() + chunkSlots[chunk], normals.begin() + chunkSlots[chunk + 1], kZero);
  };
  auto normalizeSlots = [&](int chunk) {
    for (int i = chunkSlots[chunk]; i < chunkSlots[chunk + 1]; i++) normalizeLong(normals[i]);
  };

  faceNormalIndex.resize(static_cast<size_t>(numFaces) * 3);
  MeshNormalSpec* specified = mesh->GetSpecifiedNormals();
  const DWORD specifiedReady = MESH_NORMAL_NORMALS_BUILT | MESH_NORMAL_NORMALS_COMPUTED;
  if (specified && (specified->GetFlags() & specifiedReady) == specifiedReady) {
    specified->CheckNormals();
    const Point3* given = specified->GetNormalArray();
    normals.resize(static_cast<size_t>(specified->GetNumNormals()));
    for (size_t i = 0; i < normals.size(); i++) normals[i] = toVector(given[i]);
    for (int f = 0; f < numFaces; f++)
      for (int k = 0; k < 3; k++) faceNormalIndex[3 * f + k] = specified->GetNormalIndex(f, k);
    normalizeAll(normals, threads);
  } else if (mesh->rVerts && mesh->normalsBuilt) {
    normals.resize(static_cast<size_t>(count));
    runNumberedPieces(threads, numVerts, chunks, [&](int chunk, int begin, int end) {
      placeSlots(chunk, begin, end);
      for (int v = begin; v < end; v++) {
        const RVertex& rendered = mesh->rVerts[v];
        const SlotRun& run = runs[v];
        if (rendered.NumNormals() == 1) {
          for (int i = 0; i < run.length(); i++) normals[run.first + i] = toVector(rendered.GetNormal(0).getNormal());
          continue;
        }
        for (DWORD groups = run.groups; groups; groups &= groups - 1) {
          DWORD bit = groups & (~groups + 1);
          for (int i = 0; i < rendered.NumNormals(); i++) {
            if (rendered.GetNormal(i).getSmGroup() & bit) {
              normals[run.groupSlot(bit)] = toVector(rendered.GetNormal(i).getNormal());
              break;
            }
          }
        }
      }
      near.forEach(begin, end, [&](int f) {
        for (int k = 0; k < 3; k++) {
          if (!owns(begin, end, faces[f].v[k])) continue;
          SlotRun& run = runs[faces[f].v[k]];
          int slot;
          if (DWORD group = faces[f].smGroup) {
            DWORD shared = group & run.groups;
            slot = run.groupSlot(shared & (~shared + 1));
          } else {
            slot = run.takeFlatSlot();
            normals[slot] = toVector(mesh->getFaceNormal(f));
          }
          faceNormalIndex[3 * f + k] = slot;
        }
      });
      normalizeSlots(chunk);
    });
  } else {
    normals.resize(static_cast<size_t>(count));
    // Each chunk adds to the slots of its own vertices in face order, so every sum is the same
    // whatever the chunking.
    runNumberedPieces(threads, numVerts, chunks, [&](int chunk, int begin, int end) {
      placeSlots(chunk, begin, end);
      near.forEach(begin, end, [&](int f) {
        const DWORD* v = faces[f].v;
        if (!owns(begin, end, v[0]) && !owns(begin, end, v[1]) && !owns(begin, end, v[2])) return;
        Vector p0 = toVector(mesh->verts[v[0]]), p1 = toVector(mesh->verts[v[1]]), p2 = toVector(mesh->verts[v[2]]);
        Vector areaNormal = (p1 - p0) ^ (p2 - p1);
        for (int k = 0; k < 3; k++) {
          if (!owns(begin, end, v[k])) continue;
          SlotRun& run = runs[v[k]];
          int slot;
          if (DWORD group = faces[f].smGroup) {
            DWORD shared = group & run.groups;
            for (DWORD bits = shared; bits; bits &= bits - 1) normals[run.groupSlot(bits & (~bits + 1))] += areaNormal;
            slot = run.groupSlot(DWORD{1} << (31 - std::countl_zero(shared)));
          } else {
            slot = run.takeFlatSlot();
            normals[slot] += areaNormal;
          }
          faceNormalIndex[3 * f + k] = slot;
        }
      });
      normalizeSlots(chunk);
    });
  }
}

Vector StaticMeshInfo::getNormal(int face, const Vector& bary) const {
  const int* index = &faceNormalIndex[3 * static_cast<size_t>(face)];
  return normals[index[0]] * bary.x + normals[index[1]] * bary.y + normals[index[2]] * bary.z;
}

Vector StaticMeshInfo::getVertexNormal(int face, int corner) const {
  return normals[faceNormalIndex[3 * static_cast<size_t>(face) + corner]];
}

Point3 StaticMeshInfo::GetFaceVertNormal(int face, int corner) const { return toPoint(getVertexNormal(face, corner)); }

Vector StaticMeshInfo::getGNormal(int face) const {
  const DWORD* v = mesh->faces[face].v;
  Vector p0 = toVector(mesh->verts[v[0]]);
  return (toVector(mesh->verts[v[1]]) - p0) ^ (toVector(mesh->verts[v[2]]) - p0);
}

Point3 StaticMeshInfo::GetFaceNormal(int face) const { return toPoint(getGNormal(face)); }

void StaticMeshInfo::buildConnectivityInfo(KUtils::ThreadManager* threads) {
  if (connectivityBuilt.load(std::memory_order_acquire)) return;
  CriticalSectionLock locked(lock);
  if (connectivityBuilt.load(std::memory_order_relaxed)) return;

  // Edges by their smaller vertex, each vertex's list newest first; an edge holds up to two
  // (face, edge) pairs. Faces are visited from the last one, so on an edge of three or more
  // faces the higher-numbered ones pair first. A vertex's list depends on its own edges alone,
  // so each chunk keeps the lists of its own vertices.
  struct EdgeRecord {
    DWORD larger;
    int next;
    int pairs;
    int face[2];
    int edge[2];
  };
  const int numFaces = mesh->numFaces;
  const int numVerts = mesh->numVerts;
  const Face* faces = mesh->faces;
  std::vector<int> newest(static_cast<size_t>(numVerts), -1);
  faceNeighbour = std::vector<int>(static_cast<size_t>(numFaces) * 3, -1);
  faceNeighbourEdge = std::vector<int>(static_cast<size_t>(numFaces) * 3, -1);
  vertexNormals = std::vector<Vector>(static_cast<size_t>(numVerts), kZero);
  const int chunks = ownerChunks(threads, numFaces, numVerts);
  auto connect = [&](int begin, int end) {
    std::vector<EdgeRecord> edges;
    edges.reserve(static_cast<size_t>(numFaces) * 3 / static_cast<size_t>(chunks) + 16);
    for (int f = numFaces - 1; f >= 0; f--) {
      const DWORD* v = faces[f].v;
      for (int e = 0; e < 3; e++) {
        DWORD smaller = std::min(v[e], v[(e + 1) % 3]);
        if (!owns(begin, end, smaller)) continue;
        DWORD larger = std::max(v[e], v[(e + 1) % 3]);
        int r = newest[smaller];
        while (r >= 0 && !(edges[r].larger == larger && edges[r].pairs < 2)) r = edges[r].next;
        if (r >= 0) {
          edges[r].face[1] = f;
          edges[r].edge[1] = e;
          edges[r].pairs = 2;
        } else {
          edges.push_back(EdgeRecord{larger, newest[smaller], 1, {f, -1}, {e, -1}});
          newest[smaller] = static_cast<int>(edges.size()) - 1;
        }
      }
    }
    for (const EdgeRecord& edge : edges) {
      if (edge.pairs < 2) continue;
      int first = 3 * edge.face[0] + edge.edge[0];
      int second = 3 * edge.face[1] + edge.edge[1];
      faceNeighbour[first] = edge.face[1];
      faceNeighbour[second] = edge.face[0];
      faceNeighbourEdge[first] = edge.edge[1];
      faceNeighbourEdge[second] = edge.edge[0];
    }
    for (int f = 0; f < numFaces; f++) {
      const DWORD* v = faces[f].v;
      if (!owns(begin, end, v[0]) && !owns(begin, end, v[1]) && !owns(begin, end, v[2])) continue;
      Vector areaNormal = getGNormal(f);
      for (int k = 0; k < 3; k++)
        if (owns(begin, end, v[k])) vertexNormals[v[k]] += areaNormal;
    }
  };
  runChunks(threads, numVerts, chunks, connect);
  normalizeAll(vertexNormals, threads);
  connectivityBuilt.store(1, std::memory_order_release);
}

Vector StaticMeshInfo::getDisplacementNormal(int face, int corner, int smooth) {
  if (smooth) {
    buildConnectivityInfo();
    if (!vertexNormals.empty()) return vertexNormals[mesh->faces[face].v[corner]];
  }
  return getVertexNormal(face, corner);
}

Vector StaticMeshInfo::getDisplacementNormal(int face, const Vector& bary, int smooth) {
  return getDisplacementNormal(face, 0, smooth) * bary.x + getDisplacementNormal(face, 1, smooth) * bary.y +
         getDisplacementNormal(face, 2, smooth) * bary.z;
}

int StaticMeshInfo::buildBumpVectors(int channel) {
  BumpVectorSlot& slot = bumpSlots[channel];
  if (slot.built.load(std::memory_order_acquire)) return slot.uVectors.empty() ? 0 : 1;
  CriticalSectionLock locked(lock);
  if (slot.built.load(std::memory_order_relaxed)) return slot.uVectors.empty() ? 0 : 1;

  const UVVert* mapVerts = mesh->mapVerts(channel);
  const TVFace* mapFaces = mesh->mapFaces(channel);
  if (mapVerts && mapFaces) {
    size_t n = static_cast<size_t>(mesh->getNumMapVerts(channel));
    slot.uVectors = std::vector<Vector>(n, kZero);
    slot.vVectors = std::vector<Vector>(n, kZero);
    std::vector<int> uses(n, 0);
    for (int f = 0; f < mesh->numFaces; f++) {
      Vector p[3], t[3];
      for (int k = 0; k < 3; k++) {
        p[k] = toVector(mesh->verts[mesh->faces[f].v[k]]);
        t[k] = toVector(mapVerts[mapFaces[f].t[k]]);
      }
      Vector u, v;
      faceTangents(p, t, u, v);
      for (DWORD m : mapFaces[f].t) {
        slot.uVectors[m] += u;
        slot.vVectors[m] += v;
        uses[m]++;
      }
    }
    for (size_t m = 0; m < n; m++) {
      if (!uses[m]) continue;
      slot.uVectors[m] /= static_cast<float>(uses[m]);
      slot.vVectors[m] /= static_cast<float>(uses[m]);
    }
  }
  slot.built.store(1, std::memory_order_release);
  return slot.uVectors.empty() ? 0 : 1;
}

void StaticMeshInfo::getSmoothUVWBases(int channel, int face, const Vector& bary, Vector bases[3]) {
  bases[0] = bases[1] = bases[2] = kZero;
  if (!buildBumpVectors(channel)) return;
  const BumpVectorSlot& slot = bumpSlots[channel];
  const DWORD* m = mesh->mapFaces(channel)[face].t;
  for (int k = 0; k < 3; k++) {
    bases[0] += slot.uVectors[m[k]] * bary[k];
    bases[1] += slot.vVectors[m[k]] * bary[k];
  }
}

void StaticMeshInfo::getSmoothUVWBases(int channel, int face, int corner, Vector bases[3]) {
  bases[0] = bases[1] = bases[2] = kZero;
  if (!buildBumpVectors(channel)) return;
  const BumpVectorSlot& slot = bumpSlots[channel];
  DWORD m = mesh->mapFaces(channel)[face].t[corner];
  bases[0] = slot.uVectors[m];
  bases[1] = slot.vVectors[m];
}
