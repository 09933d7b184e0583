// Knot arrays of one strand while a primitive regenerates it: kArrays arrays of numKnots vectors,
// on the caller's stack up to the largest knot count that the parameter allows, on the heap past
// it (a count set out of range by a script).
#pragma once

#include "sobrane/vector.h"

#include <algorithm>
#include <cstddef>
#include <memory>

template <int kArrays>
class StrandScratch {
public:
  explicit StrandScratch(int numKnots) : numKnots_(std::max(numKnots, 0)) {
    if (numKnots_ > kStackKnots) heap_ = std::make_unique<KUtils::Vector[]>(static_cast<size_t>(numKnots_) * kArrays);
  }

  // Array i, 0 <= i < kArrays.
  KUtils::Vector *operator[](int i) { return (heap_ ? heap_.get() : stack_) + static_cast<size_t>(i) * numKnots_; }

private:
  static constexpr int kStackKnots = 100;
  int numKnots_;
  std::unique_ptr<KUtils::Vector[]> heap_;
  KUtils::Vector stack_[kStackKnots * kArrays];
};
