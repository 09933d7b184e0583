// The render instance of one fur node: it places the render object's source mesh where the
// source node stands (the fur node's own placement does not move the strands), hands the ray
// server the node's strand geometry every frame, and shades strand hits with the fur node's
// material. To host code it is a node without a mesh of its own. All operations but shading run
// on the thread that drives the render; shading runs on render threads and only reads.
#pragma once

#include "geometry/krenderinstance.h"
#include "host/mesh.h"
#include "sobrane/intersectiondata.h"

namespace KUtils {
class GeometryGenerator;
}  // namespace KUtils

class StrandGeometry;

namespace fur {

class KeloFurRenderObject;

class FurRenderInstance : public KRenderInstance {
public:
  // Full instance shading of a strand hit; strands have no name of their own.
  class Shader final : public KUtils::SurfaceShader {
  public:
    explicit Shader(KRenderInstance &instance) : instance_(instance) {}
    void shade(KUtils::KeloContext &context) override;
    const char *getName() override { return nullptr; }

  private:
    KRenderInstance &instance_;
  };

  Shader surfaceShader{*this};

  // Forever: the instance keeps no host mesh that a time could change.
  Interval MeshValidity() override;
  // The host's mesh queries: (0, 0, 1) normals and (0, 0, 0) vertices; the array forms leave
  // their arrays untouched.
  Point3 GetFaceNormal(int faceNum) override;
  Point3 GetFaceVertNormal(int faceNum, int vertNum) override;
  void GetFaceVertNormals(int faceNum, Point3 n[3]) override;
  Point3 GetCamVert(int vertNum) override;
  void GetObjVerts(int faceNum, Point3 obp[3]) override;
  void GetCamVerts(int faceNum, Point3 cp[3]) override;

protected:
  explicit FurRenderInstance(KeloFurRenderObject &object) : object_(object) {}

  KeloFurRenderObject &furObject() const { return object_; }
  // The fur's sourceNode at t; null when none is picked.
  INode *sourceNode(int t) const;
  // The object-to-world and object-to-camera transforms of the host instance from the source
  // node's objToWorld and the frame's camera.
  void placeHost(const Matrix3 &objToWorld, KUtils::KeloCore *core);
  // Fills geometry's parameters from the fur's blocks at t with the render object's face areas,
  // and keeps generateWcoord and wChannel at t.
  void readParameters(StrandGeometry &geometry, int t);
  // Adds generator to the ray server of the core's sequence under a new id, static or moving;
  // no owner.
  static void addStatic(KUtils::GeometryGenerator &generator, KUtils::KeloCore *core);
  static void addMoving(KUtils::GeometryGenerator &generator, KUtils::KeloCore *core);

  // Stays empty; the host instance's mesh field points at it.
  Mesh emptyMesh;
  int generateW = 0;
  int wChannel = 1;

private:
  KeloFurRenderObject &object_;
};

}  // namespace fur
