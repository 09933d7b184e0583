// The render object of a node whose object is a proxy (KeloProxy): every frame it opens the
// object's proxy mesh file with a store of its own, and its instances hand the file's voxels to
// the frame's ray server as one voxel set per node, static or moving after the node's geometry
// samples, loading voxels only as rays reach them. Everything here runs on the thread that drives
// the render, except the hit answers (proxyshading.h), which render threads call.
#pragma once

#include "geometry/krenderinstance.h"
#include "geometry/krenderobject.h"
#include "geometry/staticmeshrenderobject.h"
#include "host/interval.h"
#include "proxy/movingproxyvoxels.h"
#include "proxy/proxyshading.h"
#include "proxy/staticproxyvoxels.h"

#include <vector>

class MeshVoxelStore;

class ProxyRenderObject final : public KRenderObject {
 public:
  // The proxy mesh file of the frame: opened at frame begin, closed and deleted at frame end;
  // null when the file did not open.
  MeshVoxelStore* store = nullptr;

  ProxyRenderObject() = default;
  // Deletes a store that a frame without its end left.
  ~ProxyRenderObject() override;

  // Null when the instance's init fails.
  KRenderInstance* newRenderInstance(INode* node, KUtils::KeloCore* core, int renderID) override;
  void deleteRenderInstance(KRenderInstance* instance) override;
  // Opens the file that the object's fileName (parameter 0 of its block) names at time, else the
  // file of that name in the host's map paths; warns in the render's log and the host's log when
  // neither opens, and the frame goes on without the file.
  void frameBegin(int time, KUtils::KeloCore* core) override;
  // Closes and deletes the store.
  void frameEnd(KUtils::KeloCore* core) override;
  void renderEnd(KUtils::KeloCore* core) override;
};

class ProxyRenderInstance final : public KRenderInstance {
 public:
  InstanceSurfaceShader surfaceShader{*this};
  ProxyHitOwner hits{*this, surfaceShader};
  // The node transforms of the frame's geometry samples, from the shutter's start to its end.
  std::vector<KUtils::Transform> samples;
  StaticProxyVoxels still;
  MovingProxyVoxels moving;

  ProxyRenderInstance() = default;

  // Forever: the object keeps no mesh that a time could change.
  Interval MeshValidity() override;
  // The host's mesh queries answer zeros and fill nothing: a proxy has no host mesh.
  Point3 GetFaceNormal(int faceNum) override;
  Point3 GetFaceVertNormal(int faceNum, int vertNum) override;
  void GetFaceVertNormals(int faceNum, Point3 n[3]) override;
  Point3 GetCamVert(int vertNum) override;
  void GetObjVerts(int faceNum, Point3 obp[3]) override;
  void GetCamVerts(int faceNum, Point3 cp[3]) override;

  // The base's, then the node transforms of the frame's geometry samples: one for a node that
  // holds still over the shutter, else the instance's sample count spread over the shutter.
  void frameBegin(int time, KUtils::KeloCore* core) override;
  // One voxel set over the render object's store, static for one sample and moving for more, as
  // a static or moving generator of the ray server; nothing without a store or when invisible.
  void compileGeometry(KUtils::KeloCore* core) override;
  // The base's; logs the voxels the frame loaded, then clears the sets.
  void frameEnd(KUtils::KeloCore* core) override;

 private:
  ProxyRenderObject& object() const;
  ProxyVoxelLoader* frameLoader = nullptr;  // the set compiled this frame
};
