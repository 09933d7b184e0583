#pragma once

#include <climits>

// The one leaf-size rule of every tree: a node at level may hold trunc(1 + level * coeff)
// entries and still be a leaf, the level term growing by (level - maxLevels / 2 + 1) from
// 2 * level >= maxLevels on; INT_MAX where the limit overflows an int.
inline int leafLimit(int level, int maxLevels, float coeff) {
  long double limit = 2 * level < maxLevels
                          ? 1.0L + level * static_cast<long double>(coeff)
                          : 1.0L + level * static_cast<long double>(coeff) * (level - maxLevels / 2 + 1);
  if (!(limit < static_cast<long double>(INT_MAX))) return INT_MAX;
  return static_cast<int>(limit);
}
