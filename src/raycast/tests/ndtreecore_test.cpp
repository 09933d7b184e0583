#include "raycast/ndtreecore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

#include "raycast/movingndtree.h"
#include "raycast/staticndtree.h"
#include "sobrane/raycastrecord.h"
#include "testgenerators.h"

using KUtils::Box;
using KUtils::GeometryGenerator;
using KUtils::RaycastRecord;
using KUtils::Vector;

namespace {

// What both on-demand trees must do alike, run for each.
template <class Tree>
class OnDemandTree : public testing::Test {
protected:
  static constexpr bool kMoving = std::is_same_v<Tree, MovingNDTree>;
  using Scene = GridScene<Tree>;
};

using Trees = testing::Types<StaticNDTree, MovingNDTree>;
TYPED_TEST_SUITE(OnDemandTree, Trees);

// Runs body(thread) on CountingManager::kThreads threads at once.
template <class Body>
void onAllThreads(Body body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < CountingManager::kThreads; t++) threads.emplace_back(body, t);
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

TEST(NDTree, LeafEntryLimitFollowsTheLevelRule) {
  NDTree tree;
  const struct {
    int level, limit;
  } cases[] = {{0, 1}, {10, 21}, {29, 59}, {30, 61}, {40, 881}};
  for (const auto& c : cases) EXPECT_EQ(tree.leafEntryLimit(c.level), c.limit) << "level " << c.level;
}

TYPED_TEST(OnDemandTree, RemovalAdvancesTheStampUnlessTheBoundsAreEmpty) {
  typename TestFixture::Scene scene(2, TestFixture::kMoving);
  SolidBox empty(Box(), Vector(0, 0, 0), 1.0f, 0.0f);
  SolidBox elsewhere(Box(Vector(50.0f, 50.0f, 50.0f), Vector(51.0f, 51.0f, 51.0f)));
  scene.manager.lock(0, 0, 0);
  scene.tree.removeOwned(0, &empty);
  EXPECT_EQ(scene.tree.stamp(), 0);
  scene.tree.removeOwned(0, &elsewhere);
  EXPECT_EQ(scene.tree.stamp(), 1);
  scene.manager.unlock(0);
}

TYPED_TEST(OnDemandTree, EightThreadsCompileEachGeneratorOnceWithCorrectHits) {
  const int n = 8;
  typename TestFixture::Scene scene(n, TestFixture::kMoving);
  const std::vector<GridRay> rays = gridRays(n, 4000);
  std::vector<double> expected;
  for (const GridRay& ray : rays) expected.push_back(referenceHit(scene.cells, ray));
  std::vector<double> got(rays.size());
  onAllThreads([&](int t) {
    for (size_t k = static_cast<size_t>(t); k < rays.size(); k += CountingManager::kThreads) got[k] = scene.trace(rays[k], t);
  });
  for (size_t k = 0; k < rays.size(); k++) EXPECT_DOUBLE_EQ(got[k], expected[k]) << "ray " << k;
  // The rays cross every cell at some time it exists, so each generator is compiled, by one thread.
  for (auto& cell : scene.cells) EXPECT_EQ(cell->compiles.load(), 1) << cell->i << "," << cell->j;
  EXPECT_EQ(scene.manager.pins.load(), 0);
  EXPECT_EQ(scene.manager.openQueries(), 0);
}

TYPED_TEST(OnDemandTree, MemoryLimitCollapsesAndRecompilesWithTheSameHits) {
  const int n = 6;
  typename TestFixture::Scene reference(n, TestFixture::kMoving);
  const std::vector<GridRay> rays = gridRays(n, 600);
  // Room for the pools and about three compiled generators.
  const int64_t limit = static_cast<int64_t>(reference.tree.memoryFigure()) + 3 * CellGenerator::kBytes;
  typename TestFixture::Scene limited(n, TestFixture::kMoving, limit);
  for (int pass = 0; pass < 2; pass++)
    for (const GridRay& ray : rays) {
      EXPECT_DOUBLE_EQ(limited.trace(ray, 0), reference.trace(ray, 0));
      EXPECT_LE(limited.manager.memory(), limit);
    }
  int recompiled = 0;
  for (auto& cell : limited.cells) recompiled += cell->compiles.load() > 1;
  EXPECT_GT(recompiled, 0);
}

TYPED_TEST(OnDemandTree, ReportsThePoolMemoryToTheManager) {
  typename TestFixture::Scene scene(2, TestFixture::kMoving);
  const uint64_t entryBytes = TestFixture::kMoving ? 64 : 32, nodeBytes = TestFixture::kMoving ? 84 : 52;
  EXPECT_EQ(scene.tree.memoryFigure(), 312u + (20u + entryBytes * 40000u) + (20u + nodeBytes * 20000u));
  EXPECT_EQ(scene.manager.memory(), 0);
  scene.trace({Vector(0.5f, 0.5f, 5.0f), Vector(0.0f, 0.0f, -1.0f), 0.0f}, 0);
  EXPECT_EQ(scene.manager.memory(), static_cast<int64_t>(scene.tree.memoryFigure()) + CellGenerator::kBytes);
}

TYPED_TEST(OnDemandTree, SearchWaitingForTheLockRestartsAfterARemoval) {
  typename TestFixture::Scene scene(2, TestFixture::kMoving);
  const GridRay straight{Vector(0.5f, 0.5f, 5.0f), Vector(0.0f, 0.0f, -1.0f), 0.0f};
  const GridRay slanted{Vector(0.2f, 0.2f, 5.0f), Vector(0.12f, 0.12f, -1.0f), 0.0f};  // crosses all four cells
  ASSERT_DOUBLE_EQ(scene.trace(straight, 0), referenceHit(scene.cells, straight));
  scene.manager.lock(0, 0, 0);
  double got = 0.0;
  std::thread searcher([&] { got = scene.trace(slanted, 1); });
  while (!scene.manager.waiting[1]) std::this_thread::yield();
  const int stamp = scene.tree.stamp();
  CellGenerator* first = scene.cells[0].get();
  scene.manager.collapse(0, first);
  EXPECT_GT(scene.tree.stamp(), stamp);
  scene.manager.unlock(0);
  searcher.join();
  EXPECT_DOUBLE_EQ(got, referenceHit(scene.cells, slanted));
  EXPECT_GE(scene.manager.lockCalls[1].load(), 2);
  EXPECT_EQ(first->compiles.load(), 2);
}

TYPED_TEST(OnDemandTree, ExpansionSplitsAndPublishesChildren) {
  typename TestFixture::Scene scene(4, TestFixture::kMoving);
  auto* root = scene.tree.root();
  ASSERT_TRUE(root->flags.load() & NDTree::kLeaf);
  EXPECT_EQ(root->count.load(), 16);
  scene.tree.expandNode(root);
  const uint32_t flags = root->flags.load();
  EXPECT_FALSE(flags & NDTree::kLeaf);
  EXPECT_TRUE(flags & NDTree::kExpanded);
  int children = 0;
  for (auto& child : root->child)
    if (auto* node = child.load()) {
      children++;
      EXPECT_EQ((node->flags.load() & NDTree::kLevelMask) >> NDTree::kLevelShift, 1u);
      EXPECT_TRUE(node->flags.load() & NDTree::kLeaf);
    }
  EXPECT_EQ(children, 2);
  // Expansion is tried once: a second call leaves the node as it is.
  scene.tree.expandNode(root);
  EXPECT_EQ(root->flags.load(), flags);
}

TYPED_TEST(OnDemandTree, GeneratorsCoveringTheNodeStayAndTheLeafIsNotSplit) {
  CountingManager manager;
  TypeParam tree;
  tree.start(&manager, 1);
  std::vector<std::unique_ptr<CellGenerator>> cells;
  for (int k = 0; k < 3; k++) cells.push_back(std::make_unique<CellGenerator>(0, 0, Vector(0, 0, 0), 0.0f, 1.0f));
  for (auto& cell : cells) tree.add(0, cell.get(), nullptr, 0);
  auto* root = tree.root();
  tree.expandNode(root);
  EXPECT_TRUE(root->flags.load() & NDTree::kLeaf);
  EXPECT_TRUE(root->flags.load() & NDTree::kExpanded);
  EXPECT_EQ(root->count.load(), 3);
}

// Ten entries that all reach both sides of the split: duplicating them (A + B = 20) is allowed up
// to 7/3 of the count at level 0, falling to 5/3 at level 30 of 60. The entry limit is held at 1
// so that only the duplication rule decides.
TYPED_TEST(OnDemandTree, SplitIsRefusedWhenItWouldDuplicateTooManyEntries) {
  for (const auto& [level, splits] : {std::pair{0, true}, std::pair{30, false}}) {
    SCOPED_TRACE(level);
    CountingManager manager;
    TypeParam tree;
    tree.start(&manager, 1);
    tree.faceLevelCoeff = 0.0f;
    std::vector<std::unique_ptr<SolidBox>> boxes;
    for (int k = 0; k < 10; k++)
      boxes.push_back(std::make_unique<SolidBox>(Box(Vector(0, 0, 0), Vector(10, 1, 1)), Vector(0, 0, 0), 0.0f, 1.0f));
    for (auto& box : boxes) tree.add(0, box.get(), nullptr, 0);
    auto* root = tree.root();
    root->flags.store((root->flags.load() & ~NDTree::kLevelMask) | (static_cast<uint32_t>(level) << NDTree::kLevelShift));
    tree.expandNode(root);
    EXPECT_EQ((root->flags.load() & NDTree::kLeaf) == 0, splits);
  }
}

// A generator covering the node stays in its own list while the plain entries, all below the
// split, go to child 0; child 1 stays null. A later generator covering the interior node stays
// there too and makes the node wait for a compile again.
TYPED_TEST(OnDemandTree, CoveringGeneratorsStayInTheNodeAndAnEmptySideHasNoChild) {
  CountingManager manager;
  TypeParam tree;
  tree.start(&manager, 1);
  CellGenerator covering(0, 0, Vector(0, 0, 0), 0.0f, 1.0f), later(0, 0, Vector(0, 0, 0), 0.0f, 1.0f);
  SolidBox a(Box(Vector(0.1f, 0.1f, 0.1f), Vector(0.2f, 0.9f, 0.9f)), Vector(0, 0, 0), 0.0f, 1.0f);
  SolidBox b(Box(Vector(0.2f, 0.1f, 0.1f), Vector(0.3f, 0.9f, 0.9f)), Vector(0, 0, 0), 0.0f, 1.0f);
  for (GeometryGenerator* primitive : {static_cast<GeometryGenerator*>(&covering), static_cast<GeometryGenerator*>(&a),
                                       static_cast<GeometryGenerator*>(&b)})
    tree.add(0, primitive, nullptr, 0);
  auto* root = tree.root();
  tree.expandNode(root);
  ASSERT_FALSE(root->flags.load() & NDTree::kLeaf);
  ASSERT_NE(root->child[0].load(), nullptr);
  EXPECT_EQ(root->child[0].load()->count.load(), 2);
  EXPECT_EQ(root->child[1].load(), nullptr);
  EXPECT_EQ(root->count.load(), 1);
  EXPECT_EQ(root->head.load()->primitive, &covering);

  root->flags.fetch_or(NDTree::kComplete);
  tree.add(0, &later, nullptr, 0);
  EXPECT_EQ(root->count.load(), 2);
  EXPECT_FALSE(root->flags.load() & NDTree::kComplete);
}

// Nodes holding only plain primitives are locked once, by the first ray, and complete after it.
TYPED_TEST(OnDemandTree, PlainNodesAreLockedOnlyByTheFirstRay) {
  CountingManager manager;
  TypeParam tree;
  tree.start(&manager, 1);
  std::vector<std::unique_ptr<SolidBox>> boxes;
  for (int k = 0; k < 8; k++)
    boxes.push_back(std::make_unique<SolidBox>(Box(Vector(k * 2.0f, 0, 0), Vector(k * 2.0f + 1, 1, 1)),
                                               Vector(0, 0, 0), 0.0f, 1.0f));
  for (auto& box : boxes) tree.add(0, box.get(), nullptr, 0);
  const GridRay along{Vector(-5, 0.5f, 0.5f), Vector(1, 0.01f, 0.01f), 0.5f};
  RaycastRecord first = gridQuery(along);
  ASSERT_EQ(tree.search(&first, 0, first.tMax), 1);
  const int locks = manager.lockCalls[0].load();
  EXPECT_GT(locks, 0);
  RaycastRecord second = gridQuery(along);
  ASSERT_EQ(tree.search(&second, 0, second.tMax), 1);
  EXPECT_EQ(manager.lockCalls[0].load(), locks);
  EXPECT_DOUBLE_EQ(second.hit.distance, first.hit.distance);
}

// The failed compile leaves the cell to compile anew, which the next ray does.
TYPED_TEST(OnDemandTree, ExceptionFromACompileReleasesTheLockEndsTheQueryAndLeavesTheGeneratorUncompiled) {
  typename TestFixture::Scene scene(2, TestFixture::kMoving);
  CellGenerator& cell = *scene.cells[0];
  cell.throwOnCompile = true;
  const GridRay down{Vector(0.5f, 0.5f, 5.0f), Vector(0.0f, 0.0f, -1.0f), 0.0f};
  EXPECT_THROW(scene.trace(down, 0), std::runtime_error);
  EXPECT_EQ(scene.manager.depth.load(), 0);
  EXPECT_EQ(scene.manager.openQueries(), 0);
  EXPECT_EQ(scene.manager.isCompiled(&cell), 0);

  cell.throwOnCompile = false;
  EXPECT_DOUBLE_EQ(scene.trace(down, 0), referenceHit(scene.cells, down));
  EXPECT_EQ(scene.manager.isCompiled(&cell), 1);
  EXPECT_EQ(scene.manager.compileCount(&cell), 1);
}

// A plain primitive that holds the search testing it until let go.
class GatePrimitive : public SolidBox {
public:
  using SolidBox::SolidBox;
  std::atomic<int> state{0};  // 1 while a search waits in it, 2 once it may go on

  int intersect(RaycastRecord*) override {
    state = 1;
    while (state != 2) std::this_thread::yield();
    return 0;
  }
};

// A search that walks a leaf's list while another thread splits the leaf keeps walking that
// list: the plain entries moved to the children are copies, and the old ones stay as they were
// until every search that was in the tree when they were unlinked has ended or waited for the lock.
TYPED_TEST(OnDemandTree, SplitLeavesTheOldListIntactUntilTheSearchesEnd) {
  CountingManager manager;
  TypeParam tree;
  tree.start(&manager, 2);
  tree.maxLevels = -1;  // no split until the searcher stands in the leaf
  std::vector<std::unique_ptr<SolidBox>> boxes;
  for (int k = 0; k < 12; k++)
    boxes.push_back(std::make_unique<SolidBox>(Box(Vector(k * 2.0f, 0, 0), Vector(k * 2.0f + 1, 1, 1)),
                                               Vector(0, 0, 0), 0.0f, 1.0f));
  GatePrimitive gate(Box(Vector(100, 0, 0), Vector(101, 1, 1)), Vector(0, 0, 0), 0.0f, 1.0f);
  tree.add(0, &gate, nullptr, 0);
  for (auto& box : boxes) tree.add(0, box.get(), nullptr, 0);
  auto walk = [](auto* entry) {
    std::vector<GeometryGenerator*> seen;
    for (; entry; entry = entry->next.load()) seen.push_back(entry->primitive);
    return seen;
  };

  // Thread 1's search walks the root's list and waits inside the gate, its last entry.
  std::thread searcher([&] {
    RaycastRecord rc = gridQuery({Vector(100.5f, 0.5f, 5.0f), Vector(0, 0, -1), 0.5f});
    tree.search(&rc, 1, rc.tMax);
  });
  while (gate.state != 1) std::this_thread::yield();
  auto* root = tree.root();
  auto* oldHead = root->head.load();
  const std::vector<GeometryGenerator*> before = walk(oldHead);
  ASSERT_EQ(before.size(), boxes.size() + 1);

  // Meanwhile the leaf is split, entries are added and what may be given back is given back.
  SolidBox unrelated(Box(Vector(-9, -9, -9), Vector(-8, -8, -8)), Vector(0, 0, 0), 0.0f, 1.0f);
  std::vector<std::unique_ptr<SolidBox>> more;
  manager.lock(0, 0, 0);
  tree.maxLevels = 60;
  tree.expandNode(root);
  EXPECT_FALSE(root->flags.load() & NDTree::kLeaf);
  const int live = tree.liveEntries();
  for (int k = 0; k < 20; k++) {
    more.push_back(std::make_unique<SolidBox>(Box(Vector(k * 1.5f, 0, 0), Vector(k * 1.5f + 1, 1, 1)),
                                              Vector(0, 0, 0), 0.0f, 1.0f));
    tree.add(0, more.back().get(), nullptr, 0);
  }
  tree.removeOwned(0, &unrelated);
  tree.removeOwned(0, &unrelated);
  manager.unlock(0);
  EXPECT_EQ(walk(oldHead), before);
  EXPECT_GE(tree.liveEntries(), live + 20);

  gate.state = 2;
  searcher.join();
  const int liveBefore = tree.liveEntries();
  manager.lock(0, 0, 0);
  tree.removeOwned(0, &unrelated);
  manager.unlock(0);
  EXPECT_EQ(tree.liveEntries(), liveBefore - static_cast<int>(before.size()));
}

TYPED_TEST(OnDemandTree, EightThreadsUnderASmallMemoryLimitNeverMeetAFreedElement) {
  const int n = 10;
  typename TestFixture::Scene reference(n, TestFixture::kMoving);
  const int64_t limit = static_cast<int64_t>(reference.tree.memoryFigure()) + 4 * CellGenerator::kBytes;
  typename TestFixture::Scene limited(n, TestFixture::kMoving, limit);
  const std::vector<GridRay> rays = gridRays(n, 2400);
  std::vector<double> expected;
  for (const GridRay& ray : rays) expected.push_back(referenceHit(limited.cells, ray));
  std::vector<double> got(rays.size());
  onAllThreads([&](int t) {
    for (size_t k = static_cast<size_t>(t); k < rays.size(); k += CountingManager::kThreads)
      got[k] = limited.trace(rays[k], t);
  });
  for (size_t k = 0; k < rays.size(); k++) EXPECT_DOUBLE_EQ(got[k], expected[k]) << "ray " << k;
  int compiles = 0;
  for (auto& cell : limited.cells) compiles += cell->compiles.load();
  EXPECT_GT(compiles, static_cast<int>(limited.cells.size()));
  EXPECT_LE(limited.manager.memory(), limit);
  EXPECT_EQ(limited.manager.pins.load(), 0);
  EXPECT_EQ(limited.manager.depth.load(), 0);
}

TEST(NDTreePool, CorruptFreeListIsReportedNotWalked) {
  NDTreePool<StaticNDEntry> pool(4);
  StaticNDEntry* a = pool.take();
  StaticNDEntry* b = pool.take();
  pool.give(a);
  pool.give(b);
  EXPECT_EQ(pool.freeCount(), 2);
  void* garbage = b;
  std::memcpy(static_cast<void*>(b), &garbage, sizeof(garbage));  // one link copy overwritten
  EXPECT_THROW(pool.take(), NDTreePoolCorruptError);
  StaticNDEntry outside{};
  EXPECT_THROW(pool.give(&outside), NDTreePoolCorruptError);
}

TEST(NDTreePool, ReusesFreedElementsBeforeNewOnes) {
  NDTreePool<StaticNDNode> pool(2);
  StaticNDNode* a = pool.take();
  pool.take();
  pool.give(a);
  EXPECT_EQ(pool.take(), a);
  EXPECT_EQ(pool.memory(20, 52), 20u + 104u);
  pool.take();
  EXPECT_EQ(pool.memory(20, 52), 2 * (20u + 104u));
  EXPECT_EQ(pool.live(), 3);
}

TEST(NDTreePool, RetiredElementsStayUntouchedUntilReleased) {
  NDTreePool<StaticNDEntry> pool(4);
  StaticNDEntry* a = pool.take();
  SolidBox box{Box()};
  a->primitive = &box;
  pool.retire(a);
  StaticNDEntry* b = pool.take();
  EXPECT_NE(b, a);
  pool.sealRetired();
  EXPECT_NE(pool.take(), a);
  EXPECT_EQ(a->primitive, &box);
  pool.releaseWaiting();
  EXPECT_EQ(pool.take(), a);
}

TEST(SearchEpochs, ASnapshotPassesOnceEverySearchOpenAtItHasEnded) {
  SearchEpochs epochs;
  epochs.resize(3);
  std::vector<uint64_t> snapshot;
  epochs.enter(0);
  epochs.enter(2);
  epochs.snapshot(snapshot);
  EXPECT_FALSE(epochs.passed(snapshot));
  epochs.leave(0);
  EXPECT_FALSE(epochs.passed(snapshot));
  // A search begun after the snapshot cannot have seen what was unlinked before it.
  epochs.enter(1);
  epochs.leave(2);
  EXPECT_TRUE(epochs.passed(snapshot));
  epochs.enter(2);
  EXPECT_TRUE(epochs.passed(snapshot));
}
