#include "host/mesh.h"

#include "host/chunkfields.h"

#include "host/hosthooks.h"
#include "host/hostthreads.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>
#include <xmmintrin.h>

namespace {

std::atomic<hosthooks::NormalBuild> normalBuild{hosthooks::NormalBuild::build};

// Below this a thread costs more than it saves.
constexpr size_t minFacesPerThread = 32768;
// The pieces that the normal build hands out to the threads one by one.
constexpr size_t facesPerPiece = 32768;
constexpr size_t verticesPerPiece = 32768;
// Faces per run whose vertex bounds the smoothing keeps: a range of vertices skips the runs
// outside it, which on a mesh whose faces name nearby vertices is all but a few.
constexpr size_t facesPerSpan = 4096;

template <class T>
void resize(LargeVector<T> &v, int n, BOOL keep) {
  if (!keep) v.clear();
  v.resize(static_cast<size_t>(std::max(n, 0)));
}

// The same for arrays that grow unset: the new elements are made in ranges at once, so that the
// threads that fill a large mesh next find its pages already in.
template <class T>
void resize(UnfilledLargeVector<T> &v, int n, BOOL keep) {
  if (!keep) v.clear();
  const size_t kept = v.size(), size = static_cast<size_t>(std::max(n, 0));
  v.resize(size);
  if (size <= kept) return;
  hostthreads::runRanges(hostthreads::rangeCount(size - kept, minFacesPerThread), size - kept,
                         [&](size_t, size_t first, size_t last) { std::fill(v.data() + kept + first, v.data() + kept + last, T()); });
}

// Normalises four points as Point3::Normalize does: packed square roots and divisions round
// exactly as single ones, at a quarter of the cost, which bounds the normal build's passes.
void normalizeFour(Point3 *const (&points)[4]) {
  alignas(16) float x[4], y[4], z[4];
  for (size_t k = 0; k < 4; ++k) {
    x[k] = points[k]->x;
    y[k] = points[k]->y;
    z[k] = points[k]->z;
  }
  const __m128 px = _mm_load_ps(x), py = _mm_load_ps(y), pz = _mm_load_ps(z);
  const __m128 length =
      _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(px, px), _mm_mul_ps(py, py)), _mm_mul_ps(pz, pz)));
  const __m128 positive = _mm_cmpgt_ps(length, _mm_setzero_ps());
  auto scaled = [&](__m128 p) {
    return _mm_or_ps(_mm_and_ps(positive, _mm_div_ps(p, length)), _mm_andnot_ps(positive, p));
  };
  _mm_store_ps(x, scaled(px));
  _mm_store_ps(y, scaled(py));
  _mm_store_ps(z, scaled(pz));
  for (size_t k = 0; k < 4; ++k)
    *points[k] = Point3(x[k], y[k], z[k]);
}

// Normalises the points handed to it, four at a time, the last few on finish.
class Normaliser {
public:
  void add(Point3 &point) {
    pending_[count_++] = &point;
    if (count_ == 4) {
      normalizeFour(pending_);
      count_ = 0;
    }
  }
  void finish() {
    for (size_t k = 0; k < count_; ++k)
      *pending_[k] = pending_[k]->Normalize();
    count_ = 0;
  }

private:
  Point3 *pending_[4] = {};
  size_t count_ = 0;
};

} // namespace

void Face::setMatID(MtlID id) { flags = (flags & 0xFFFF) | (static_cast<DWORD>(id) << FACE_MATID_SHIFT); }

void Face::setEdgeVisFlags(int va, int vb, int vc) {
  flags = (flags & ~EDGE_ALL) | (va ? EDGE_A : 0) | (vb ? EDGE_B : 0) | (vc ? EDGE_C : 0);
}

void Face::SetHide(bool hidden) { flags = hidden ? flags | FACE_HIDDEN : flags & ~FACE_HIDDEN; }

void TVFace::setTVerts(int a, int b, int c) {
  t[0] = static_cast<DWORD>(a);
  t[1] = static_cast<DWORD>(b);
  t[2] = static_cast<DWORD>(c);
}

void MeshNormalSpec::SetFlag(DWORD flag, bool value) { flags_ = value ? flags_ | flag : flags_ & ~flag; }

void MeshNormalSpec::SetNumNormals(int n) { normals_.resize(static_cast<size_t>(std::max(n, 0))); }

void MeshNormalSpec::SetNumFaces(int n) { indices_.resize(static_cast<size_t>(std::max(n, 0)) * 3, 0); }

void MeshNormalSpec::CheckNormals() {
  for (Point3 &n : normals_) n = n.Normalize();
  flags_ |= MESH_NORMAL_NORMALS_BUILT | MESH_NORMAL_NORMALS_COMPUTED;
}

Mesh::Mesh() : maps_(2) {}

Mesh::Mesh(const Mesh &m)
    : faceSel(m.faceSel), vertData_(m.vertData_), faceData_(m.faceData_), maps_(m.maps_),
      specified_(m.specified_ ? std::make_unique<MeshNormalSpec>(*m.specified_) : nullptr) {
  sync();
}

Mesh &Mesh::operator=(const Mesh &m) {
  if (this != &m) {
    vertData_ = m.vertData_;
    faceData_ = m.faceData_;
    faceSel = m.faceSel;
    maps_ = m.maps_;
    specified_ = m.specified_ ? std::make_unique<MeshNormalSpec>(*m.specified_) : nullptr;
    InvalidateGeomCache();
  }
  return *this;
}

Mesh::~Mesh() = default;

void Mesh::sync() {
  numVerts = static_cast<int>(vertData_.size());
  numFaces = static_cast<int>(faceData_.size());
  verts = orNull(vertData_);
  faces = orNull(faceData_);
  numTVerts = static_cast<int>(maps_[1].verts.size());
  tVerts = orNull(maps_[1].verts);
  tvFace = orNull(maps_[1].faces);
  rVerts = normalsBuilt ? orNull(renderVerts_) : nullptr;
}

BOOL Mesh::setNumVerts(int n, BOOL keep) {
  resize(vertData_, n, keep);
  InvalidateGeomCache();
  return TRUE;
}

BOOL Mesh::setNumFaces(int n, BOOL keep) {
  resize(faceData_, n, keep);
  facesResized(keep);
  return TRUE;
}

void Mesh::setVerts(UnfilledLargeVector<Point3> &&verts) {
  vertData_ = std::move(verts);
  InvalidateGeomCache();
}

void Mesh::setFaces(UnfilledLargeVector<Face> &&faces) {
  faceData_ = std::move(faces);
  facesResized(FALSE);
}

void Mesh::facesResized(BOOL keep) {
  faceSel.SetSize(static_cast<int>(faceData_.size()), keep);
  // Texture faces (channel 1) follow the faces only when there are any.
  for (Map &map : maps_)
    if (map.support && (&map != &maps_[1] || !map.faces.empty())) map.faces.resize(faceData_.size());
  InvalidateGeomCache();
}

BOOL Mesh::setNumTVerts(int n, BOOL keep) {
  resize(maps_[1].verts, n, keep);
  maps_[1].support = !maps_[1].verts.empty() || !maps_[1].faces.empty();
  sync();
  return TRUE;
}

BOOL Mesh::setNumTVFaces(int n, BOOL keep) {
  resize(maps_[1].faces, n, keep);
  maps_[1].support = !maps_[1].verts.empty() || !maps_[1].faces.empty();
  sync();
  return TRUE;
}

void Mesh::setNumMaps(int n, BOOL keep) {
  n = std::clamp(n, 2, MAX_MESHMAPS);
  if (!keep)
    for (size_t c = 2; c < maps_.size(); ++c) maps_[c] = Map();
  maps_.resize(static_cast<size_t>(n));
  sync();
}

void Mesh::setMapSupport(int channel, BOOL support) {
  if (channel < 0 || channel >= MAX_MESHMAPS) return;
  if (channel >= getNumMaps()) setNumMaps(channel + 1, TRUE);
  Map &map = maps_[channel];
  if (support) {
    map.support = true;
    map.faces.resize(faceData_.size());
  } else {
    map = Map();
  }
  sync();
}

int Mesh::getNumMapVerts(int channel) const {
  return mapSupport(channel) ? static_cast<int>(maps_[channel].verts.size()) : 0;
}

void Mesh::setNumMapVerts(int channel, int n, BOOL keep) {
  if (channel < 0 || channel >= MAX_MESHMAPS) return;
  if (!mapSupport(channel)) setMapSupport(channel, TRUE);
  resize(maps_[channel].verts, n, keep);
  sync();
}

void Mesh::buildNormals() {
  const size_t faceCount = faceData_.size(), vertexCount = vertData_.size();
  // The face normals hold the faces' area-weighted normals until the vertices are smoothed.
  faceNormals_.resize(faceCount);
  const size_t spanCount = (faceCount + facesPerSpan - 1) / facesPerSpan;
  std::vector<VertexSpan> spans(spanCount);
  const size_t spanPieces = hostthreads::pieceCount(spanCount, facesPerPiece / facesPerSpan);
  hostthreads::runRanges(spanPieces, spanCount, [&](size_t, size_t firstSpan, size_t lastSpan) {
    for (size_t s = firstSpan; s < lastSpan; ++s) {
      VertexSpan span;
      for (size_t f = s * facesPerSpan; f < std::min(faceCount, (s + 1) * facesPerSpan); ++f) {
        const Face &face = faceData_[f];
        const Point3 &p0 = vertData_[face.v[0]], &p1 = vertData_[face.v[1]], &p2 = vertData_[face.v[2]];
        faceNormals_[f] = CrossProd(p1 - p0, p2 - p0);
        if (face.smGroup != 0)
          for (DWORD v : face.v) {
            span.low = std::min(span.low, v);
            span.high = std::max(span.high, v);
          }
      }
      spans[s] = span;
    }
  });

  // Each thread takes a range of vertices and reads every face for the ones around them, so that
  // each vertex sees its faces in face and corner order whatever the split.
  renderVerts_.clear();
  renderVerts_.resize(vertexCount);
  const size_t vertexRanges = hostthreads::pieceCount(vertexCount, verticesPerPiece);
  std::vector<LargeVector<RNormal>> extras(vertexRanges);
  hostthreads::runRanges(vertexRanges, vertexCount, [&](size_t range, size_t first, size_t last) {
    smoothVertices(first, last, spans, extras[range]);
  });
  const size_t facePieces = hostthreads::pieceCount(faceCount, facesPerPiece);
  hostthreads::runRanges(facePieces, faceCount, [&](size_t, size_t first, size_t last) {
    Normaliser normaliser;
    for (size_t f = first; f < last; ++f)
      normaliser.add(faceNormals_[f]);
    normaliser.finish();
  });

  // Each range's extra normals follow those of the ranges before it.
  std::vector<size_t> extraStart(vertexRanges + 1, 0);
  for (size_t range = 0; range < vertexRanges; ++range)
    extraStart[range + 1] = extraStart[range] + extras[range].size();
  extraNormals_.clear();
  extraNormals_.resize(extraStart[vertexRanges]);
  // Most meshes have no vertex with several normals.
  if (extraStart[vertexRanges] != 0)
    hostthreads::runRanges(vertexRanges, vertexCount, [&](size_t range, size_t first, size_t last) {
      if (extras[range].empty())
        return;
      std::copy(extras[range].begin(), extras[range].end(), extraNormals_.begin() + extraStart[range]);
      RNormal *extra = extraNormals_.data() + extraStart[range];
      for (size_t v = first; v < last; ++v)
        if (RVertex &rv = renderVerts_[v]; rv.NumNormals() > 1) {
          rv.ern = extra;
          extra += rv.NumNormals() - 1;
        }
    });
  normalsBuilt = 1;
  sync();
}

void Mesh::smoothVertices(size_t firstVertex, size_t lastVertex, const std::vector<VertexSpan> &spans,
                          LargeVector<RNormal> &extras) {
  // Calls visit(f) for each smoothed face that may name a vertex of the range, in face order.
  auto forNearFaces = [&](const auto &visit) {
    for (size_t s = 0; s < spans.size(); ++s)
      if (spans[s].low < lastVertex && spans[s].high >= firstVertex)
        for (size_t f = s * facesPerSpan; f < std::min(faceData_.size(), (s + 1) * facesPerSpan); ++f)
          if (faceData_[f].smGroup != 0)
            visit(f);
  };
  auto inRange = [&](DWORD v) { return v >= firstVertex && v < lastVertex; };
  // Most vertices' faces each share a smoothing bit with the group of the faces before them: that
  // one group is summed here in a single pass, in the order and the operand order of the merges
  // below. rFlags meanwhile counts 0 without faces, 1 for one group, split once that fails.
  constexpr DWORD split = NORCT_MASK + 1;
  // Zero bytes are RVertex(): one memset beats filling field by field.
  static_assert(std::is_trivially_copyable_v<RVertex>);
  std::memset(static_cast<void *>(renderVerts_.data() + firstVertex), 0, (lastVertex - firstVertex) * sizeof(RVertex));
  size_t splitCount = 0;
  forNearFaces([&](size_t f) {
    const Face &face = faceData_[f];
    for (DWORD v : face.v) {
      if (!inRange(v))
        continue;
      RVertex &rv = renderVerts_[v];
      if (rv.rFlags == 0) {
        rv.rFlags = 1;
        rv.rn.smGroup = face.smGroup;
        rv.rn.normal = faceNormals_[f];
      } else if (rv.rFlags == 1 && (rv.rn.smGroup & face.smGroup)) {
        Point3 merged = faceNormals_[f];
        merged += rv.rn.normal;
        rv.rn.normal = merged;
        rv.rn.smGroup |= face.smGroup;
      } else if (rv.rFlags == 1) {
        rv.rFlags = split;
        ++splitCount;
      }
    }
  });

  // The smoothed faces around each split vertex in face and corner order, as flat offsets and
  // indices: one vector per vertex costs more than the normals on big meshes.
  const size_t vertexCount = lastVertex - firstVertex;
  LargeVector<uint32_t> first;
  UnfilledLargeVector<uint32_t> around;
  if (splitCount) {
    auto isSplit = [&](DWORD v) { return inRange(v) && renderVerts_[v].rFlags == split; };
    std::vector<uint32_t> splitFaces;
    forNearFaces([&](size_t f) {
      const DWORD *v = faceData_[f].v;
      if (isSplit(v[0]) || isSplit(v[1]) || isSplit(v[2]))
        splitFaces.push_back(static_cast<uint32_t>(f));
    });
    first.assign(vertexCount + 1, 0);
    for (uint32_t f : splitFaces)
      for (DWORD v : faceData_[f].v)
        if (isSplit(v))
          ++first[v - firstVertex + 1];
    for (size_t v = 0; v < vertexCount; ++v)
      first[v + 1] += first[v];
    around.resize(first[vertexCount]);
    LargeVector<uint32_t> next(first.begin(), first.end() - 1);
    for (uint32_t f : splitFaces)
      for (DWORD v : faceData_[f].v)
        if (isSplit(v))
          around[next[v - firstVertex]++] = f;
  }

  // Per split vertex, the groups of faces joined by shared smoothing bits; a face whose bits touch
  // several groups merges them. Group order and summation order make the normals, so both stay
  // those of merging the faces one by one.
  std::vector<RNormal> groups;
  Normaliser normaliser;
  for (size_t v = 0; v < vertexCount; ++v) {
    RVertex &rv = renderVerts_[firstVertex + v];
    if (rv.rFlags == 1)
      normaliser.add(rv.rn.normal);
    if (rv.rFlags != split)
      continue;
    rv = RVertex();
    groups.clear();
    for (uint32_t k = first[v]; k < first[v + 1]; ++k) {
      const uint32_t f = around[k];
      RNormal merged;
      merged.smGroup = faceData_[f].smGroup;
      merged.normal = faceNormals_[f];
      size_t kept = 0;
      for (const RNormal &group : groups) {
        if (group.smGroup & merged.smGroup) {
          merged.smGroup |= group.smGroup;
          merged.normal += group.normal;
        } else {
          groups[kept++] = group;
        }
      }
      groups.resize(kept);
      groups.push_back(merged);
    }
    for (RNormal &n : groups)
      n.normal = n.normal.Normalize();
    rv.rFlags = static_cast<DWORD>(groups.size()) & NORCT_MASK;
    rv.rn = groups[0];
    extras.insert(extras.end(), groups.begin() + 1, groups.end());
  }
  normaliser.finish();
}

void Mesh::checkNormals(BOOL) {
  switch (normalBuild.load()) {
  case hosthooks::NormalBuild::build:
    if (!normalsBuilt) buildNormals();
    return;
  case hosthooks::NormalBuild::leaveUnbuilt:
    return;
  case hosthooks::NormalBuild::throwBadAlloc:
    throw std::bad_alloc();
  case hosthooks::NormalBuild::throwText:
    throw "Normal build failed.";
  case hosthooks::NormalBuild::throwOther:
    throw 1;
  }
}

void hosthooks::setNormalBuild(NormalBuild behaviour) { normalBuild.store(behaviour); }

void Mesh::InvalidateGeomCache() {
  normalsBuilt = 0;
  renderVerts_.clear();
  extraNormals_.clear();
  faceNormals_.clear();
  sync();
}

void Mesh::SpecifyNormals() {
  if (!specified_) specified_ = std::make_unique<MeshNormalSpec>();
}

Box3 Mesh::getBoundingBox() const {
  Box3 box;
  for (const Point3 &p : vertData_) box += p;
  return box;
}

IOResult Mesh::Save(ISave *isave) {
  ChunkWriter io(isave);
  uint32_t count = static_cast<uint32_t>(vertData_.size());
  io.field(count);
  for (Point3 &p : vertData_)
    io.field(p);
  count = static_cast<uint32_t>(faceData_.size());
  io.field(count);
  for (Face &f : faceData_) {
    for (DWORD &v : f.v)
      io.field(v);
    io.field(f.smGroup);
    io.field(f.flags);
  }
  count = static_cast<uint32_t>(maps_.size());
  io.field(count);
  for (Map &map : maps_) {
    io.field(map.support);
    if (!map.support)
      continue;
    count = static_cast<uint32_t>(map.verts.size());
    io.field(count);
    for (UVVert &p : map.verts)
      io.field(p);
    for (TVFace &f : map.faces)
      for (DWORD &t : f.t)
        io.field(t);
  }
  bool specified = specified_ != nullptr;
  io.field(specified);
  if (specified) {
    uint32_t flags = specified_->flags_;
    io.field(flags);
    count = static_cast<uint32_t>(specified_->normals_.size());
    io.field(count);
    for (Point3 &n : specified_->normals_)
      io.field(n);
    count = static_cast<uint32_t>(specified_->indices_.size() / 3);
    io.field(count);
    for (int &index : specified_->indices_)
      io.field(index);
  }
  return io.ok() ? IO_OK : IO_ERROR;
}

IOResult Mesh::Load(ILoad *iload) {
  if (load(iload))
    return IO_OK;
  *this = Mesh();
  return IO_ERROR;
}

bool Mesh::load(ILoad *iload) {
  ChunkReader io(iload);
  uint32_t numVerts = 0;
  io.field(numVerts);
  if (!io.fits(numVerts, 12))
    return false;
  setNumVerts(static_cast<int>(numVerts));
  for (Point3 &p : vertData_)
    io.field(p);
  uint32_t numFaces = 0;
  io.field(numFaces);
  if (!io.fits(numFaces, 20))
    return false;
  setNumFaces(static_cast<int>(numFaces));
  for (Face &f : faceData_) {
    for (DWORD &v : f.v)
      io.field(v);
    io.field(f.smGroup);
    io.field(f.flags);
    for (DWORD v : f.v)
      if (v >= numVerts)
        return false;
  }
  uint32_t numMaps = 0;
  io.field(numMaps);
  if (!io.ok() || numMaps < 2 || numMaps > MAX_MESHMAPS)
    return false;
  setNumMaps(static_cast<int>(numMaps));
  for (int channel = 0; channel < static_cast<int>(numMaps); ++channel) {
    bool support = false;
    io.field(support);
    if (!io.ok())
      return false;
    setMapSupport(channel, support ? TRUE : FALSE);
    if (!support)
      continue;
    uint32_t mapVertCount = 0;
    io.field(mapVertCount);
    if (!io.fits(mapVertCount, 12))
      return false;
    setNumMapVerts(channel, static_cast<int>(mapVertCount));
    Map &map = maps_[static_cast<size_t>(channel)];
    for (UVVert &p : map.verts)
      io.field(p);
    if (!io.fits(numFaces, 12))
      return false;
    for (TVFace &f : map.faces)
      for (DWORD &t : f.t) {
        io.field(t);
        if (t >= mapVertCount)
          return false;
      }
  }
  bool specified = false;
  io.field(specified);
  if (specified) {
    SpecifyNormals();
    uint32_t flags = 0, numNormals = 0, normalFaces = 0;
    io.field(flags);
    io.field(numNormals);
    if (!io.fits(numNormals, 12))
      return false;
    specified_->flags_ = flags;
    specified_->SetNumNormals(static_cast<int>(numNormals));
    for (Point3 &n : specified_->normals_)
      io.field(n);
    io.field(normalFaces);
    if (normalFaces != numFaces || !io.fits(normalFaces, 12))
      return false;
    specified_->SetNumFaces(static_cast<int>(normalFaces));
    for (int &index : specified_->indices_) {
      io.field(index);
      if (index < 0 || static_cast<uint32_t>(index) >= numNormals)
        return false;
    }
  }
  sync();
  InvalidateGeomCache();
  return io.ok();
}
