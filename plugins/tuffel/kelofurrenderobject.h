// The render object of a KeloFur object, a part of the object that the renderer's driver reaches
// through GetInterface. It owns the render-time source mesh: taken at the reference frame for the
// face areas of the per-area distribution, at the frame time without motion blur, and at several
// times across the motion-blur interval with it. It makes one fur instance per fur node, static
// or moving after the sequence's motion-blur switch. Everything runs on the thread that drives
// the render; render threads only read the meshes and the face-area table between frameBegin and
// the next frame.
#pragma once

#include "geometry/krenderobject.h"
#include "geometry/staticmeshinfo.h"
#include "host/interval.h"

#include <memory>
#include <vector>

class IParamBlock2;

namespace fur {

class KeloFur;

class KeloFurRenderObject final : public KRenderObject {
public:
  // The source node's mesh: at the reference frame after renderBegin, at the frame time after
  // each frameBegin without motion blur.
  StaticMeshInfo sourceMesh;
  // The source object's validity when its mesh was last taken; a stale interval at first.
  Interval validity{TIME_NegInfinity, TIME_NegInfinity};
  // With motion blur, the source mesh at sampleCount times across the frame's motion-blur
  // interval (at least 2 once built); none otherwise.
  int sampleCount = 0;
  std::vector<int> sampleTimes;
  std::unique_ptr<StaticMeshInfo[]> sampleMeshes;
  // The area of each face of the source mesh at the reference frame, in the source object's
  // own coordinates; empty outside renderBegin ... renderEnd, or when renderBegin failed.
  std::vector<float> faceAreas;

  explicit KeloFurRenderObject(KeloFur &fur) : fur_(fur) {}

  KeloFur &fur() const { return fur_; }
  // The KeloFurParams and KeloFurMaps blocks of the fur.
  IParamBlock2 *paramsBlock() const;
  IParamBlock2 *mapsBlock() const;
  // The fur's sourceNode at t; null when none is picked.
  INode *sourceNode(int t) const;

  // The base's, then an empty face-area table; 1.
  int init(const ObjectState &os, INode *node, KUtils::KeloCore *core) override;
  // A MovingFurInstance when the sequence's motion blur is on, else a StaticFurInstance; null
  // when its init fails (no core or no ray server).
  KRenderInstance *newRenderInstance(INode *node, KUtils::KeloCore *core, int renderID) override;
  void deleteRenderInstance(KRenderInstance *instance) override;
  // The source mesh at the reference frame and its face areas. Without a source node, or when
  // the evaluation throws, the render goes on with an empty table.
  void renderBegin(int time, KUtils::KeloCore *core) override;
  // Frees the source mesh's data, the face areas and the samples; the validity stays.
  void renderEnd(KUtils::KeloCore *core) override;
  // Brings the source mesh (or, with motion blur, the geometry samples) to the frame when the
  // source's validity does not cover it, then updates the fur's switched-on maps at time.
  // Evaluations that throw end quietly.
  void frameBegin(int time, KUtils::KeloCore *core) override;

  // The sample mesh whose time is nearest to t; a time halfway between two goes to the later
  // one. Only while samples exist.
  StaticMeshInfo &getSampleMesh(int t);

private:
  void takeSamples(KUtils::KeloCore *core);
  void freeSamples();
  void updateMaps(int time);

  KeloFur &fur_;
};

}  // namespace fur
