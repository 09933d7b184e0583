// What the strand primitives' tests share: a strand geometry bound to the fur test mesh that only
// serves its primitives' generator and record store, and a collector that keeps what a compile
// hands it the way a tree would, with ids from one counter.
#pragma once

#include "furmesh.h"
#include "strandgeometry.h"

#include "sobrane/geometrygenerator.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

class PrimitiveHost : public StrandGeometry {
public:
  // Strands of numKnots knots, straight along the face normal, 1 long and 0.05 thick.
  // Face ids count from firstFaceId.
  explicit PrimitiveHost(int numKnots, int bytesPerKnot = 36, int firstFaceId = 0) {
    parameters.numKnots = numKnots;
    parameters.length = 1.0f;
    parameters.thickness = 0.05f;
    bindSource(source.placement, bytesPerKnot, firstFaceId);
  }
  FurMesh source;
  // What a geometry's bounds hold, set by the test from its faces: trees clip a face's box by
  // its owner's.
  KUtils::Box bounds;
  KUtils::MovingBox movingBounds;

  void getBBox(KUtils::Box &out) override { out = bounds; }
  void getBBox(KUtils::MovingBox &out) override { out = movingBounds; }
};

class ListCollector : public KUtils::GeometryCollector {
public:
  std::vector<KUtils::GeometryGenerator *> added;
  std::vector<KUtils::GeometryGenerator *> released;
  int nextId = 1;

  void removeOwned(int, KUtils::GeometryGenerator *generator) override {
    std::erase_if(added, [&](KUtils::GeometryGenerator *p) { return p->owner == generator; });
  }
  void add(int, KUtils::GeometryGenerator *primitive, KUtils::GeometryGenerator *owner, int id) override {
    primitive->owner = owner;
    primitive->id = id;
    added.push_back(primitive);
  }
  void releasePrimitive(int, KUtils::GeometryGenerator *primitive) override {
    std::erase(added, primitive);
    released.push_back(primitive);
  }
  int newId() override { return nextId++; }
  int reserveIds(int n) override {
    const int first = nextId;
    nextId += n;
    return first;
  }
};

// A collector that also checks what a tree's removal relies on: a primitive's box (a Box or a
// MovingBox) when it is taken out is the box it had when it was added.
template <class Bounds>
class BoxKeepingCollector : public ListCollector {
public:
  int changedBoxes = 0;

  void add(int threadIndex, KUtils::GeometryGenerator *primitive, KUtils::GeometryGenerator *owner, int id) override {
    ListCollector::add(threadIndex, primitive, owner, id);
    primitive->getBBox(boxes_[primitive]);
  }
  void releasePrimitive(int threadIndex, KUtils::GeometryGenerator *primitive) override {
    Bounds now;
    primitive->getBBox(now);
    changedBoxes += std::memcmp(&now, &boxes_[primitive], sizeof now) != 0;
    ListCollector::releasePrimitive(threadIndex, primitive);
  }

private:
  std::map<KUtils::GeometryGenerator *, Bounds> boxes_;
};
