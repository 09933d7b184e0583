// The child lists of strand primitives: singly linked, newest child at the head, children drawn
// from and returned to block pools.
#pragma once

#include "foundation/blockpool.h"
#include "sobrane/geometrygenerator.h"

// Puts child at the head of the list (head, tail).
template <class Child>
void pushChild(Child *child, Child *&head, Child *&tail) {
  child->next = head;
  head = child;
  if (!tail) tail = child;
}

// Adds every child of the list to collector with owner and the child's id.
template <class Child>
void addChildren(Child *head, KUtils::GeometryCollector *collector, int threadIndex, KUtils::GeometryGenerator *owner) {
  for (Child *child = head; child; child = child->next) collector->add(threadIndex, child, owner, child->id);
}

// Takes every child of the list out of the tree, then returns it to its pool; the list is left
// empty. The number of children.
template <class Child>
int releaseChildren(Child *&head, Child *&tail, KUtils::GeometryCollector *collector, int threadIndex) {
  int count = 0;
  for (Child *child = head; child; child = child->next) {
    collector->releasePrimitive(threadIndex, child);
    count++;
  }
  while (head) {
    Child *next = head->next;
    BlockPool::free(head);
    head = next;
  }
  tail = nullptr;
  return count;
}
