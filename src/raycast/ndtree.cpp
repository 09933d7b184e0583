/*
 * Derives a leaf's entry limit from its level and the tree's settings.
 */
#include "raycast/ndtree.h"

#include "raycast/leaflimit.h"

int NDTree::leafEntryLimit(int level) const { return leafLimit(level, maxLevels, faceLevelCoeff); }
