// The ray-casting interface that the core drives: geometry collection, tree build, queries, ids
// and counts. RayServerInterface adds the tree parameters; the table order of both is the core's.
#pragma once

#include <cstdint>

namespace KUtils {

class Box;
class DynamicGeometryManager;
class GeometryGenerator;
class HitReceiver;
class ProgressCallback;
class ThreadManager;
struct RaycastRecord;

// The tree parameters, one block of three 32-bit words in this order.
struct RayCasterParams {
  int maxLevels;
  float faceLevelCoeff;
  float minLeafSize;
};

class RayCaster {
public:
  virtual ~RayCaster() = default;

  // Stores a static triangle with corners p0, p1, p2 (x, y, z each); a degenerate or non-finite
  // one is dropped. Safe from several threads at once. Answers 1.
  virtual int addStaticTriangle(GeometryGenerator* owner, int id, const float corners[9]) = 0;
  // Stores a triangle moving from start to end over [t0, t1]; dropped when non-finite at either
  // end or degenerate at both. Safe from several threads at once. Answers 1.
  virtual int addMovingTriangle(GeometryGenerator* owner, int id, const float start[9],
                                const float end[9], float t0, float t1) = 0;
  // Writes owner and id into the generator and keeps it outside all trees. Answers 1.
  virtual int addOutsideGenerator(GeometryGenerator* generator, GeometryGenerator* owner, int id) = 0;
  // The same for a static generator of the on-demand trees. Answers 1.
  virtual int addStaticGenerator(GeometryGenerator* generator, GeometryGenerator* owner, int id) = 0;
  // The same for a moving generator of the on-demand trees. Answers 1.
  virtual int addMovingGenerator(GeometryGenerator* generator, GeometryGenerator* owner, int id) = 0;
  // Builds everything collected for threadCount render threads; progress and threads may be null
  // (no log, single-threaded). Answers 1.
  virtual int build(int threadCount, DynamicGeometryManager* manager, ProgressCallback* progress,
                    ThreadManager* threads) = 0;
  // The scene box of the built trees into out; empty (1e20 / -1e20) without geometry.
  virtual Box* getBBox(Box* out) = 0;
  // Counts the frame's primitives and frees the frame's geometry; ids restart at 1. Answers 0.
  virtual int freeFrameData() = 0;
  // Frees everything collected and built; the generators themselves stay their owners'.
  virtual void freeAll() = 0;
  // Reports the hits of rc's ray to receiver nearest first; step is added to a reported distance
  // to start the next search. Answers the number of hits reported (1 when the receiver stopped at
  // the first), 0 without a hit or before a build.
  virtual int intersect(RaycastRecord& rc, int threadIndex, HitReceiver* receiver, double step) = 0;
  // Primitives of the last frame, counted by freeFrameData.
  virtual uint64_t getPrimitiveCount() = 0;
  // Queries since the last build, all threads together; 0 before the first build.
  virtual uint64_t getRaycastCount() = 0;
  // One new id; INT_MAX is never handed out, the counter wraps to 1 instead.
  virtual int newId() = 0;
  // The first of n consecutive new ids; a run that would reach 2^31 starts at 1.
  virtual int reserveIds(int n) = 0;
};

// The corners of triangles added together, asked from several threads at once.
class TriangleSource {
public:
  // Writes triangle i's corners p0, p1, p2 (x, y, z each); false leaves the triangle out.
  virtual bool corners(int i, float out[9]) const = 0;

protected:
  ~TriangleSource() = default;
};

class RayServerInterface : public RayCaster {
public:
  // Takes the tree parameters for the next collection and resets ids and per-build data.
  virtual void setParams(const RayCasterParams& params) = 0;
  // Stores the static triangles 0 .. count - 1 of source with ids firstId + i, where count calls
  // of addStaticTriangle in the order of i would put them and with the same ones dropped; threads
  // (may be null) share the work. Answers 1.
  virtual int addStaticTriangles(GeometryGenerator* owner, int firstId, int count, const TriangleSource& source,
                                 ThreadManager* threads) = 0;
};

}  // namespace KUtils
