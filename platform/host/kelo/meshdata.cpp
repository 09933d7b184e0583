#include "host/kelo/meshdata.h"

#include "host/mesh.h"

void buildMesh(const MeshData &data, Mesh &mesh) {
  const int numVerts = static_cast<int>(data.vertices.size());
  const int numFaces = static_cast<int>(data.faces.size());
  mesh.setNumVerts(numVerts);
  for (int i = 0; i < numVerts; ++i)
    mesh.setVert(i, data.vertices[static_cast<size_t>(i)]);
  mesh.setNumFaces(numFaces);
  for (int f = 0; f < numFaces; ++f) {
    const MeshData::Triangle &t = data.faces[static_cast<size_t>(f)];
    mesh.faces[f].setVerts(t[0], t[1], t[2]);
    if (!data.smoothing.empty())
      mesh.faces[f].setSmGroup(data.smoothing[static_cast<size_t>(f)]);
  }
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
    specified->SetNumFaces(numFaces);
    for (int f = 0; f < numFaces; ++f)
      for (int c = 0; c < 3; ++c)
        specified->SetNormalIndex(f, c, data.normalFaces[static_cast<size_t>(f)][static_cast<size_t>(c)]);
    specified->CheckNormals();
  }
}
