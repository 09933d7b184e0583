#include "raycast/ndtree.h"

#include <climits>

int NDTree::leafEntryLimit(int level) const {
  long double limit = 2 * level < maxLevels
                          ? 1.0L + level * static_cast<long double>(faceLevelCoeff)
                          : 1.0L + level * static_cast<long double>(faceLevelCoeff) * (level - maxLevels / 2 + 1);
  if (!(limit < static_cast<long double>(INT_MAX))) return INT_MAX;
  return static_cast<int>(limit);
}
