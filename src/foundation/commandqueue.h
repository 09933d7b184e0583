// The command FIFO of one worker thread. Nodes come from a free list of consumed nodes, else from
// a Sequence in blocks of 100, so a pool that runs allocates nothing after warm-up. It has no
// lock: the worker's queue lock guards it.
#pragma once

#include "foundation/sequence.h"

class CommandQueue {
 public:
  CommandQueue() : nodes(100) {}
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;

  // Appends a command; throws the Sequence's allocation failure when no node can be had.
  void add(int code);
  // Takes the oldest command into *code; false when the queue is empty.
  bool take(int* code);
  // Commands queued and not yet taken.
  int size() const { return queued; }

 private:
  struct Node {
    int code;
    Node* next;
  };

  Sequence<Node> nodes;
  Node* head = nullptr;
  Node* tail = nullptr;
  Node* freeList = nullptr;
  int queued = 0;
};
