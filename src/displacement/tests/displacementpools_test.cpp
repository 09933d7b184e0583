/*
 * Checks the two shared displacement pools through the allocation functions that draw from them:
 * how new records are linked into their parent, when blocks come and go, and how many records a
 * block holds. The pools are global, so block counts carry over from one test to the next. The
 * tests that expect exact counts therefore depend on earlier ones having deleted every record they
 * allocated.
 */
#include "displacement/displacementpools.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "displacement/displacedtriangle.h"

TEST(DisplacementPools, ExistThreadSafeAndEmptyOnceLoaded) {
  for (BlockPool* pool : {&displacedLeafPool(), &displacedInnerPool()}) {
    EXPECT_NE(pool->isThreadSafe(), 0);
    EXPECT_EQ(pool->blockCount(), 0);
  }
}

TEST(DisplacementPools, NewChildrenGoToTheFrontOfTheirParentsListAndBack) {
  DisplacedTriangle face;
  DisplacedTriangleLeaf* first = allocDisplacedTriangleLeaf(&face);
  EXPECT_EQ(face.leavesHead, first);
  EXPECT_EQ(face.leavesTail, first);
  EXPECT_EQ(first->next, nullptr);
  DisplacedTriangleLeaf* second = allocDisplacedTriangleLeaf(&face);
  EXPECT_EQ(face.leavesHead, second);
  EXPECT_EQ(face.leavesTail, first);  // the tail stays once the list has one
  EXPECT_EQ(second->next, first);
  EXPECT_EQ(second->microTriangles.head, nullptr);
  EXPECT_EQ(second->microTriangles.tail, nullptr);
  EXPECT_EQ(second->firstMicroId, -1);
  EXPECT_EQ(face.innersHead, nullptr);

  DisplacedTriangle* inner = allocDisplacedTriangle(&face);
  DisplacedTriangle* grandchild = allocDisplacedTriangle(inner);
  EXPECT_EQ(face.innersHead, inner);
  EXPECT_EQ(face.innersTail, inner);
  EXPECT_EQ(inner->leavesHead, nullptr);
  EXPECT_EQ(inner->innersHead, grandchild);
  EXPECT_EQ(inner->firstChildId, -1);
  // The base is the top face, not the direct parent: the grandchild was allocated under inner yet
  // still points to face.
  EXPECT_EQ(grandchild->base, &face);
  EXPECT_EQ(displacedLeafPool().blockCount(), 1);
  EXPECT_EQ(displacedInnerPool().blockCount(), 1);

  // Both records fit one slot size, so every kind shares the pools' layout.
  for (void* record : {static_cast<void*>(first), static_cast<void*>(second), static_cast<void*>(inner),
                       static_cast<void*>(grandchild)})
    BlockPool::deleteObject(record, 1);
  // A block is given up once its last record is deleted, so the count drops from 1 to 0.
  EXPECT_EQ(displacedLeafPool().blockCount(), 0);
  EXPECT_EQ(displacedInnerPool().blockCount(), 0);
}

TEST(DisplacementPools, ABlockServesHundredsOfRecords) {
  DisplacedTriangle face;
  // Sized for the larger of the two record types plus the header word, matching the slot size both
  // pools share.
  const int capacity = BlockPool::capacityFor(
      static_cast<unsigned>(std::max(sizeof(DisplacedTriangle), sizeof(DisplacedTriangleLeaf)) + BlockPool::headerWordBytes));
  EXPECT_GE(capacity, 200);
  for (int i = 0; i < capacity; i++) allocDisplacedTriangleLeaf(&face);
  EXPECT_EQ(displacedLeafPool().blockCount(), 1);
  allocDisplacedTriangle(&face);
  for (DisplacedTriangleLeaf* leaf = face.leavesHead; leaf;) {
    // Read the link before the delete, since the record's memory must not be touched afterwards.
    DisplacedTriangleLeaf* next = leaf->next;
    BlockPool::deleteObject(leaf, 1);
    leaf = next;
  }
  BlockPool::deleteObject(face.innersHead, 1);
  EXPECT_EQ(displacedLeafPool().blockCount(), 0);
  EXPECT_EQ(displacedInnerPool().blockCount(), 0);
}

// Runs last: the records stay live, and the pools' destruction as the program ends frees their
// blocks (the leak checker of the address-sanitizer build sees any that stay).
TEST(DisplacementPools, RecordsStillLiveAtUnloadGoWithTheirBlocks) {
  DisplacedTriangle face;
  for (int i = 0; i < 1000; i++) {
    allocDisplacedTriangleLeaf(&face);
    allocDisplacedTriangle(&face);
  }
  EXPECT_GE(displacedLeafPool().blockCount(), 2);
  // Earlier tests held at most one inner block at a time, so the present count is also the peak.
  EXPECT_EQ(displacedInnerPool().peakBlockCount(), displacedInnerPool().blockCount());
}
