/*
 * Creates one object of each bucket order, owns them until destruction and finds them by the
 * identifier each object reports.
 */
#include "renderer/regionsequencelist.h"

#include "renderer/regionsequences.h"

RegionSequenceList::RegionSequenceList() {
  // The order of these calls makes each index equal the identifier, from TopBottomSequence at 0 to
  // HilbertSequence at 5.
  orders.append(new TopBottomSequence);
  orders.append(new LeftRightSequence);
  orders.append(new CheckerSequence);
  orders.append(new SpiralSequence);
  orders.append(new TriangulationSequence);
  orders.append(new HilbertSequence);
}

RegionSequenceList::~RegionSequenceList() {
  for (int i = orders.count - 1; i >= 0; i--) delete orders[i];
}

KUtils::RegionSequence* RegionSequenceList::find(int id) const {
  for (int i = orders.count - 1; i >= 0; i--)
    if (orders[i]->getId() == id) return orders[i];
  return nullptr;
}
