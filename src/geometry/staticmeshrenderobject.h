// The render object that the scene scan makes for an ordinary geometric or shape object without
// motion blur: the node's mesh as one StaticMeshInfo, re-evaluated only when the frame time leaves
// the object's validity (every frame for instance-dependent objects), and one
// StaticMeshRenderInstance per node, which places the mesh in the world through a fixed render
// mesh and shades its hits through instance shading; with it, what every mesh instance shares:
// the surface shader and the host members of the placed mesh. Everything here runs on the thread
// that drives the render, except the instance's surface shader, which render threads call.
#pragma once

#include "geometry/krenderinstance.h"
#include "geometry/krenderobject.h"
#include "geometry/staticmeshinfo.h"
#include "host/interval.h"
#include "sobrane/intersectiondata.h"

class FixedRenderMesh;
class ShadingInterfaceHolder;

class StaticMeshRenderObject final : public KRenderObject {
public:
  Interval validity{TIME_NegInfinity, TIME_NegInfinity};  // of the last evaluation; empty at first
  int instanceDependent = 0;  // non-zero re-evaluates every frame
  StaticMeshInfo meshInfo;
  KUtils::KeloCore* core = nullptr;  // given to renderBegin

  StaticMeshRenderObject() = default;
  ~StaticMeshRenderObject() override;

  // 0 unless os holds a geometric object or a shape; else the base's init, the object's
  // instance dependence and an empty mesh, and 1.
  int init(const ObjectState& os, INode* node, KUtils::KeloCore* core) override;
  // Null when the instance's init fails.
  KRenderInstance* newRenderInstance(INode* node, KUtils::KeloCore* core, int renderID) override;
  void deleteRenderInstance(KRenderInstance* instance) override;
  // Forgets the validity (the next frame evaluates) and keeps core.
  void renderBegin(int time, KUtils::KeloCore* core) override;
  // Frees the mesh.
  void renderEnd(KUtils::KeloCore* core) override;
  // Re-evaluates the node at time when its validity does not hold, logging the validity;
  // exceptions are reported and the previous mesh stays.
  void frameBegin(int time, KUtils::KeloCore* core) override;
  // copyMesh when non-zero; otherwise throws the message that the shared mesh is gone.
  int checkDependency() override;
};

// The core's shading entry for the hits on an instance's render meshes: full instance shading.
class InstanceSurfaceShader final : public KUtils::SurfaceShader {
public:
  explicit InstanceSurfaceShader(KRenderInstance& instance) : instance(instance) {}
  void shade(KUtils::KeloContext& context) override;
  // The node's name; null without a node.
  const char* getName() override;

private:
  KRenderInstance& instance;
};

class StaticMeshRenderInstance final : public KRenderInstance {
public:
  InstanceSurfaceShader surfaceShader{*this};
  FixedRenderMesh* renderMesh = nullptr;  // from renderBegin to renderEnd

  StaticMeshRenderInstance() = default;
  ~StaticMeshRenderInstance() override;

  // The render object's validity.
  Interval MeshValidity() override;
  // The mesh's face normal (object space).
  Point3 GetFaceNormal(int faceNum) override;
  // The corner normal turned into camera space by objToCam.
  Point3 GetFaceVertNormal(int faceNum, int vertNum) override;
  void GetFaceVertNormals(int faceNum, Point3 n[3]) override;
  // The vertex in camera space.
  Point3 GetCamVert(int vertNum) override;
  void GetObjVerts(int faceNum, Point3 obp[3]) override;
  void GetCamVerts(int faceNum, Point3 cp[3]) override;

  // The base's, then the render mesh of the factory's choice.
  void renderBegin(int time, KUtils::KeloCore* core) override;
  // The base's (shading properties), the host matrices for the frame, then the render mesh's init.
  void frameBegin(int time, KUtils::KeloCore* core) override;
  // The render mesh's; nothing without one.
  void compileGeometry(KUtils::KeloCore* core) override;
  void sampleDisplacementMap(int time, KUtils::KeloCore* core) override;
  void compileDisplacementMap(int time, KUtils::KeloCore* core) override;
  void frameEnd(KUtils::KeloCore* core) override;
  // The render mesh's placement, the instance's shader, the mesh as surface holder and its shade
  // data; all null without a render mesh.
  RenderMeshSurface getRenderMeshSurface() override;
  // The base's, then the render mesh is deleted.
  void renderEnd(KUtils::KeloCore* core) override;

private:
  StaticMeshInfo& meshInfo() const;
};

// Sets the host members of a mesh instance for the frame from its node transform objToWorld and
// the mesh it renders: the camera matrices of the core's frame (identity without a frame; the
// normal matrix holds the cofactors, not normalised), the host mesh, the object box, its radius
// (not squared) in radsq and its centre in camera space; flags 0. Answers objToWorld as a core
// transform.
KUtils::Transform placeHostInstance(KRenderInstance& instance, const Matrix3& objToWorld, const StaticMeshInfo& info,
                                    KUtils::KeloCore* core);

// What a texture bake reads of an instance's render mesh shaded by shader; all null without mesh.
RenderMeshSurface renderMeshSurface(ShadingInterfaceHolder* mesh, KUtils::SurfaceShader* shader);

// The log text of a validity interval: "never" when empty, "forever" when infinite, else
// "start, end" with "-infinity" and "infinity" for the open ends. text holds at least size chars.
void validityText(const Interval& valid, char* text, int size);
