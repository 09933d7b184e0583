// Build input of the static trees: one part of a face with the bounds of that part.
#pragma once

#include "sobrane/box.h"

class StaticTriangle;

// A record starts as the bounds of the whole face; a record that reaches a node by clipping
// carries the clipped bounds of its part. face is what the leaf entries will point at.
template <class Primitive>
struct FaceBuildRecordOf {
  Primitive* face;
  KUtils::Box box;
};

using FaceBuildRecord = FaceBuildRecordOf<StaticTriangle>;
