// Triangle geometry as descriptions give it (inline or from an OBJ file), before it becomes a
// host mesh.
#pragma once

#include "host/largearray.h"
#include "host/point.h"

#include <windows.h>

#include <array>

class Mesh;

struct MeshData {
  typedef std::array<int, 3> Triangle;

  LargeVector<Point3> vertices;
  LargeVector<Triangle> faces;
  // Smoothing-group bits per face; empty leaves every face flat.
  LargeVector<DWORD> smoothing;
  // Map channel 1: coordinates and one map face per face; both empty for none.
  LargeVector<Point3> uvs;
  LargeVector<Triangle> uvFaces;
  // Specified normals and one normal face per face; both empty for none.
  LargeVector<Point3> normals;
  LargeVector<Triangle> normalFaces;
};

// Fills mesh from data, whose indices the reader has checked against its arrays.
void buildMesh(const MeshData &data, Mesh &mesh);
