/*
 * Finds ray hits in the flat tree with one traversal source built twice, once for plain vector
 * code and once for AVX2, BMI2 and FMA. Each namespace defines its own lane helpers before
 * including the kernel, so the same text binds to different instructions. The processor is probed
 * once during static initialisation, and intersect() passes the tree's arrays and the calling
 * thread's stack to the chosen build.
 */
#include "raycast/sdtree.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>

#include <immintrin.h>

#include "raycast/targetregion.h"
#include "sobrane/raycastrecord.h"

using KUtils::RaycastRecord;

namespace {
namespace baseline {
// Lane i of the mask becomes bit i: the high half's four bits move up by four, so lanes 0 and 5
// set give 1 | 2 << 4 = 33.
int laneBits(const Int8& mask) {
  __m128 low, high;
  __builtin_memcpy(&low, &mask, sizeof(low));
  __builtin_memcpy(&high, reinterpret_cast<const char*>(&mask) + sizeof(low), sizeof(high));
  return _mm_movemask_ps(low) | _mm_movemask_ps(high) << 4;
}
void joinLanes(Float8& out, const Float4& low, const Float4& high) {
  out = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}
void mulAdd(Float8& out, const Float8& a, const Float8& b, const Float8& c) { out = a * b + c; }
#include "raycast/sdtreekernel.inc"
}  // namespace baseline

// BMI2 shifts by a register without tying up one; the filter fuses its products and sums.
KELO_TARGET_BEGIN("avx2,bmi2,fma")
namespace avx2 {
int laneBits(const Int8& mask) { return _mm256_movemask_ps(reinterpret_cast<__m256>(mask)); }
// The high half is inserted straight from memory.
void joinLanes(Float8& out, const Float4& low, const Float4& high) {
  out = reinterpret_cast<Float8>(_mm256_insertf128_ps(_mm256_castps128_ps256(reinterpret_cast<__m128>(low)),
                                                      reinterpret_cast<__m128>(high), 1));
}
// Rounds once, where a separate product and sum round twice, so the two kernels may differ in the
// last bits.
void mulAdd(Float8& out, const Float8& a, const Float8& b, const Float8& c) {
  out = reinterpret_cast<Float8>(
      _mm256_fmadd_ps(reinterpret_cast<__m256>(a), reinterpret_cast<__m256>(b), reinterpret_cast<__m256>(c)));
}
#include "raycast/sdtreekernel.inc"
}  // namespace avx2
KELO_TARGET_END

// Static initialisers may run before the processor's features are read: read them first.
SDTree::Kernel processorKernel() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma")
             ? SDTree::Kernel::avx2
             : SDTree::Kernel::baseline;
}

const SDTree::Kernel kBestKernel = processorKernel();

}  // namespace

SDTree::Kernel SDTree::bestKernel() { return kBestKernel; }

int SDTree::intersect(RaycastRecord& rc) const { return intersect(rc, kBestKernel); }

// The kernel is taken as given: pass avx2 only where the processor has all three features.
int SDTree::intersect(RaycastRecord& rc, Kernel kernel) const {
  if (!flatNodes_) return 0;
  assert(rc.threadIndex >= 0 && rc.threadIndex < static_cast<int>(stacks_.size()));
  // Calls running at the same time need different thread indices, or they would share a stack.
  SDTreeStackEntry* stack = stacks_[rc.threadIndex].get();
  if (kernel == Kernel::avx2)
    return avx2::traverse(flatNodes_.get(), leafGroups_.get(), groupBounds_.get(), sceneBox, stack, rc);
  return baseline::traverse(flatNodes_.get(), leafGroups_.get(), groupBounds_.get(), sceneBox, stack, rc);
}
