// Triangle geometry as descriptions give it (inline or from an OBJ file), before it becomes a
// host mesh.
#pragma once

#include "host/point.h"

#include <windows.h>

#include <array>
#include <vector>

class Mesh;

struct MeshData {
  typedef std::array<int, 3> Triangle;

  std::vector<Point3> vertices;
  std::vector<Triangle> faces;
  // Smoothing-group bits per face; empty leaves every face flat.
  std::vector<DWORD> smoothing;
  // Map channel 1: coordinates and one map face per face; both empty for none.
  std::vector<Point3> uvs;
  std::vector<Triangle> uvFaces;
  // Specified normals and one normal face per face; both empty for none.
  std::vector<Point3> normals;
  std::vector<Triangle> normalFaces;
};

// Fills mesh from data, whose indices the reader has checked against its arrays.
void buildMesh(const MeshData &data, Mesh &mesh);
