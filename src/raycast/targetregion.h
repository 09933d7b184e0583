// Marks a region of functions compiled for more of the processor than the baseline, such as
// KELO_TARGET_BEGIN("avx2,bmi2"), which callers run only where the processor has it. The library
// compiles with -ffp-contract=off: a region with fused multiply-adds ("fma") uses them only where
// its code calls them, and every other result rounds as in the baseline copy.
#pragma once

#define KELO_PRAGMA(...) _Pragma(#__VA_ARGS__)
#if defined(__clang__)
#define KELO_TARGET_BEGIN(features) \
  KELO_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define KELO_TARGET_END KELO_PRAGMA(clang attribute pop)
#else
#define KELO_TARGET_BEGIN(features) KELO_PRAGMA(GCC push_options) KELO_PRAGMA(GCC target(features))
#define KELO_TARGET_END KELO_PRAGMA(GCC pop_options)
#endif
