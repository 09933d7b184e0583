/*
 * Turns parsed triangle arrays into a host mesh. Vertices are moved in and faces are built on
 * several threads, then handed over whole. Texture coordinates and normals follow on the calling
 * thread, each only when present, and both rely on the face count taken at the start.
 */
#include "host/kelo/meshdata.h"

#include "host/hostthreads.h"
#include "host/mesh.h"

#include <utility>

namespace {

// The pieces handed out to the threads one by one: threads that wake late take fewer.
constexpr size_t facesPerPiece = 32768;

} // namespace

void buildMesh(MeshData &&data, Mesh &mesh, std::optional<DWORD> smoothing) {
  const int numFaces = static_cast<int>(data.faces.size());
  // Leaves data.vertices moved from, so nothing below may read it.
  mesh.setVerts(std::move(data.vertices));
  // Each face written once, in pieces at once, as the file was read.
  UnfilledLargeVector<Face> faces(data.faces.size());
  const size_t pieces = hostthreads::pieceCount(faces.size(), facesPerPiece);
  hostthreads::runRanges(pieces, faces.size(), [&](size_t, size_t first, size_t last) {
    for (size_t f = first; f < last; ++f) {
      const MeshData::Triangle &t = data.faces[f];
      Face face;
      face.setVerts(t[0], t[1], t[2]);
      // With neither a given group nor per-face bits, the face keeps the group a new Face has.
      if (smoothing)
        face.setSmGroup(*smoothing);
      else if (!data.smoothing.empty())
        face.setSmGroup(data.smoothing[f]);
      // Ranges do not overlap, so threads write separate elements without a lock.
      faces[f] = face;
    }
  });
  mesh.setFaces(std::move(faces));
  // Coordinates without one uvFaces entry per face would make the loop below read past that array.
  if (!data.uvs.empty()) {
    mesh.setNumTVerts(static_cast<int>(data.uvs.size()));
    for (size_t i = 0; i < data.uvs.size(); ++i)
      mesh.setTVert(static_cast<int>(i), data.uvs[i]);
    mesh.setNumTVFaces(numFaces);
    TVFace *tfaces = mesh.mapFaces(1);
    for (int f = 0; f < numFaces; ++f) {
      const MeshData::Triangle &t = data.uvFaces[static_cast<size_t>(f)];
      tfaces[f].setTVerts(t[0], t[1], t[2]);
    }
  }
  if (!data.normals.empty()) {
    mesh.SpecifyNormals();
    MeshNormalSpec *specified = mesh.GetSpecifiedNormals();
    specified->SetNumNormals(static_cast<int>(data.normals.size()));
    for (size_t i = 0; i < data.normals.size(); ++i)
      specified->Normal(static_cast<int>(i)) = data.normals[i];
    // Sized before the loop, which sets three normal indices on each face.
    specified->SetNumFaces(numFaces);
    for (int f = 0; f < numFaces; ++f)
      for (int c = 0; c < 3; ++c)
        specified->SetNormalIndex(f, c, data.normalFaces[static_cast<size_t>(f)][static_cast<size_t>(c)]);
    specified->CheckNormals();
  }
}
