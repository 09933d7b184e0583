/*
 * Builds the square once in the constructor, mesh first, then the info made from it, then the
 * placement that points to that info.
 */
#include "furmesh.h"

FurMesh::FurMesh() {
  mesh.setNumVerts(4);
  mesh.setVert(0, Point3(0.0f, 0.0f, 0.0f));
  mesh.setVert(1, Point3(2.0f, 0.0f, 0.0f));
  mesh.setVert(2, Point3(2.0f, 2.0f, 0.0f));
  mesh.setVert(3, Point3(0.0f, 2.0f, 0.0f));
  mesh.setNumFaces(2);
  mesh.faces[0].setVerts(0, 1, 2);
  mesh.faces[1].setVerts(0, 2, 3);
  for (int f = 0; f < 2; f++) mesh.faces[f].setSmGroup(1);
  // Makes room for channels 0 to 3; channel 3 gets no support below and so stays absent.
  mesh.setNumMaps(4);
  mesh.setMapSupport(1);
  mesh.setNumMapVerts(1, 4);
  // Vertex 2 at (2, 2) gets (1, 1, 0.25).
  for (int v = 0; v < 4; v++) mesh.mapVerts(1)[v] = UVVert(mesh.verts[v].x / 2.0f, mesh.verts[v].y / 2.0f, 0.25f);
  mesh.mapFaces(1)[0].setTVerts(0, 1, 2);
  mesh.mapFaces(1)[1].setTVerts(0, 2, 3);
  mesh.setMapSupport(2);
  mesh.setNumMapVerts(2, 4);
  mesh.mapVerts(2)[0] = UVVert(0.0f, 0.0f, 0.0f);
  mesh.mapVerts(2)[1] = UVVert(1.0f, 0.0f, 0.0f);
  mesh.mapVerts(2)[2] = UVVert(2.0f, 0.0f, 0.0f);
  mesh.mapVerts(2)[3] = UVVert(0.5f, 0.5f, 0.0f);
  mesh.mapFaces(2)[0].setTVerts(0, 1, 2);
  mesh.mapFaces(2)[1].setTVerts(3, 3, 3);
  info.update(mesh);
  // Points into this same object, so a member-wise copy would still refer to the first one's info.
  placement.meshInfo = &info;
}

void FurMesh::corners(int face, KUtils::Vector out[3]) const {
  for (int k = 0; k < 3; k++) out[k] = info.getVertex(info.getFaceVertIndex(face, k));
}
