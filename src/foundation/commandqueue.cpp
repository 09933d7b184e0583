/*
 * Links queued commands from head to tail and keeps consumed nodes for reuse.
 */
#include "foundation/commandqueue.h"

void CommandQueue::add(int code) {
  Node* node = freeList;
  if (node)
    freeList = node->next;
  else
    node = nodes.newElement();
  node->code = code;
  node->next = nullptr;
  if (tail)
    tail->next = node;
  else
    head = node;
  tail = node;
  ++queued;
}

bool CommandQueue::take(int* code) {
  Node* node = head;
  if (!node) return false;
  head = node->next;
  // A stale tail would make add link onto a recycled node.
  if (!head) tail = nullptr;
  *code = node->code;
  node->next = freeList;
  freeList = node;
  --queued;
  return true;
}
