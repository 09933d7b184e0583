// The host's triangle mesh: vertices, faces with smoothing groups and flag words, map channels,
// render normals per smoothing group and optional specified normals. Renderers read the public
// arrays directly; the set... calls keep them and their counts in step.
#pragma once

#include "host/isave.h"

#include "host/bitarray.h"
#include "host/box3.h"
#include "host/largearray.h"
#include "host/point.h"

#include <windows.h>

#include <memory>
#include <vector>

typedef WORD MtlID;
typedef Point3 UVVert;

// Face flag word: bits 0-2 the visibility of edges 0-1, 1-2 and 2-0, bit 3 a hidden face, the
// high 16 bits the material id.
constexpr DWORD EDGE_A = 1;
constexpr DWORD EDGE_B = 2;
constexpr DWORD EDGE_C = 4;
constexpr DWORD EDGE_ALL = EDGE_A | EDGE_B | EDGE_C;
constexpr DWORD FACE_HIDDEN = 8;
constexpr int FACE_MATID_SHIFT = 16;

// The number of map channels a mesh can carry (0 to 99).
constexpr int MAX_MESHMAPS = 100;

class Face {
public:
  DWORD v[3] = {0, 0, 0};
  DWORD smGroup = 0;
  // New faces show all three edges.
  DWORD flags = EDGE_ALL;

  // Inline: mesh builders call it once per face.
  void setVerts(int a, int b, int c) {
    v[0] = static_cast<DWORD>(a);
    v[1] = static_cast<DWORD>(b);
    v[2] = static_cast<DWORD>(c);
  }
  void setSmGroup(DWORD group) { smGroup = group; }
  DWORD getSmGroup() const { return smGroup; }
  void setMatID(MtlID id);
  MtlID getMatID() const { return static_cast<MtlID>(flags >> FACE_MATID_SHIFT); }
  // Each argument non-zero shows that edge.
  void setEdgeVisFlags(int va, int vb, int vc);
  // Non-zero when edge (0-2) is visible.
  int getEdgeVis(int edge) const { return (flags >> edge) & 1; }
  void SetHide(bool hidden);
  bool Hidden() const { return (flags & FACE_HIDDEN) != 0; }
};

// Map face: indices into a channel's map vertices, corner by corner.
class TVFace {
public:
  DWORD t[3] = {0, 0, 0};

  void setTVerts(int a, int b, int c);
};

// One render normal of a vertex and the smoothing groups it serves.
class RNormal {
public:
  const Point3 &getNormal() const { return normal; }
  DWORD getSmGroup() const { return smGroup; }

  Point3 normal;
  DWORD smGroup = 0;
};

// The low bits of RVertex::rFlags count its render normals.
constexpr DWORD NORCT_MASK = 0xFF;

// The render normals of one vertex: rn is the first, ern[0 .. count-2] the others. A vertex used
// only by faces without smoothing group has none (flat faces take the face normal).
class RVertex {
public:
  int NumNormals() const { return static_cast<int>(rFlags & NORCT_MASK); }
  // Normal i of the vertex, 0 <= i < NumNormals().
  const RNormal &GetNormal(int i) const { return i == 0 ? rn : ern[i - 1]; }

  DWORD rFlags = 0;
  RNormal rn;
  RNormal *ern = nullptr;
};

// Specified-normal flag bits: the normals have been built and computed.
constexpr DWORD MESH_NORMAL_NORMALS_BUILT = 1;
constexpr DWORD MESH_NORMAL_NORMALS_COMPUTED = 2;

// Normals given explicitly for every face corner through an index into a normal list.
class MeshNormalSpec {
public:
  DWORD GetFlags() const { return flags_; }
  void SetFlag(DWORD flag, bool value = true);
  int GetNumNormals() const { return static_cast<int>(normals_.size()); }
  // New normals are zero.
  void SetNumNormals(int n);
  Point3 &Normal(int i) { return normals_[static_cast<size_t>(i)]; }
  const Point3 *GetNormalArray() const { return normals_.data(); }
  int GetNumFaces() const { return static_cast<int>(indices_.size() / 3); }
  // New corners point at normal 0.
  void SetNumFaces(int n);
  // The normal index of a face corner (face and corner unchecked).
  int GetNormalIndex(int face, int corner) const { return indices_[static_cast<size_t>(face) * 3 + corner]; }
  void SetNormalIndex(int face, int corner, int normal) { indices_[static_cast<size_t>(face) * 3 + corner] = normal; }
  // Makes every normal unit length (zero normals stay zero) and marks them built and computed.
  void CheckNormals();

private:
  friend class Mesh;
  DWORD flags_ = 0;
  LargeVector<Point3> normals_;
  LargeVector<int> indices_;
};

class Mesh {
public:
  Mesh();
  // Copies geometry, map channels and specified normals; render normals are rebuilt on demand.
  Mesh(const Mesh &m);
  Mesh &operator=(const Mesh &m);
  ~Mesh();

  // The counts and arrays; null when the count is 0. tVerts and tvFace are map channel 1.
  int numVerts = 0;
  int numFaces = 0;
  int numTVerts = 0;
  Point3 *verts = nullptr;
  Face *faces = nullptr;
  UVVert *tVerts = nullptr;
  TVFace *tvFace = nullptr;
  // One per vertex after buildNormals; null before.
  RVertex *rVerts = nullptr;
  // Non-zero while rVerts and the face normals match the geometry.
  int normalsBuilt = 0;
  // The face selection, one bit per face; resized with the faces.
  BitArray faceSel;

  int getNumVerts() const { return numVerts; }
  int getNumFaces() const { return numFaces; }
  int getNumTVerts() const { return numTVerts; }
  // The texture faces: one per face, or none.
  int getNumTVFaces() const { return static_cast<int>(maps_[1].faces.size()); }
  // Resizing drops the normals; without keep the content is reset (zero points, default faces).
  // Texture vertices and texture faces are sized apart: either may exist without the other.
  BOOL setNumVerts(int n, BOOL keep = FALSE);
  BOOL setNumFaces(int n, BOOL keep = FALSE);
  // Take the array whole as the vertices or the faces, as setNumVerts or setNumFaces and then
  // setting each element would leave the mesh: a mesh read from a file is not copied again.
  void setVerts(UnfilledLargeVector<Point3> &&verts);
  void setFaces(UnfilledLargeVector<Face> &&faces);
  BOOL setNumTVerts(int n, BOOL keep = FALSE);
  BOOL setNumTVFaces(int n, BOOL keep = FALSE);
  void setVert(int i, const Point3 &p) { verts[i] = p; }
  const Point3 &getVert(int i) const { return verts[i]; }
  void setTVert(int i, const UVVert &p) { tVerts[i] = p; }

  // Map channels 0..MAX_MESHMAPS-1. A supported channel has one map face per face.
  int getNumMaps() const { return static_cast<int>(maps_.size()); }
  // Without keep the channels above 1 lose their data; channels 0 and 1 always exist.
  void setNumMaps(int n, BOOL keep = FALSE);
  BOOL mapSupport(int channel) const {
    return channel >= 0 && channel < getNumMaps() && maps_[static_cast<size_t>(channel)].support;
  }
  // Support sizes the channel's map faces to the face count; removing it frees its data.
  void setMapSupport(int channel, BOOL support = TRUE);
  int getNumMapVerts(int channel) const;
  void setNumMapVerts(int channel, int n, BOOL keep = FALSE);
  // Null when the channel is not supported or out of range.
  UVVert *mapVerts(int channel) {
    return mapSupport(channel) ? orNull(maps_[static_cast<size_t>(channel)].verts) : nullptr;
  }
  TVFace *mapFaces(int channel) {
    return mapSupport(channel) ? orNull(maps_[static_cast<size_t>(channel)].faces) : nullptr;
  }

  // Builds the unit face normals and the render normals of every vertex: the faces around a
  // vertex that share a smoothing-group bit, directly or through other faces, share one
  // area-weighted normal.
  void buildNormals();
  // Builds the normals when they are not built.
  void checkNormals(BOOL illum);
  // The first render normal of a vertex (normals must be built).
  const Point3 &getNormal(int vertex) const { return rVerts[vertex].rn.normal; }
  // The unit normal of a face (normals must be built).
  const Point3 &getFaceNormal(int face) const { return faceNormals_[static_cast<size_t>(face)]; }
  // Marks the normals stale after the arrays were changed directly.
  void InvalidateGeomCache();

  // The specified normals, or null when the mesh has none.
  MeshNormalSpec *GetSpecifiedNormals() { return specified_.get(); }
  // Adds empty specified normals (kept when present).
  void SpecifyNormals();
  void ClearSpecifiedNormals() { specified_.reset(); }

  Box3 getBoundingBox() const;
  // The mesh's smoothing flags word, carried for exporters; 0 until set, not saved.
  int getSmoothFlags() const { return smoothFlags_; }
  void setSmoothFlags(int flags) { smoothFlags_ = flags; }

  // Vertices, faces, map channels and specified normals. Load checks every index against what
  // it indexes and every count against the bytes left, and leaves the mesh empty when the data
  // does not hold together.
  IOResult Save(ISave *isave);
  IOResult Load(ILoad *iload);

private:
  struct Map {
    bool support = false;
    LargeVector<UVVert> verts;
    LargeVector<TVFace> faces;
  };

  template <class Array>
  static auto orNull(Array &v) -> decltype(v.data()) {
    return v.empty() ? nullptr : v.data();
  }
  void sync();
  // The face selection and the supported map channels follow a new face count; the normals go.
  void facesResized(BOOL keep);
  bool load(ILoad *iload);
  // The lowest and highest vertex that the smoothed faces of a run of faces name; low > high for
  // none.
  struct VertexSpan {
    DWORD low = ~DWORD(0);
    DWORD high = 0;
  };
  // The render normals of vertices firstVertex to lastVertex - 1 (each render vertex of the range
  // written) from the faces' area-weighted normals in faceNormals_, their normals after the first
  // appended to extras in vertex order; spans bound each run of faces' vertices.
  void smoothVertices(size_t firstVertex, size_t lastVertex, const std::vector<VertexSpan> &spans,
                      LargeVector<RNormal> &extras);

  UnfilledLargeVector<Point3> vertData_;
  UnfilledLargeVector<Face> faceData_;
  std::vector<Map> maps_;
  // Sized unset: the threads that build the normals write them first.
  UnfilledLargeVector<Point3> faceNormals_;
  UnfilledLargeVector<RVertex> renderVerts_;
  UnfilledLargeVector<RNormal> extraNormals_;
  std::unique_ptr<MeshNormalSpec> specified_;
  int smoothFlags_ = 0;
};
