// The render object that the scene scan makes, with motion blur on, for a geometric or shape
// object without a render object of its own: the node's mesh evaluated once per geometry sample
// across the shutter interval, one StaticMeshInfo per sample chained to the next. Its instances
// turn the samples into render meshes for the frame: one fixed render mesh when a single sample
// suffices, else one moving render mesh per sample, each moving towards the next, so deforming
// objects get their deformation sampled and objects that only move get one mesh placed at
// several node transforms. Everything here runs on the thread that drives the render, except the
// instance's surface shader, which render threads call.
#pragma once

#include <memory>
#include <vector>

#include "geometry/krenderinstance.h"
#include "geometry/krenderobject.h"
#include "geometry/staticmeshinfo.h"
#include "geometry/staticmeshrenderobject.h"
#include "host/interval.h"

class FixedRenderMesh;
class MovingRenderMesh;

class MultiSampleMeshObject final : public KRenderObject {
public:
  int numSamples = 0;   // the node's geometry samples, fixed at init; at least 1
  int usedSamples = 0;  // evaluated by the last frame begin: 1 for a constant object, 0 before
  // One per sample from renderBegin to renderEnd; null outside a sequence.
  std::unique_ptr<StaticMeshInfo[]> meshInfos;
  // The object's validity from the last evaluation at the shutter start; empty until then.
  Interval validity;

  MultiSampleMeshObject() = default;
  ~MultiSampleMeshObject() override;

  // 0 unless os holds a geometric object or a shape; else the base's init and the node's geometry
  // samples (a count below 1 is logged and taken as 1), and 1.
  int init(const ObjectState& os, INode* node, KUtils::KeloCore* core) override;
  // Null when the instance's init fails.
  KRenderInstance* newRenderInstance(INode* node, KUtils::KeloCore* core, int renderID) override;
  void deleteRenderInstance(KRenderInstance* instance) override;
  // numSamples empty mesh infos; the next frame evaluates.
  void renderBegin(int time, KUtils::KeloCore* core) override;
  // Frees the mesh infos; both counts become 0.
  void renderEnd(KUtils::KeloCore* core) override;
  // Evaluates the node across the shutter interval unless the last validity reaches its end: one
  // borrowed mesh at the start when the object holds over the interval (or takes one sample),
  // else a copied mesh per sample, chained. An evaluation that throws is reported; the first
  // leaves no object, a later one keeps the previous sample's. A particle mesh leaves its last
  // sample empty.
  void frameBegin(int time, KUtils::KeloCore* core) override;

  // The mesh of geometry sample i: mesh info 0 for every i when the last frame used one sample,
  // else mesh info i, null for i outside the object's samples; null outside a sequence.
  StaticMeshInfo* sampleMesh(int i) const;
};

class MultiSampleMeshInstance final : public KRenderInstance {
public:
  InstanceSurfaceShader surfaceShader{*this};
  int numSamples = 0;  // geometry samples of the current frame; 0 after frame end
  // One per sample, chained, when the frame has several samples; empty otherwise.
  std::vector<std::unique_ptr<MovingRenderMesh>> movingMeshes;
  // The frame's one render mesh when a single sample suffices; null otherwise.
  std::unique_ptr<FixedRenderMesh> fixedMesh;

  MultiSampleMeshInstance();
  // Frees meshes that a frame without its end left.
  ~MultiSampleMeshInstance() override;

  // The render object's validity.
  Interval MeshValidity() override;
  // The mesh queries answer zero vectors and fill nothing: a multi-sample mesh has no one host
  // mesh per face.
  Point3 GetFaceNormal(int faceNum) override;
  Point3 GetFaceVertNormal(int faceNum, int vertNum) override;
  void GetFaceVertNormals(int faceNum, Point3 n[3]) override;
  Point3 GetCamVert(int vertNum) override;
  void GetObjVerts(int faceNum, Point3 obp[3]) override;
  void GetCamVerts(int faceNum, Point3 cp[3]) override;

  // The base's (shading properties), then the frame's render meshes: the node's geometry samples
  // (a count below 1 is logged and taken as 1), 1 when the node holds still over the shutter
  // interval, the object's count when it deforms; one fixed mesh at the node transform of the
  // shutter start for one sample, else one moving mesh per sample at the node transform of its
  // tick. The host members follow the node transform at the shutter start. No meshes without the
  // object's mesh infos.
  void frameBegin(int time, KUtils::KeloCore* core) override;
  // The fixed mesh's, else each moving mesh's in sample order.
  void compileGeometry(KUtils::KeloCore* core) override;
  // The fixed mesh's, else those of every moving mesh but the last.
  void sampleDisplacementMap(int time, KUtils::KeloCore* core) override;
  void compileDisplacementMap(int time, KUtils::KeloCore* core) override;
  // The base's, then every mesh's frame end before it is deleted; numSamples 0.
  void frameEnd(KUtils::KeloCore* core) override;
  // The fixed mesh, else the moving mesh of the shutter start; all null between frames.
  RenderMeshSurface getRenderMeshSurface() override;

private:
  MultiSampleMeshObject& object() const;
};
