// A render instance for tests that answers the host's mesh questions with nothing and compiles
// no geometry; test instances derive from it and add what they record or script.
#pragma once

#include "geometry/krenderinstance.h"
#include "host/interval.h"

class BareInstance : public KRenderInstance {
public:
  Interval MeshValidity() override { return FOREVER; }
  Point3 GetFaceNormal(int) override { return Point3(); }
  Point3 GetFaceVertNormal(int, int) override { return Point3(); }
  void GetFaceVertNormals(int, Point3[3]) override {}
  Point3 GetCamVert(int) override { return Point3(); }
  void GetObjVerts(int, Point3[3]) override {}
  void GetCamVerts(int, Point3[3]) override {}
  void compileGeometry(KUtils::KeloCore*) override {}
};
