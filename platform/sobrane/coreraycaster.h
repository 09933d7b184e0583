// The core's own ray server for sequences that bring none: it keeps every triangle and primitive
// in plain lists, compiles every generator when the collection is built, and answers rays through
// a bounding-volume hierarchy over all of them, rebuilt at each build.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "sobrane/geometrygenerator.h"
#include "sobrane/raycaster.h"

namespace KUtils {

// A static triangle: its first corner and the two edges from it.
class CoreTriangle : public GeometryGenerator {
public:
  Vector p0, e1, e2;

  CoreTriangle(GeometryGenerator* owner, int id, const Vector& p0, const Vector& e1, const Vector& e2);
  int getObjectSize() override { return static_cast<int>(sizeof(*this)); }
  Vector* getGNormal(Vector* out, RaycastRecord* rc) override;
  int getType() override { return kStaticTrianglePrimitive; }
};

// A triangle moving linearly from its start to its end shape over [t0, t1].
class CoreMovingTriangle : public GeometryGenerator {
public:
  // The corner and the two edges from it at the start and at the end, in the layout of the
  // renderer's own moving triangles, so that meshes read the hits of either server alike.
  Vector start[3], end[3];
  float t0, t1;

  CoreMovingTriangle(GeometryGenerator* owner, int id, const float start[9], const float end[9], float t0,
                     float t1);
  int getObjectSize() override { return static_cast<int>(sizeof(*this)); }
  // The normal at the record's time.
  Vector* getGNormal(Vector* out, RaycastRecord* rc) override;
  int getType() override { return kMovingTrianglePrimitive; }
  // The triangle's corner and edges at time; false outside [t0, t1].
  bool at(float time, Vector& p, Vector& a, Vector& b) const;
};

// The server's ray test of a triangle given by its corner and edges: a hit strictly inside
// (start, end) when closed is false, inside [start, end] when it is true; writes the distance t
// and the weights u, v of corners 1 and 2.
bool hitTriangle(const RaycastRecord& rc, const Vector& p0, const Vector& e1, const Vector& e2, double start,
                 double end, bool closed, double& t, double& u, double& v);

class CoreRayServer : public RayServerInterface, private GeometryCollector {
public:
  CoreRayServer();
  ~CoreRayServer() override;

  int addStaticTriangle(GeometryGenerator* owner, int id, const float corners[9]) override;
  int addMovingTriangle(GeometryGenerator* owner, int id, const float start[9], const float end[9], float t0,
                        float t1) override;
  int addOutsideGenerator(GeometryGenerator* generator, GeometryGenerator* owner, int id) override;
  int addStaticGenerator(GeometryGenerator* generator, GeometryGenerator* owner, int id) override;
  int addMovingGenerator(GeometryGenerator* generator, GeometryGenerator* owner, int id) override;
  // Compiles every generator (and what their compiles produce) into plain primitives, then builds
  // the hierarchy over everything collected.
  int build(int threadCount, DynamicGeometryManager* manager, ProgressCallback* progress,
            ThreadManager* threads) override;
  Box* getBBox(Box* out) override;
  int freeFrameData() override;
  void freeAll() override;
  // Hits nearest first; of hits at one distance, static triangles before moving ones before
  // primitives, each list in order of addition. A primitive's intersect must not query this server
  // on the same thread.
  int intersect(RaycastRecord& rc, int threadIndex, HitReceiver* receiver, double step) override;
  uint64_t getPrimitiveCount() override { return primitiveCount; }
  uint64_t getRaycastCount() override;
  int newId() override;
  int reserveIds(int n) override;
  // The hierarchy takes no parameters; only the ids restart.
  void setParams(const RayCasterParams& params) override;
  // Releases what the generators compiled, newest first, and forgets the compiled primitives;
  // the generators must still exist.
  void releaseCompiled();

private:
  // A primitive met by the traversal, tested in order of addition once the triangles are done.
  struct PendingPrimitive {
    uint32_t index;
    double entry;  // where the ray enters the leaf that holds it; -infinity when every ray tests it
  };
  struct alignas(64) ThreadData {
    uint64_t rays = 0;
    std::vector<PendingPrimitive> pending;  // capacity for every primitive of the build
  };
  // A node of the hierarchy: a leaf holds count items from items[first], an inner node (count 0)
  // has its children at nodes[first] and nodes[first + 1].
  struct Node {
    float lo[3], hi[3];
    uint32_t first;
    uint32_t count;
  };
  struct NearestTriangle;

  std::mutex addLock;  // triangles may be added from several threads at once
  std::deque<CoreTriangle> triangles;
  std::deque<CoreMovingTriangle> movingTriangles;
  std::vector<GeometryGenerator*> generators;  // as added: top-level generators and primitives
  std::vector<GeometryGenerator*> primitives;  // what the rays test: plain primitives after the build
  std::vector<GeometryGenerator*> compiled;    // generators whose compile must be released
  std::vector<ThreadData> threadData;          // per render thread, from the last build
  // The hierarchy. Items name a list in their top two bits and an index in it below; items of the
  // lists past the covered counts came after the build and are tested by every ray, as are the
  // items in unbounded, whose box is empty, not finite or beyond any ray's reach.
  std::vector<Node> nodes;
  std::vector<uint32_t> items;
  std::vector<uint32_t> unbounded;
  size_t coveredTriangles = 0, coveredMovingTriangles = 0, coveredPrimitives = 0;
  uint64_t primitiveCount = 0;
  int nextId = 1;
  bool built = false;

  void collect(GeometryGenerator* primitive);
  void buildTree();
  // Forgets the hierarchy: every item is then tested by every ray, as added.
  void dropTree();
  // The nearest hit beyond rc.tMin and before tMax that is not rc.skipId, written into rc.hit.
  bool findNearest(RaycastRecord& rc, ThreadData& thread);
  void testItem(uint32_t item, double entry, const RaycastRecord& rc, NearestTriangle& nearest,
                ThreadData& thread);

  void removeOwned(int threadIndex, GeometryGenerator* generator) override;
  void add(int threadIndex, GeometryGenerator* primitive, GeometryGenerator* owner, int id) override;
  void releasePrimitive(int threadIndex, GeometryGenerator* primitive) override;
};

}  // namespace KUtils
