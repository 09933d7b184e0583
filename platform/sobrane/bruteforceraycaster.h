// The core's own ray server for sequences that bring none: it keeps every triangle and primitive
// in plain lists, compiles every generator when the collection is built, and tests each ray
// against everything. Simple and exact; meant for small scenes and as a reference.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "sobrane/geometrygenerator.h"
#include "sobrane/raycaster.h"

namespace KUtils {

// A static triangle: its first corner and the two edges from it.
class BruteForceTriangle : public GeometryGenerator {
public:
  Vector p0, e1, e2;

  BruteForceTriangle(GeometryGenerator* owner, int id, const Vector& p0, const Vector& e1, const Vector& e2);
  int getObjectSize() override { return static_cast<int>(sizeof(*this)); }
  Vector* getGNormal(Vector* out, RaycastRecord* rc) override;
  int getType() override { return kStaticTrianglePrimitive; }
};

// A triangle moving linearly from its start to its end shape over [t0, t1].
class BruteForceMovingTriangle : public GeometryGenerator {
public:
  Vector p0[2], e1[2], e2[2];  // at the start and at the end
  float t0, t1;

  BruteForceMovingTriangle(GeometryGenerator* owner, int id, const float start[9], const float end[9], float t0,
                           float t1);
  int getObjectSize() override { return static_cast<int>(sizeof(*this)); }
  // The normal at the record's time.
  Vector* getGNormal(Vector* out, RaycastRecord* rc) override;
  int getType() override { return kMovingTrianglePrimitive; }
  // The triangle's corner and edges at time; false outside [t0, t1].
  bool at(float time, Vector& p, Vector& a, Vector& b) const;
};

class BruteForceRayServer : public RayServerInterface, private GeometryCollector {
public:
  BruteForceRayServer();
  ~BruteForceRayServer() override;

  int addStaticTriangle(GeometryGenerator* owner, int id, const float corners[9]) override;
  int addMovingTriangle(GeometryGenerator* owner, int id, const float start[9], const float end[9], float t0,
                        float t1) override;
  int addOutsideGenerator(GeometryGenerator* generator, GeometryGenerator* owner, int id) override;
  int addStaticGenerator(GeometryGenerator* generator, GeometryGenerator* owner, int id) override;
  int addMovingGenerator(GeometryGenerator* generator, GeometryGenerator* owner, int id) override;
  // Compiles every generator (and what their compiles produce) into plain primitives.
  int build(int threadCount, DynamicGeometryManager* manager, ProgressCallback* progress,
            ThreadManager* threads) override;
  Box* getBBox(Box* out) override;
  int freeFrameData() override;
  void freeAll() override;
  // Hits nearest first; of hits at one distance, static triangles before moving ones before
  // primitives, each list in order of addition.
  int intersect(RaycastRecord& rc, int threadIndex, HitReceiver* receiver, double step) override;
  uint64_t getPrimitiveCount() override { return primitiveCount; }
  uint64_t getRaycastCount() override;
  int newId() override;
  int reserveIds(int n) override;
  // The brute force builds no trees; only the ids restart.
  void setParams(const RayCasterParams& params) override;
  // Releases what the generators compiled, newest first, and forgets the compiled primitives;
  // the generators must still exist.
  void releaseCompiled();

private:
  struct alignas(64) RayCounter {
    uint64_t count = 0;
  };

  std::mutex addLock;  // triangles may be added from several threads at once
  std::deque<BruteForceTriangle> triangles;
  std::deque<BruteForceMovingTriangle> movingTriangles;
  std::vector<GeometryGenerator*> generators;  // as added: top-level generators and primitives
  std::vector<GeometryGenerator*> primitives;  // what the rays test: plain primitives after the build
  std::vector<GeometryGenerator*> compiled;    // generators whose compile must be released
  std::vector<RayCounter> rayCounts;           // per render thread, from the last build
  uint64_t primitiveCount = 0;
  int nextId = 1;
  bool built = false;

  void collect(GeometryGenerator* primitive);
  // The nearest hit beyond rc.tMin and before tMax that is not rc.skipId, written into rc.hit.
  bool findNearest(RaycastRecord& rc);

  void removeOwned(int threadIndex, GeometryGenerator* generator) override;
  void add(int threadIndex, GeometryGenerator* primitive, GeometryGenerator* owner, int id) override;
  void releasePrimitive(int threadIndex, GeometryGenerator* primitive) override;
};

}  // namespace KUtils
