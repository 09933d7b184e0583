// Hits of the generators outside the trees, kept from one pass of a multi-hit query to the next:
// one per render thread and nesting level.
#pragma once

#include <memory>

#include "sobrane/raycastrecord.h"

class HitCache {
public:
  // Allocates one flag and one hit per generator, once; never resized.
  void init(int generatorCount);
  // Clears the flags of the first generatorCount generators.
  void clear(int generatorCount);

  std::unique_ptr<int[]> flags;  // non-zero: hits[j] holds generator j's last hit
  std::unique_ptr<KUtils::HitState[]> hits;
};
