/*
 * Gives the static tree absolute triangle corners, rebuilt from one corner and two edges.
 */
#include "raycast/bakesdtree.h"

BakeSDTree::BakeSDTree(const SDTreeSettings& settings) : ObjectSDTree(settings) {}

void BakeSDTree::faceCorners(const BakeUVTriangle& face, KUtils::Vector corners[3]) const {
  corners[0] = face.p0;
  corners[1] = face.p0 + face.e1;
  corners[2] = face.p0 + face.e2;
}
