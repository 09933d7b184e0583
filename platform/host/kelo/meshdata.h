// Triangle geometry as descriptions give it (inline or from an OBJ file), before it becomes a
// host mesh.
#pragma once

#include "host/largearray.h"
#include "host/point.h"

#include <windows.h>

#include <array>
#include <optional>

class Mesh;

struct MeshData {
  typedef std::array<int, 3> Triangle;

  UnfilledLargeVector<Point3> vertices;
  UnfilledLargeVector<Triangle> faces;
  // Smoothing-group bits per face; empty leaves every face flat.
  UnfilledLargeVector<DWORD> smoothing;
  // Map channel 1: coordinates and one map face per face; both empty for none.
  UnfilledLargeVector<Point3> uvs;
  UnfilledLargeVector<Triangle> uvFaces;
  // Specified normals and one normal face per face; both empty for none.
  UnfilledLargeVector<Point3> normals;
  UnfilledLargeVector<Triangle> normalFaces;
};

// Fills mesh from data, whose indices the reader has checked against its arrays; the vertex
// array moves into the mesh. A smoothing group, when given, is every face's in place of
// data.smoothing.
void buildMesh(MeshData &&data, Mesh &mesh, std::optional<DWORD> smoothing = std::nullopt);
