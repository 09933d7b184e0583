// What the core asks of the renderer per render thread: a pool of ray contexts.
#pragma once

#include <cstdint>

namespace KUtils {

class KeloContext;

// One entry of a context's node list, handed out by the context's thread data. The four words
// are the caller's: the thread data never reads or writes them.
class KeloNode {
public:
  uintptr_t words[4];
  int value;
  KeloNode* next;      // the context's list
  KeloNode* poolLink;  // the thread data's free list
};

// The slot order is binding.
class KeloThreadData {
public:
  // A context of the pool, initialised for this thread; recycled, so no allocation after warm-up.
  virtual KeloContext* newContext() = 0;
  // Gives a context of this thread back to the pool.
  virtual void releaseContext(KeloContext* context) = 0;
  // Odd numbers, never 0, that change only when stepped.
  virtual int getOddCounter1() = 0;
  virtual void stepCounter1() = 0;
  virtual int getOddCounter2() = 0;
  virtual void stepCounter2() = 0;
  // Pushes a node with value onto the context's node list.
  virtual KeloNode* pushNode(KeloContext* context, int value) = 0;
  // Pops the context's nodes; with onlyOnes, only while the head's value is 1.
  virtual void popNodes(KeloContext* context, bool onlyOnes) = 0;

protected:
  ~KeloThreadData() = default;
};

}  // namespace KUtils
