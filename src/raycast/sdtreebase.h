// The stores and the node build that the static trees share: the ray server's tree over its
// triangles (SDTree) and the per-object trees over one mesh's faces or the bake triangles
// (ObjectSDTree). Primitive is what the primitive store holds and a leaf entry points at.
#pragma once

#include <atomic>
#include <vector>

#include "foundation/sequence.h"
#include "raycast/buildjobs.h"
#include "raycast/buildstatistics.h"
#include "raycast/copylimit.h"
#include "raycast/facebuildrecord.h"
#include "raycast/sdtreenode.h"
#include "raycast/treebuildslot.h"
#include "sobrane/box.h"

namespace KUtils {
class ProgressCallback;
class ThreadManager;
}  // namespace KUtils

// Build tunables that are not the tree parameters.
struct SDTreeSettings {
  int buildSlots = 0;          // build jobs at most at once; 0: one per processor
  int handOffMinFaces = 1500;  // a node hands its upper child to another job only above this
  int blockSize = 20000;       // elements per block of every store
  // The ray server's tree over fewer faces builds on the calling thread, where the jobs cost more
  // than they gain; it is the tree that the jobs would build.
  int threadedMinFaces = 100000;
  // A node of a threaded build with this many records or more shares its passes over them among
  // threads, as many as its share of the faces is of the processors; it is the node that one
  // thread would build.
  int sharedNodeMinRecords = 1 << 17;
  CopyLimit copyLimit{};  // for the ray server's tree
};

// The split that the node build chose: an axis of -1 means none.
struct SDTreeSplit {
  int axis;
  float position;
  double cost;
  bool middle;  // the middle of the faces' bounds, which raises the level
};

template <class Primitive>
class SDTreeBase : public BuildJobs<TreeBuildSlot<SDTreeBase<Primitive>>> {
public:
  using Node = SDTreeNodeOf<Primitive>;
  using Record = FaceBuildRecordOf<Primitive>;
  using Cell = KUtils::Box;
  using Slot = TreeBuildSlot<SDTreeBase>;

  static constexpr float kDefaultFaceLevelCoeff = 2.0f;
  static constexpr int kDefaultMaxLevels = 60;

  float faceLevelCoeff = kDefaultFaceLevelCoeff;  // growth of the leaf face limit with the level
  float minLeafSize = 0.0f;     // shorter cell diagonals make leaves; below 1e-6 counts as 1e-6
  int maxLevels = kDefaultMaxLevels;
  int multithreaded = 1;        // build on the thread manager when one is given

  Node* root = nullptr;         // null: empty tree
  KUtils::Box sceneBox;         // union of the faces' boxes at the last build
  Sequence<Primitive> faces;    // what the tree is built over
  Sequence<Node> nodes;
  Sequence<Primitive*> leaves;  // runs of leaf entries

  SDTreeBase(const SDTreeBase&) = delete;
  SDTreeBase& operator=(const SDTreeBase&) = delete;
  virtual ~SDTreeBase() = default;

  // Builds the subtree over the first count records inside cell into *out (null when empty or
  // stopped). upperStore holds the records waiting for upper children above the node's own.
  // bounds, when given, are the records' boxes grown together as a walk over them grows them;
  // else the node gathers them, and when the records end before count, "[SDTree] Error!\n" goes
  // to the debugger output and the node is built over those read. duplication is the node's, as
  // CopyLimit counts it.
  void buildNode(Node** out, const KUtils::Box& cell, Sequence<Record>& records, int count, int level,
                 KUtils::ProgressCallback* progress, Sequence<Record>& upperStore, int depth,
                 const KUtils::Box* bounds = nullptr, double duplication = 1.0);

  // Faces a node at level may hold and still be a leaf: trunc(1 + level * faceLevelCoeff), times
  // (level - maxLevels / 2 + 1) on the level term from 2 * level >= maxLevels on.
  int leafFaceLimit(int level) const;
  // The best split of a node over count records with bounds inside cell: empty space cut off
  // below or above (strictly cheaper to win) or the middle (cheaper or equal wins), axes x, y, z.
  static SDTreeSplit chooseSplit(const KUtils::Box& cell, const KUtils::Box& bounds,
                                 const KUtils::Vector& middle, const int lowCount[3],
                                 const int highCount[3], int count);
  // Bounds of the parts of the triangle with these corners below and above the plane.
  static void splitFaceBox(const KUtils::Vector corners[3], int axis, float position, KUtils::Box& below,
                           KUtils::Box& above);
  // Counters of the last build. The ray server's tree notes depths in maxDepth, a per-object
  // tree levels.
  const BuildStatistics& statistics() const { return statistics_; }

protected:
  // perObject selects the per-object node rules: no test of the cell box, the level limit applied
  // to the depth, a middle moved by fractions drawn per depth, no duplication test, and leaves in
  // record order without end marker.
  SDTreeBase(const SDTreeSettings& settings, bool perObject);

  // The corners of a face as the build bounds and clips it.
  virtual void faceCorners(const Primitive& face, KUtils::Vector corners[3]) const = 0;

  // The common start of a build: nodes and leaves freed, counters, root and box reset, threads
  // remembered, the threaded mode chosen and the progress started. False when there are no faces.
  bool startBuild(KUtils::ProgressCallback* progress, KUtils::ThreadManager* threads);
  // Appends one record per face to store and grows the scene box; asks for an abort every 5000
  // faces and stops the walk on one. A threaded build over as many faces as a shared node makes
  // them on several threads and asks nothing: its wait for the jobs asks.
  void makeFaceRecords(Sequence<Record>& store, KUtils::ProgressCallback* progress);
  // The slots of a threaded build, made at the first one (logging their number). Every slot
  // takes the build's progress callback; slot 0, marked busy, is returned for the records.
  Slot& prepareSlots(KUtils::ProgressCallback* progress);
  // Queues slot 0 over the scene box at level 1 and depth 1 into root, with the records' bounds
  // when given (see buildNode), waits until every job has ended and throws a job's failure again.
  void runJobs(KUtils::ProgressCallback* progress, const KUtils::Box* bounds = nullptr);
  // After a failed build: no root, no nodes or leaves, every slot empty and free.
  void discardBuild();

  SDTreeSettings settings_;
  BuildStatistics statistics_;
  Primitive* endMarker_ = nullptr;  // the ray server's tree closes its leaves with it
  bool threadedBuild_ = false;

  // After the flat copy, when no node is read any more: the node store counts the nodes that the
  // build made and keeps the blocks that they fill one after another, as when every node was
  // taken from it alone, and the leaf store counts the entries that leaves hold. A threaded build
  // of the ray server's tree takes nodes and entries ahead of need.
  void settleStores();

private:
  friend Slot;

  // Nodes and leaf entries that a job has taken from the stores ahead of need: the next of each
  // and how many are left.
  struct Spares {
    Node* node = nullptr;
    int nodes = 0;
    Primitive** entry = nullptr;
    int entries = 0;
  };
  // What one job carries down its nodes: its share of the statistics and the numbers of nodes and
  // leaf entries it made, added to the tree's when it ends, its spare nodes and entries, handed on
  // to the next job of its slot, and the growth of the progress total, added in batches. Jobs that
  // wrote shared counters or took each node or leaf from the stores on their own would queue for
  // those cache lines at every node. The walks over the records ask it whether the build stopped.
  class Job {
  public:
    Job(SDTreeBase& tree, Spares* carried, KUtils::ProgressCallback* progress);
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // The tree's stopped(progress), reading progress's AbortFlag where it has one.
    bool stopped() const { return tree.stopped(progress, abortFlag); }
    // adjustTotal(progress, delta) now, or while the tree's total is summed, with the deltas held
    // back for a batch of nodes or until the job ends.
    void adjustTotal(int delta);

    SDTreeBase& tree;
    Spares* carried;      // the slot's spares, or null
    Spares spare;
    KUtils::ProgressCallback* progress;
    const AbortFlag* abortFlag;  // progress's, or null
    bool takesAhead;      // the threaded build of the ray server's tree
    int maxDepth = 0;
    int leafCount = 0;
    unsigned levelSum = 0;
    int nodeCount = 0;
    int entryCount = 0;
    int heldTotal = 0;    // deltas not yet added to the total
    int heldNodes = 0;    // nodes whose deltas heldTotal holds
  };

  // buildNode within job, with the job's progress callback.
  void buildSubtree(Job& job, Node** out, const KUtils::Box& cell, Sequence<Record>& records, int count, int level,
                    Sequence<Record>& upperStore, int depth, const KUtils::Box* bounds, double duplication);
  // The job of slot: its subtree, with the spare nodes of the slot's earlier jobs.
  void runSlot(Slot& slot);
  Node* newNode(Job& job);
  // leafFaceLimit(level), read from a table for the default tree parameters: the rule's long
  // double arithmetic costs more than the rest of a small node's tests.
  int nodeLeafLimit(int level) const;
  void makeLeaf(Job& job, Node* node, Sequence<Record>& records, int count, int level);
  // The records of makeFaceRecords over parts threads.
  void makeFaceRecordsShared(Sequence<Record>& store, int parts);
  // The threads that share the passes over a node's count records: 1 unless the node is large.
  int nodeParts(int count) const;
  // Calls visit(state, record) on each of the first count records, in order within each of as many
  // contiguous parts as there are states, the parts on the thread manager; part i starts from
  // and ends in states[i]. Answers how many records there were, fewer when the Sequence ends
  // first.
  template <class State, class Visit>
  int visitParts(Sequence<Record>& records, int count, std::vector<State>& states, Visit visit);
  // Grows bounds by the boxes of the first count records over parts threads, to the box that one
  // thread's walk gives; answers how many records there were.
  int gatherBounds(Sequence<Record>& records, int count, int parts, KUtils::Box& bounds);
  // Whether the first count records are parts of at most limit faces, faces with the same three
  // corners counting as one. No plane parts copies of a face, so splitting a node of such copies
  // would list every copy in each cell below, level after level.
  bool facesAtMost(Sequence<Record>& records, int count, int limit) const;
  // Counts of the first count records per axis with the box's minimum at or below middle (low)
  // and its maximum at or above it (high), over parts threads.
  void countSides(Sequence<Record>& records, int count, int parts, const KUtils::Vector& middle, int lowCount[3],
                  int highCount[3]);
  // Hands the record, or its parts below and above the plane when it straddles it, to lower and
  // upper. Inlined into the walks, which keep their state in registers: only the parts are
  // computed out of line.
  template <class Lower, class Upper>
  void splitRecord(const Record& record, int axis, float position, Lower& lower, Upper& upper);
  // The sides of the plane that the record's parts go to (see splitSides in the builder), with
  // the clipped parts of a straddling record in below and above.
  int splitParts(const Record& record, int axis, float position, KUtils::Box& below, KUtils::Box& above) const;
  // What a split hands to the children: their record counts and bounds. The upper child's bounds
  // are those of its records walked in reverse when upperReversed, as they come off the stack.
  struct SplitResult {
    int lowerCount = 0;
    int upperCount = 0;
    KUtils::Box lowerBounds;
    KUtils::Box upperBounds;
  };
  // The split of a node's first count records into the lower child's, written over them from the
  // front of records, and the upper child's, appended to upper, in record order, on this thread;
  // the progress total grows by the records added. False when an abort came.
  bool splitWalk(Job& job, Sequence<Record>& records, int count, int axis, float position, Sequence<Record>& upper,
                 bool upperReversed, SplitResult& result);
  // The split of a node's first count records into the lower child's at the front of records and
  // the upper child's appended to upper, both in the order that one thread's walk writes them,
  // over parts threads; the progress total grows by the records added. False when the build
  // stopped.
  bool splitShared(Job& job, Sequence<Record>& records, int count, int parts, int axis, float position,
                   Sequence<Record>& upper, bool upperReversed, SplitResult& result);

  bool perObject_;
  std::vector<Spares> slotSpares_;   // per slot, for the slot's next job
  std::atomic<int> madeNodes_{0};    // nodes made by the jobs that have ended
  std::atomic<int> madeEntries_{0};  // leaf entries made by the jobs that have ended
};
