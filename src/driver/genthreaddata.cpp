/*
 * Recycles ray contexts and list nodes through two free lists linked by poolLink, each last in,
 * first out. New memory is asked for only when a free list is empty. A context's nodes are added
 * and removed at the front of its own list, so neither step walks it.
 */
#include "driver/genthreaddata.h"

#include "driver/raycontext.h"
#include "foundation/debugoutput.h"

GenThreadData::GenThreadData(int index, KUtils::KeloCore* core) : threadIndex(index), core(core) {}

GenThreadData::~GenThreadData() {
  // The head moves on before the delete, because the link lies inside the context being freed.
  while (RayContext* context = freeContexts) {
    freeContexts = context->poolLink;
    delete context;
  }
  // A context still handed out that reaches its thread data now meets no thread and no core.
  threadIndex = -1;
  core = nullptr;
}

RayContext* GenThreadData::createContext() {
  RayContext* context = new RayContext;
  context->init(this, core);
  return context;
}

void GenThreadData::reportSecondRelease() { debugPrintf("[GenThreadData] Multiple release of a Kelo context.\n"); }

int GenThreadData::getOddCounter1() { return 2 * counter1 + 1; }

void GenThreadData::stepCounter1() { counter1++; }

int GenThreadData::getOddCounter2() { return 2 * counter2 + 1; }

void GenThreadData::stepCounter2() { counter2++; }

KUtils::KeloNode* GenThreadData::pushNode(KUtils::KeloContext* context, int value) {
  KUtils::KeloNode* node = freeNodes;
  if (node)
    freeNodes = node->poolLink;
  else
    node = nodePool.newElement();
  nodesInUse++;
  node->poolLink = nullptr;
  node->value = value;
  node->next = context->nodes;
  context->nodes = node;
  return node;
}

void GenThreadData::popNodes(KUtils::KeloContext* context, bool onlyOnes) {
  while (KUtils::KeloNode* node = context->nodes) {
    // With onlyOnes, the values 1, 1, 0 from the front lose two nodes and leave the 0 in front.
    if (onlyOnes && node->value != 1) return;
    context->nodes = node->next;
    node->poolLink = freeNodes;
    freeNodes = node;
    nodesInUse--;
  }
}
