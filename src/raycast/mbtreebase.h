// The stores and the build that the motion-blur trees share: the ray server's tree over its
// moving triangles (MBTree) and the per-mesh trees over the faces of a mesh between two geometry
// samples (MeshMBTree). The tree is a kd-tree over x, y, z and time whose nodes carry the mean
// velocity of their faces; a node's splitting plane moves with that velocity. Primitive is what
// the primitive store holds and a leaf entry points at.
#pragma once

#include "foundation/sequence.h"
#include "raycast/buildjobs.h"
#include "raycast/buildstatistics.h"
#include "raycast/copylimit.h"
#include "raycast/mbtreenode.h"
#include "raycast/movingfacerecord.h"
#include "raycast/treebuildslot.h"
#include "raycast/velocitybox.h"

namespace KUtils {
class ProgressCallback;
class ThreadManager;
}  // namespace KUtils

// Build tunables that are not the tree parameters.
struct MBTreeSettings {
  int buildSlots = 0;          // slots of a multithreaded build; 0: one per processor
  int handOffMinFaces = 1500;  // a node hands its upper child to another job only above this
  int blockSize = 20000;       // elements per block of the primitive, node and leaf stores
  CopyLimit copyLimit{};  // for the ray server's tree
};

// Traversals keep their stack in the caller's frame, so no node is deeper than this: a
// maxLevels above kMBTreeMaxDepth - 1 acts as kMBTreeMaxDepth - 1.
constexpr int kMBTreeMaxDepth = 128;

template <class Primitive>
class MBTreeBase : public BuildJobs<TreeBuildSlot<MBTreeBase<Primitive>>> {
public:
  using Node = MBTreeNodeOf<Primitive>;
  using Record = MovingFaceRecordOf<Primitive>;
  using Cell = VelocityBox;
  using Slot = TreeBuildSlot<MBTreeBase>;

  // The factors by which a per-mesh traversal widens a leaf's entry and exit distances; set by
  // every build over faces to 1 - 2^-12 and 1 + 2^-12.
  float leafEntryFactor = 1.0f;
  float leafExitFactor = 1.0f;
  int maxLevels = 60;
  float faceLevelCoeff = 2.0f;  // growth of the leaf face limit with the level
  float minLeafSize = 0.0f;     // shorter cell diagonals make leaves
  int multithreaded = 1;        // build with one slot per processor, else with one

  Sequence<Primitive> faces;    // what the tree is built over
  Sequence<Node> nodes;
  Sequence<Primitive*> leaves;  // runs of leaf entries
  Node* root = nullptr;         // null: empty tree
  // Velocity 0; bounds every face over [0, 1], its space bounds widened outwards by one unit of
  // their 13th bit. Empty for an empty tree.
  VelocityBox rootCell;

  MBTreeBase(const MBTreeBase&) = delete;
  MBTreeBase& operator=(const MBTreeBase&) = delete;
  virtual ~MBTreeBase() = default;

  // Builds the subtree over the first count records of records inside cell (in the frame of the
  // parent's velocity) into *out: null when empty or stopped. The records of upper children still
  // to build wait at the end of records, and each call leaves that end as it found it.
  // duplication is the node's, as CopyLimit counts it.
  void buildNode(Node** out, const VelocityBox& cell, Sequence<Record>& records, int count, int level,
                 KUtils::ProgressCallback* progress, Sequence<Record>& stack, int depth, double duplication = 1.0);
  // A node at level with fewer faces is a leaf: trunc(1 + level * faceLevelCoeff), times
  // (level - maxLevels / 2 + 1) on the level term from 2 * level >= maxLevels on.
  int leafFaceLimit(int level) const;
  // The bounds of the parts of face on either side of the moving plane at position on axis (3:
  // time). upper's velocity is the plane's and its time range the cell's; lower's velocity is
  // the frame of both results, which come back with that velocity.
  void splitFace(const Primitive& face, int axis, float position, VelocityBox& lower, VelocityBox& upper) const;
  // Counters of the last build: depths in maxDepth, leaves with their levels.
  const BuildStatistics& statistics() const { return statistics_; }
  // The record of face over its interval inside [0, 1], as the build starts it.
  Record faceRecord(Primitive& face) const;

protected:
  // minLeafFloor is the least size that minLeafSize counts as: 1e-6 for the ray server's tree, 0
  // for the per-mesh trees. boundCopies: the ray server's tree, whose nodes the settings' copy
  // limit applies to.
  MBTreeBase(const MBTreeSettings& settings, float minLeafFloor, bool boundCopies = false);

  // The corners of face at the start and at the end of its interval [t0, t1], which is [0, 1]
  // for the per-mesh trees.
  virtual void faceMotion(const Primitive& face, KUtils::Vector start[3], KUtils::Vector end[3], float& t0,
                          float& t1) const = 0;

  // Builds over the faces: the stores of the last build freed, one record per face, the root
  // cell, the jobs on threads (null: on the calling thread) and the interval factors. Without
  // progress nothing is logged and nothing aborts. False when there are no faces. A failure
  // empties the tree and is thrown again once every job has ended.
  bool buildTree(KUtils::ProgressCallback* progress, KUtils::ThreadManager* threads);
  // Frees the faces, nodes and leaves; the tree becomes empty.
  void freeStores();

  MBTreeSettings settings_;
  BuildStatistics statistics_;

private:
  friend Slot;

  Node* newNode(const KUtils::Vector& velocity);
  void makeLeaf(Node* node, Sequence<Record>& records, int count, int level);
  // Whether the first count records are parts of at most limit faces, faces with the same corners
  // and the same motion over the same interval counting as one. No plane parts copies of a face,
  // so splitting a node of such copies would list every copy in each cell below, level after level.
  bool facesAtMost(Sequence<Record>& records, int count, int limit) const;
  void prepareSlots(int count, KUtils::ProgressCallback* progress);
  void discardBuild();

  float minLeafFloor_;
  bool boundCopies_;
};

// The point of a face's corner at time t of its interval [t0, t1], in double precision: start +
// (end - start) times the fraction of the interval, which is 0 for an interval without duration.
inline MovingPoint movingCorner(const KUtils::Vector& start, const KUtils::Vector& end, float t0, float t1, float t) {
  double span = static_cast<double>(t1) - t0;
  double fraction = span != 0.0 ? (static_cast<double>(t) - t0) / span : 0.0;
  MovingPoint point;
  for (int axis = 0; axis < 3; axis++)
    point.p[axis] = start[axis] + (static_cast<double>(end[axis]) - start[axis]) * fraction;
  point.t = t;
  return point;
}
