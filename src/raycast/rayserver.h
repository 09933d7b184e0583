// The renderer's own ray server: collects the frame's triangles and generators with their ids,
// builds the trees over them on the worker threads, and reports the hits of a ray nearest first
// (rayserverquery.cpp).
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/quilmarexport.h"
#include "raycast/mbtree.h"
#include "raycast/movingndtree.h"
#include "raycast/sdtree.h"
#include "raycast/staticndtree.h"
#include "sobrane/geometrygenerator.h"
#include "sobrane/raycastrecord.h"
#include "sobrane/raycaster.h"
#include "sobrane/table.h"

class HitCache;
struct RayServerThreadData;

class RayServer : public KUtils::RayServerInterface {
public:
  // Empty, with the tree parameters (40, 2.0, 0.0) until the core sets its own.
  explicit RayServer(const SDTreeSettings& settings = SDTreeSettings(),
                     const MBTreeSettings& movingSettings = MBTreeSettings());
  // Frees everything as freeAll does.
  ~RayServer() override;
  RayServer(const RayServer&) = delete;
  RayServer& operator=(const RayServer&) = delete;

  int addStaticTriangle(KUtils::GeometryGenerator* owner, int id, const float corners[9]) override;
  // Large counts are shared by threads in contiguous chunks: each counts the triangles it keeps,
  // then builds them in their places; other adds wait meanwhile.
  int addStaticTriangles(KUtils::GeometryGenerator* owner, int firstId, int count, const KUtils::TriangleSource& source,
                         KUtils::ThreadManager* threads) override;
  int addMovingTriangle(KUtils::GeometryGenerator* owner, int id, const float start[9],
                        const float end[9], float t0, float t1) override;
  int addOutsideGenerator(KUtils::GeometryGenerator* generator, KUtils::GeometryGenerator* owner, int id) override;
  int addStaticGenerator(KUtils::GeometryGenerator* generator, KUtils::GeometryGenerator* owner, int id) override;
  int addMovingGenerator(KUtils::GeometryGenerator* generator, KUtils::GeometryGenerator* owner, int id) override;
  // A failure of the tree build is thrown on; the server then answers no query.
  int build(int threadCount, KUtils::DynamicGeometryManager* manager, KUtils::ProgressCallback* progress,
            KUtils::ThreadManager* threads) override;
  KUtils::Box* getBBox(KUtils::Box* out) override;
  int freeFrameData() override;
  void freeAll() override;
  // No allocation after a thread's first query at a nesting level; no lock.
  int intersect(KUtils::RaycastRecord& rc, int threadIndex, KUtils::HitReceiver* receiver, double step) override;
  uint64_t getPrimitiveCount() override;
  uint64_t getRaycastCount() override;
  int newId() override;
  int reserveIds(int n) override;
  // Also releases the thread records and frozen generator lists of the last build.
  void setParams(const KUtils::RayCasterParams& params) override;

  // The static triangle tree, for inspection.
  const SDTree& staticTree() const { return sdTree_; }
  // The on-demand trees over static and moving generators, for inspection.
  const StaticNDTree& staticGeneratorTree() const { return staticNDTree_; }
  const MovingNDTree& movingGeneratorTree() const { return movingNDTree_; }

private:
  // Trees searched before the generators outside them, in this order.
  enum TreeSource { kStaticTriangles, kMovingTriangles, kStaticGenerators, kMovingGenerators, kTreeSourceCount };

  // The hits of the tree sources kept from one pass of a query to the next.
  struct TreeHits {
    int cached[kTreeSourceCount];
    KUtils::HitState hits[kTreeSourceCount];
    // Owner of a cached on-demand tree hit, pinned (by the search that found it) until the hit is
    // dropped: a restored hit must not have been collapsed meanwhile.
    KUtils::GeometryGenerator* pinned[kTreeSourceCount];
  };

  // intersect's query; kStaticOnly when the server holds static triangles and nothing else.
  template <bool kStaticOnly>
  int query(KUtils::RaycastRecord& rc, int threadIndex, KUtils::HitReceiver* receiver, double step);
  int searchTree(int source, KUtils::RaycastRecord& rc);
  // cache: the query's, null without generators outside the trees.
  bool searchSources(KUtils::RaycastRecord& rc, HitCache* cache, TreeHits& trees, int& lastSource);
  // Makes owner, pinned already or null, the tree's pinned owner, releasing the one before.
  void keepPin(TreeHits& trees, int tree, KUtils::GeometryGenerator* owner, int threadIndex);
  void releaseBuild();

  SDTree sdTree_;
  MBTree mbTree_;
  StaticNDTree staticNDTree_;
  MovingNDTree movingNDTree_;
  KUtils::Table<KUtils::GeometryGenerator*, 1000> staticGenerators_;
  KUtils::Table<KUtils::GeometryGenerator*, 1000> movingGenerators_;
  KUtils::Table<KUtils::GeometryGenerator*, 1000> outsideGenerators_;
  int threadCount_ = 0;
  std::unique_ptr<RayServerThreadData[]> threadData_;  // null until a build
  std::unique_ptr<KUtils::GeometryGenerator*[]> frozenStatic_;
  std::unique_ptr<KUtils::GeometryGenerator*[]> frozenMoving_;
  std::unique_ptr<KUtils::GeometryGenerator*[]> frozenOutside_;
  int frozenOutsideCount_ = 0;  // the queries' generator count, fixed at the build
  uint64_t primitiveCount_ = 0;
  KUtils::RayCasterParams params_;
  KUtils::DynamicGeometryManager* manager_ = nullptr;
  int idCounter_ = 1;
};

// A new ray server, owned by the caller. Exported for the plug-ins' tests, which trace their
// primitives through the renderer's own server.
QUILMAR_EXPORT RayServer* newRayServer();
// Registers newRayServer with the core as the maker of the ray server of every sequence that names
// none; the module entry calls it when the plug-in loads. withdrawRayServer undoes it at unload.
void registerRayServer();
void withdrawRayServer();
