/*
 * Creates the records of displaced triangles in two block pools and links each new one into its
 * parent's list. Static initialisation fills both pools, and the allocators dereference them
 * unchecked, so no record may be requested earlier. The peak functions add the two micro-triangle
 * pools to these two.
 */
#include "displacement/displacementpools.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>

#include "displacement/displacedtriangle.h"

namespace {

// Both records carry their link word; the pool adds the header word.
constexpr unsigned kSlotBytes =
    static_cast<unsigned>(std::max(sizeof(DisplacedTriangle), sizeof(DisplacedTriangleLeaf))) + BlockPool::headerWordBytes;

// Destroyed at unload, which frees every block with the records still in it.
std::optional<BlockPool> leafPool;
std::optional<BlockPool> innerPool;

// Must stay below the two optionals, which it fills; the comma expression gives the void call a
// value to initialise with.
const bool poolsMade = (displacementPoolsInit(), true);

std::array<BlockPool*, 4> geometryPools() {
  return {&*leafPool, &*innerPool, &MicroTriangle::pool(), &MovingMicroTriangle::pool()};
}

// Pushes child on the front of the list (head, tail).
template <class Record>
void pushFront(Record* child, Record*& head, Record*& tail) {
  // Pushing A and then B gives head B, B.next A and tail A: the tail stays the first record
  // pushed.
  child->next = head;
  head = child;
  if (!tail) tail = child;
}

}  // namespace

// emplace destroys a pool that is already there, so a second call would invalidate all records
// handed out before.
void displacementPoolsInit() {
  leafPool.emplace(kSlotBytes, 1);
  innerPool.emplace(kSlotBytes, 1);
}

BlockPool& displacedLeafPool() { return *leafPool; }

BlockPool& displacedInnerPool() { return *innerPool; }

DisplacedTriangleLeaf* allocDisplacedTriangleLeaf(DisplacedTriangle* parent) {
  auto* leaf = new (leafPool->alloc()) DisplacedTriangleLeaf();
  pushFront(leaf, parent->leavesHead, parent->leavesTail);
  return leaf;
}

DisplacedTriangle* allocDisplacedTriangle(DisplacedTriangle* parent) {
  auto* inner = new (innerPool->alloc()) DisplacedTriangle();
  inner->base = parent->base;
  pushFront(inner, parent->innersHead, parent->innersTail);
  return inner;
}

unsigned displacedChildBytes() {
  return static_cast<unsigned>(std::max(sizeof(DisplacedTriangle), sizeof(DisplacedTriangleLeaf)));
}

int64_t displacedGeometryPeakBytes() {
  int64_t bytes = 0;
  // The pools may peak at different moments, so the sum can exceed what was ever held at once:
  // peaks of 3 and 5 blocks count as 8.
  for (BlockPool* pool : geometryPools())
    bytes += static_cast<int64_t>(pool->peakBlockCount()) * static_cast<int64_t>(BlockPool::blockBytes);
  return bytes;
}

void restartDisplacedGeometryPeak() {
  for (BlockPool* pool : geometryPools())
    pool->restartPeak();
}
