// Build input of the static tree: one part of a face with the bounds of that part.
#pragma once

#include "sobrane/box.h"

class StaticTriangle;

// A record starts as the bounds of the whole triangle; a record that reaches a node by clipping
// carries the clipped bounds of its part.
struct FaceBuildRecord {
  StaticTriangle* face;
  KUtils::Box box;
};
