#include "raycast/sdtree.h"

#include <climits>

#include "raycast/sdtreebuildslot.h"

SDTree::SDTree(const SDTreeSettings& settings)
    : faces(settings.blockSize), nodes(settings.blockSize), leaves(settings.blockSize),
      settings_(settings) {}

SDTree::~SDTree() {
  // The last job sets the done event while it still holds both locks; wait until it has left
  // them before they go.
  slotLock_.spinEnter();
  jobLock_.spinEnter();
  jobLock_.leave();
  slotLock_.leave();
  if (doneEvent_) CloseHandle(doneEvent_);
}

int SDTree::leafFaceLimit(int level) const {
  long double limit = 2 * level < maxLevels
                          ? 1.0L + level * static_cast<long double>(faceLevelCoeff)
                          : 1.0L + level * static_cast<long double>(faceLevelCoeff) *
                                       (level - maxLevels / 2 + 1);
  if (!(limit < static_cast<long double>(INT_MAX))) return INT_MAX;
  return static_cast<int>(limit);
}

void SDTree::freeStores() {
  faces.freeMem();
  nodes.freeMem();
  leaves.freeMem();
  root = nullptr;
  edgeFormCount_ = 0;
}
