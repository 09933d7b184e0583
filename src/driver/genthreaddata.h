// The driver's per-thread data of one render thread: its pool of ray contexts, two odd-number
// counters, the node lists of its contexts and what its displacement evaluations keep. Only its
// own render thread uses it, so nothing is locked; contexts and nodes are recycled, so after
// warm-up a ray allocates nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "driver/raycontext.h"
#include "foundation/sequence.h"
#include "foundation/threadslot.h"
#include "sobrane/kelothreaddata.h"

// What a kind of caller keeps on one render thread between its calls; the thread data owns it.
class ThreadScratch {
public:
  virtual ~ThreadScratch() = default;
};

// On cache lines of its own: the pool's head is written for every ray.
class alignas(cacheLineSize) GenThreadData final : public KUtils::KeloThreadData {
public:
  // An empty pool for render thread index of core.
  GenThreadData(int index, KUtils::KeloCore* core);
  // Destroys the pooled contexts and frees the node blocks. Contexts still handed out are not
  // the pool's: every context must be released first.
  ~GenThreadData();
  GenThreadData(const GenThreadData&) = delete;
  GenThreadData& operator=(const GenThreadData&) = delete;

  // A pooled context, or a new one bound to this thread data and the core; its node list empty.
  // Inline: a displacement evaluation takes one per call.
  RayContext* newContext() override {
    if (!freeContexts) {
      handouts++;
      return createContext();
    }
    return takePooled();
  }
  // The context newContext hands out next; null when it would make a new one.
  RayContext* nextContext() const { return freeContexts; }
  // newContext for a caller that knows the pool holds a context: no call on the way. The
  // context's link stays as it is: only the pool reads it, and releaseContext sets it anew.
  RayContext* takePooled() {
    handouts++;
    RayContext* context = freeContexts;
    freeContexts = context->poolLink;
    context->nodes = nullptr;
    context->inPool = false;
    return context;
  }
  // Returns the context's nodes and pools it. A context already in the pool is left alone and
  // the release is reported as a debug line. Inline, as newContext.
  void releaseContext(KUtils::KeloContext* released) override {
    auto* context = static_cast<RayContext*>(released);
    // Linking a pooled context again would hand it to two rays at once.
    if (context->inPool) {
      reportSecondRelease();
      return;
    }
    if (context->nodes) popNodes(context, false);
    context->poolLink = freeContexts;
    context->inPool = true;
    freeContexts = context;
  }
  // 2 * counter + 1: odd, never 0; the core steps the counters.
  int getOddCounter1() override;
  void stepCounter1() override;
  int getOddCounter2() override;
  void stepCounter2() override;
  // A node with value at the front of the context's list; its four caller words are left as
  // they are. A new block of 1000 nodes when none is free; its failure throws the text of the
  // block containers.
  KUtils::KeloNode* pushNode(KUtils::KeloContext* context, int value) override;
  // Returns the context's nodes from the front; with onlyOnes it stops at the first node whose
  // value is not 1.
  void popNodes(KUtils::KeloContext* context, bool onlyOnes) override;

  int getThreadIndex() const { return threadIndex; }
  int getNodesInUse() const { return nodesInUse; }
  // The contexts handed out so far, pooled or new: a caller that releases a context and takes it
  // back at one more than the count it was handed out at knows that no one has taken one since.
  uint64_t getHandouts() const { return handouts; }

  // What this thread's displacement evaluations keep between calls; null until the first.
  std::unique_ptr<ThreadScratch> displacementScratch;

private:
  // A new context bound to this thread data and the core, outside the pool.
  RayContext* createContext();
  static void reportSecondRelease();

  int threadIndex;
  KUtils::KeloCore* core;
  RayContext* freeContexts = nullptr;
  uint64_t handouts = 0;
  int counter1 = 0;
  int counter2 = 0;
  Sequence<KUtils::KeloNode> nodePool{1000};
  KUtils::KeloNode* freeNodes = nullptr;
  int nodesInUse = 0;
};
