#include "host/primitives.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Two faces over the quad a b c d (counter-clockwise seen from outside), with map vertices
// ta tb tc td, the shared diagonal a-c hidden.
void addQuad(Mesh &mesh, int &f, int a, int b, int c, int d, int ta, int tb, int tc, int td, DWORD group, MtlID id) {
  Face *faces = mesh.faces;
  TVFace *tfaces = mesh.mapFaces(1);
  faces[f].setVerts(a, b, c);
  faces[f].setEdgeVisFlags(1, 1, 0);
  tfaces[f].setTVerts(ta, tb, tc);
  faces[f + 1].setVerts(c, d, a);
  faces[f + 1].setEdgeVisFlags(1, 1, 0);
  tfaces[f + 1].setTVerts(tc, td, ta);
  for (int i = f; i < f + 2; ++i) {
    faces[i].setSmGroup(group);
    faces[i].setMatID(id);
  }
  f += 2;
}

} // namespace

TriObject *CreateBoxObject(float length, float width, float height) {
  TriObject *obj = CreateNewTriObject();
  Mesh &mesh = obj->GetMesh();
  const float x = width * 0.5f, y = length * 0.5f;
  mesh.setNumVerts(8);
  // Bottom corners 0-3, then the top corners 4-7 above them, counter-clockwise from (-x, -y).
  const Point3 corners[8] = {{-x, -y, 0.0f}, {x, -y, 0.0f}, {x, y, 0.0f}, {-x, y, 0.0f},
                             {-x, -y, height}, {x, -y, height}, {x, y, height}, {-x, y, height}};
  for (int i = 0; i < 8; ++i) mesh.setVert(i, corners[i]);
  mesh.setNumFaces(12);
  mesh.setNumTVerts(4);
  mesh.setNumTVFaces(12);
  const UVVert square[4] = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
  for (int i = 0; i < 4; ++i) mesh.setTVert(i, square[i]);
  // Each side as four corners counter-clockwise seen from outside, starting at its lower left.
  const int sides[6][4] = {{3, 2, 1, 0}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  int f = 0;
  for (int s = 0; s < 6; ++s)
    addQuad(mesh, f, sides[s][0], sides[s][1], sides[s][2], sides[s][3], 0, 1, 2, 3, 1u << s, static_cast<MtlID>(s + 1));
  return obj;
}

TriObject *CreateCylinderObject(float radius, float height, int sides) {
  sides = std::max(sides, 3);
  TriObject *obj = CreateNewTriObject();
  Mesh &mesh = obj->GetMesh();
  // Vertex 0 is the bottom centre, 1 the top centre, then the bottom ring and the top ring.
  mesh.setNumVerts(2 + 2 * sides);
  mesh.setVert(0, Point3(0.0f, 0.0f, 0.0f));
  mesh.setVert(1, Point3(0.0f, 0.0f, height));
  auto ring = [sides](int level, int s) { return 2 + level * sides + s % sides; };
  for (int s = 0; s < sides; ++s) {
    const float phi = 2.0f * std::numbers::pi_v<float> * static_cast<float>(s) / sides;
    const float x = radius * std::cos(phi), y = radius * std::sin(phi);
    mesh.setVert(ring(0, s), Point3(x, y, 0.0f));
    mesh.setVert(ring(1, s), Point3(x, y, height));
  }
  // Map vertices: the side as a (sides + 1) x 2 grid, so the seam gets its own coordinates, then
  // each cap as its centre and ring.
  const int capMap = 2 * (sides + 1);
  mesh.setNumTVerts(capMap + 2 * (sides + 1));
  auto sideMap = [sides](int level, int s) { return level * (sides + 1) + s; };
  auto capMapVert = [capMap, sides](int cap, int s) { return capMap + cap * (sides + 1) + 1 + s % sides; };
  for (int s = 0; s <= sides; ++s) {
    const float u = static_cast<float>(s) / sides;
    mesh.setTVert(sideMap(0, s), UVVert(u, 0.0f, 0.0f));
    mesh.setTVert(sideMap(1, s), UVVert(u, 1.0f, 0.0f));
  }
  for (int cap = 0; cap < 2; ++cap) {
    mesh.setTVert(capMap + cap * (sides + 1), UVVert(0.5f, 0.5f, 0.0f));
    for (int s = 0; s < sides; ++s) {
      const Point3 &p = mesh.getVert(ring(cap, s));
      mesh.setTVert(capMapVert(cap, s), UVVert(p.x / (2.0f * radius) + 0.5f, p.y / (2.0f * radius) + 0.5f, 0.0f));
    }
  }
  mesh.setNumFaces(4 * sides);
  mesh.setNumTVFaces(mesh.getNumFaces());
  Face *faces = mesh.faces;
  TVFace *tfaces = mesh.mapFaces(1);
  int f = 0;
  // A cap face from the centre to two ring vertices; only its ring edge shows.
  auto capFace = [&](int cap, int a, int b) {
    faces[f].setVerts(cap, ring(cap, a), ring(cap, b));
    faces[f].setEdgeVisFlags(0, 1, 0);
    faces[f].setSmGroup(cap == 0 ? 2 : 4);
    faces[f].setMatID(static_cast<MtlID>(cap + 1));
    tfaces[f].setTVerts(capMap + cap * (sides + 1), capMapVert(cap, a), capMapVert(cap, b));
    ++f;
  };
  for (int s = 0; s < sides; ++s) {
    addQuad(mesh, f, ring(0, s), ring(0, s + 1), ring(1, s + 1), ring(1, s), sideMap(0, s), sideMap(0, s + 1),
            sideMap(1, s + 1), sideMap(1, s), 1, 3);
    capFace(0, s + 1, s);
    capFace(1, s, s + 1);
  }
  return obj;
}

TriObject *CreatePlaneObject(float length, float width, int lengthSegs, int widthSegs) {
  lengthSegs = std::max(lengthSegs, 1);
  widthSegs = std::max(widthSegs, 1);
  TriObject *obj = CreateNewTriObject();
  Mesh &mesh = obj->GetMesh();
  const int columns = widthSegs + 1, rows = lengthSegs + 1;
  mesh.setNumVerts(columns * rows);
  mesh.setNumTVerts(columns * rows);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const float u = static_cast<float>(c) / widthSegs, v = static_cast<float>(r) / lengthSegs;
      mesh.setVert(r * columns + c, Point3((u - 0.5f) * width, (v - 0.5f) * length, 0.0f));
      mesh.setTVert(r * columns + c, UVVert(u, v, 0.0f));
    }
  }
  mesh.setNumFaces(2 * widthSegs * lengthSegs);
  mesh.setNumTVFaces(mesh.getNumFaces());
  int f = 0;
  for (int r = 0; r < lengthSegs; ++r) {
    for (int c = 0; c < widthSegs; ++c) {
      const int a = r * columns + c, b = a + 1, d = a + columns, e = d + 1;
      addQuad(mesh, f, a, b, e, d, a, b, e, d, 1, 0);
    }
  }
  return obj;
}

TriObject *CreateSphereObject(float radius, int segments) {
  segments = std::max(segments, 4);
  const int bands = segments / 2;
  TriObject *obj = CreateNewTriObject();
  Mesh &mesh = obj->GetMesh();
  // Vertex 0 is the south pole, 1 the north pole, then bands - 1 rings of segments vertices from
  // south to north.
  mesh.setNumVerts(2 + (bands - 1) * segments);
  mesh.setVert(0, Point3(0.0f, 0.0f, -radius));
  mesh.setVert(1, Point3(0.0f, 0.0f, radius));
  auto ringVert = [segments](int ring, int s) { return 2 + ring * segments + s % segments; };
  for (int ring = 0; ring < bands - 1; ++ring) {
    const float theta = std::numbers::pi_v<float> * static_cast<float>(ring + 1) / bands;
    for (int s = 0; s < segments; ++s) {
      const float phi = 2.0f * std::numbers::pi_v<float> * static_cast<float>(s) / segments;
      mesh.setVert(ringVert(ring, s), Point3(radius * std::sin(theta) * std::cos(phi),
                                             radius * std::sin(theta) * std::sin(phi), -radius * std::cos(theta)));
    }
  }
  // Map vertices form a (segments + 1) x (bands + 1) grid, so the seam and the poles get their
  // own coordinates.
  mesh.setNumTVerts((segments + 1) * (bands + 1));
  auto mapVert = [segments](int row, int s) { return row * (segments + 1) + s; };
  for (int row = 0; row <= bands; ++row)
    for (int s = 0; s <= segments; ++s)
      mesh.setTVert(mapVert(row, s), UVVert(static_cast<float>(s) / segments, static_cast<float>(row) / bands, 0.0f));
  mesh.setNumFaces(2 * segments * (bands - 1));
  mesh.setNumTVFaces(mesh.getNumFaces());
  Face *faces = mesh.faces;
  TVFace *tfaces = mesh.mapFaces(1);
  int f = 0;
  auto face = [&](int a, int b, int c, int ta, int tb, int tc) {
    faces[f].setVerts(a, b, c);
    faces[f].setSmGroup(1);
    tfaces[f].setTVerts(ta, tb, tc);
    ++f;
  };
  for (int s = 0; s < segments; ++s) {
    face(0, ringVert(0, s + 1), ringVert(0, s), mapVert(0, s), mapVert(1, s + 1), mapVert(1, s));
    face(1, ringVert(bands - 2, s), ringVert(bands - 2, s + 1), mapVert(bands, s), mapVert(bands - 1, s),
         mapVert(bands - 1, s + 1));
    for (int ring = 0; ring < bands - 2; ++ring) {
      const int a = ringVert(ring, s), b = ringVert(ring, s + 1), c = ringVert(ring + 1, s + 1), d = ringVert(ring + 1, s);
      const int ta = mapVert(ring + 1, s), tb = mapVert(ring + 1, s + 1), tc = mapVert(ring + 2, s + 1), td = mapVert(ring + 2, s);
      face(a, b, c, ta, tb, tc);
      face(c, d, a, tc, td, ta);
    }
  }
  return obj;
}
