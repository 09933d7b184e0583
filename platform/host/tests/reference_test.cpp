/*
 * Checks how reference makers and targets are linked, notified, walked and freed, using small
 * hand-built graphs. Item exposes its slots through NumRefs, GetReference and SetReference, and
 * the tests make their links with ReplaceReference. Messages go into a log and destructions into a
 * counter, both owned by the test, so they can still be read after items are gone. Recorder notes
 * the order of a walk and marks the items it meets with A_WORK1, a mark that the flag-clearing
 * test then relies on. Items are freed through DeleteThis or DeleteMe, or along with the last
 * maker that refers to them.
 */
#include "host/reference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A target with a fixed number of references that records what reaches it. deaths counts
// destructions so that tests can see the reference system free objects.
class Item : public ReferenceTarget {
public:
  // Neither pointer is owned. Null switches that recording off; a non-null one must outlive the
  // item, because the destructor and NotifyRefChanged write through it.
  Item(std::string name, int numRefs, std::vector<std::string> *log = nullptr,
       int *deaths = nullptr, SClass_ID sclass = 0)
      : name(std::move(name)), refs(numRefs, nullptr), log_(log), deaths_(deaths), sclass_(sclass) {
  }
  ~Item() override {
    if (deaths_ != nullptr)
      ++*deaths_;
  }

  SClass_ID SuperClassID() override { return sclass_; }
  int NumRefs() override { return static_cast<int>(refs.size()); }
  RefTargetHandle GetReference(int i) override { return refs[static_cast<size_t>(i)]; }
  // The index is not checked here, so ReplaceReference has to refuse a bad one before it gets this
  // far.
  void SetReference(int i, RefTargetHandle target) override {
    refs[static_cast<size_t>(i)] = target;
  }
  // The unchecked cast holds because the targets in these tests are Items themselves. The message
  // is logged before the answer is chosen, so an item that stops a message still shows up in the
  // log.
  RefResult NotifyRefChanged(const Interval &, RefTargetHandle target, PartID &,
                             RefMessage message) override {
    if (log_ != nullptr)
      log_->push_back(name + " <- " + static_cast<Item *>(target)->name + " " +
                      std::to_string(message));
    return message == stopMessage ? REF_STOP : REF_SUCCEED;
  }

  std::string name;
  std::vector<RefTargetHandle> refs;
  // The one message answered with REF_STOP; the tests set it to 0 when nothing is to be stopped.
  RefMessage stopMessage = 0;

private:
  std::vector<std::string> *log_;
  int *deaths_;
  SClass_ID sclass_;
};

TEST(Reference, ReplaceLinksAndFreesTheUnreferencedTarget) {
  int deaths = 0;
  auto *owner = new Item("owner", 2, nullptr, &deaths);
  auto *first = new Item("first", 0, nullptr, &deaths);
  auto *second = new Item("second", 0, nullptr, &deaths);

  EXPECT_EQ(owner->ReplaceReference(0, first), REF_SUCCEED);
  EXPECT_EQ(owner->ReplaceReference(1, first), REF_SUCCEED);
  EXPECT_TRUE(first->HasDependents());
  // Two slots mean indices 0 and 1, so 2 is just past the end and -1 just before the start. The
  // refused calls leave second alive for use below.
  EXPECT_EQ(owner->ReplaceReference(2, second), REF_FAIL);
  EXPECT_EQ(owner->ReplaceReference(-1, second), REF_FAIL);

  // first is still referenced by slot 1, so it survives losing slot 0.
  EXPECT_EQ(owner->ReplaceReference(0, second), REF_SUCCEED);
  EXPECT_EQ(deaths, 0);
  // Slot 1 holds the last link to first, so dropping it frees the item and deaths goes from 0 to
  // 1.
  EXPECT_EQ(owner->DeleteReference(1), REF_SUCCEED);
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(owner->GetReference(1), nullptr);

  // Without delOld the old target stays alive (and unowned).
  auto *kept = new Item("kept", 0, nullptr, &deaths);
  owner->ReplaceReference(1, kept);
  owner->ReplaceReference(1, nullptr, FALSE);
  EXPECT_EQ(deaths, 1);
  EXPECT_FALSE(kept->HasDependents());
  // Nothing refers to kept any more, so the test has to free it itself.
  kept->DeleteThis();

  // Deleting the maker drops its references and frees second with it.
  owner->DeleteThis();
  // One death each for first, kept, owner and second.
  EXPECT_EQ(deaths, 4);
}

TEST(Reference, RefusesCycles) {
  auto *a = new Item("a", 1);
  auto *b = new Item("b", 1);
  auto *c = new Item("c", 1);
  ASSERT_EQ(a->ReplaceReference(0, b), REF_SUCCEED);
  ASSERT_EQ(b->ReplaceReference(0, c), REF_SUCCEED);
  // With a -> b -> c in place, c -> a would close a ring; a -> a below is the shortest ring.
  EXPECT_EQ(c->ReplaceReference(0, a), REF_FAIL);
  EXPECT_EQ(c->GetReference(0), nullptr);
  EXPECT_EQ(a->ReplaceReference(0, a), REF_FAIL);
  // A refused replacement leaves the old link in its slot instead of clearing it.
  EXPECT_EQ(a->GetReference(0), b);
  a->DeleteThis();
}

TEST(Reference, DeletedTargetClearsItsDependents) {
  std::vector<std::string> log;
  auto *owner = new Item("owner", 3, &log);
  auto *target = new Item("target", 0);
  owner->ReplaceReference(0, target);
  owner->ReplaceReference(1, target);
  // target fills two slots of the same owner: both must be cleared, yet the owner hears of it
  // once.
  target->DeleteMe();
  EXPECT_EQ(owner->GetReference(0), nullptr);
  EXPECT_EQ(owner->GetReference(1), nullptr);
  // One message per maker, sent while the target is still whole.
  EXPECT_EQ(log,
            std::vector<std::string>{"owner <- target " + std::to_string(REFMSG_TARGET_DELETED)});

  // A target freed without DeleteMe still leaves no dangling reference behind.
  auto *plain = new Item("plain", 0);
  owner->ReplaceReference(2, plain);
  plain->DeleteThis();
  EXPECT_EQ(owner->GetReference(2), nullptr);
  // The owner no longer links the freed targets: deleting it must not touch them again.
  owner->DeleteThis();
}

TEST(Reference, NotifyDependentsPropagatesUntilStopped) {
  std::vector<std::string> log;
  // middle and side share superclass 0xc10 while top has 0xc00; the filtered call further down
  // depends on that difference.
  auto *top = new Item("top", 1, &log, nullptr, 0xc00);
  auto *middle = new Item("middle", 1, &log, nullptr, 0xc10);
  auto *leaf = new Item("leaf", 0, &log);
  auto *side = new Item("side", 2, &log, nullptr, 0xc10);
  top->ReplaceReference(0, middle);
  middle->ReplaceReference(0, leaf);
  side->ReplaceReference(0, leaf);
  side->ReplaceReference(1, leaf);

  leaf->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  // The message climbs from middle to top before side gets it. What top receives as target is
  // middle, its own reference, not the leaf where the change began. side appears once although it
  // refers to leaf twice.
  const std::vector<std::string> all = {"middle <- leaf 80", "top <- middle 80", "side <- leaf 80"};
  EXPECT_EQ(log, all);

  log.clear();
  // REF_STOP from middle ends the climb to top but does not keep the message from side, the other
  // dependent of leaf.
  middle->stopMessage = REFMSG_CHANGE;
  leaf->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  const std::vector<std::string> stopped = {"middle <- leaf 80", "side <- leaf 80"};
  EXPECT_EQ(log, stopped);

  log.clear();
  middle->stopMessage = 0;
  // middle stops nothing now, so top is left out by the last two arguments: the 0xc10 filter and
  // the FALSE.
  leaf->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE, 0xc10, FALSE);
  EXPECT_EQ(log, stopped);

  // This frees middle too, but leaf survives until side, which still refers to it, is deleted.
  top->DeleteThis();
  side->DeleteThis();
}

class Recorder : public RefEnumProc {
public:
  // Recording and marking come before the halt and skip checks, so the item at which a walk halts
  // or skips is itself visited and marked.
  int proc(ReferenceMaker *maker) override {
    auto *item = static_cast<Item *>(maker);
    visited.push_back(item->name);
    item->SetAFlag(A_WORK1);
    if (item->name == haltAt)
      return REF_ENUM_HALT;
    return item->name == skipAt ? REF_ENUM_SKIP : REF_ENUM_CONTINUE;
  }
  std::vector<std::string> visited;
  std::string haltAt, skipAt;
};

// root -> (shared, branch); branch -> shared; shared -> leaf
struct Scene {
  // Member initialisers run before this body, so the four items exist here although they are
  // declared further down.
  Scene() {
    root->ReplaceReference(0, shared);
    root->ReplaceReference(1, branch);
    branch->ReplaceReference(0, shared);
    shared->ReplaceReference(0, leaf);
  }
  // The other three items hang below root, so deleting root releases them as well.
  ~Scene() { root->DeleteThis(); }
  Item *root = new Item("root", 2);
  Item *shared = new Item("shared", 1);
  Item *branch = new Item("branch", 1);
  Item *leaf = new Item("leaf", 0);
};

TEST(Reference, EnumRefHierarchyVisitsDepthFirst) {
  Scene scene;
  Recorder all;
  // The final false allows repeats: shared and leaf come up once under root and again under
  // branch, six visits in all. The default call below gives four.
  scene.root->EnumRefHierarchy(all, true, true, true, false);
  EXPECT_EQ(all.visited,
            (std::vector<std::string>{"root", "shared", "leaf", "branch", "shared", "leaf"}));

  Recorder once;
  scene.root->EnumRefHierarchy(once);
  EXPECT_EQ(once.visited, (std::vector<std::string>{"root", "shared", "leaf", "branch"}));

  Recorder skipping;
  // Skipping prunes what lies below shared, so leaf is missing, but the walk goes on to branch.
  skipping.skipAt = "shared";
  scene.root->EnumRefHierarchy(skipping);
  EXPECT_EQ(skipping.visited, (std::vector<std::string>{"root", "shared", "branch"}));

  Recorder halting;
  halting.haltAt = "leaf";
  // A halt makes the call return false, and branch, next in line, is not reached.
  EXPECT_FALSE(scene.root->EnumRefHierarchy(halting));
  EXPECT_EQ(halting.visited, (std::vector<std::string>{"root", "shared", "leaf"}));
}

TEST(Reference, OpenEnumerationSkipsDuplicatesAcrossWalks) {
  Scene scene;
  Recorder walk;
  // What has been visited is remembered until EndEnumeration: the walk from branch records branch,
  // shared and leaf, so the walk from root adds only root.
  walk.BeginEnumeration(true);
  scene.branch->EnumRefHierarchy(walk);
  scene.root->EnumRefHierarchy(walk);
  walk.EndEnumeration();
  EXPECT_EQ(walk.visited, (std::vector<std::string>{"branch", "shared", "leaf", "root"}));

  Recorder again;
  again.BeginEnumeration(false);
  scene.branch->EnumRefHierarchy(again);
  scene.branch->EnumRefHierarchy(again);
  again.EndEnumeration();
  // Three items in each of two walks, as duplicates are allowed this time.
  EXPECT_EQ(again.visited.size(), 6u);
}

TEST(Reference, ClearAFlagInHierarchyReachesEverythingReferenced) {
  Scene scene;
  Recorder mark;
  scene.root->EnumRefHierarchy(mark);
  ASSERT_TRUE(scene.leaf->TestAFlag(A_WORK1));
  // Clearing runs down from branch through shared to leaf and not upwards, so root keeps its mark
  // until it is cleared itself.
  scene.branch->ClearAFlagInHierarchy(A_WORK1);
  EXPECT_TRUE(scene.root->TestAFlag(A_WORK1));
  EXPECT_FALSE(scene.branch->TestAFlag(A_WORK1));
  EXPECT_FALSE(scene.shared->TestAFlag(A_WORK1));
  EXPECT_FALSE(scene.leaf->TestAFlag(A_WORK1));
  scene.root->ClearAFlagInHierarchy(A_WORK1);
  EXPECT_FALSE(scene.root->TestAFlag(A_WORK1));
}

} // namespace
