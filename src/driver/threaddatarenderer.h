// The core renderer with the driver's per-thread data: one GenThreadData per render thread,
// which the core's render threads ask for by index.
#pragma once

#include "sobrane/kelorenderer.h"

class GenThreadData;

class ThreadDataRenderer : public KUtils::KeloRenderer {
public:
  ThreadDataRenderer() = default;
  // Destroys thread data that a sequence left behind.
  ~ThreadDataRenderer() override;

  // Thread index's data; index lies in 0 to the thread count - 1 (not checked).
  KUtils::KeloThreadData* getThreadData(int index) override;
  // The same as the driver's own type, inline: for a caller that asks once per faked hit.
  GenThreadData* threadDataAt(int index) const { return threadData[index]; }
  // Resets the context's four results to black, white, black and white.
  void shadeAtmosphere(KUtils::KeloContext& context) override;
  void shadeBackground(KUtils::KeloContext& context) override;

protected:
  // Makes one GenThreadData for each index 0 to count - 1, bound to this core, in place of any
  // records of a sequence that was begun again without an end.
  void createThreadData(int count);
  // Destroys the records and their array; nothing when there are none.
  void destroyThreadData();

private:
  GenThreadData** threadData = nullptr;  // null outside a sequence
  int threadCount = 0;
};
