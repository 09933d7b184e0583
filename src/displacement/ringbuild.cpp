#include "displacement/ringbuild.h"

#include <algorithm>

#include "displacement/subdivmesh.h"

int ringCapacity(const std::vector<RingEntry>* rings, int count) {
  size_t capacity = 8;
  for (int k = 0; k < count; k++) capacity = std::max(capacity, rings[k].size());
  return static_cast<int>(capacity);
}

void loadSetupRing(const SubdivMesh& mesh, const std::vector<RingEntry>& ring, const KUtils::Vector* second,
                   SubdivVertex* out) {
  for (const RingEntry& entry : ring) {
    const KUtils::Vector& p = mesh.positions[0][static_cast<size_t>(entry.vertex)];
    out->pos[0] = p;
    out->pos[1] = second ? second[entry.vertex] : p;
    out->flag = entry.flag;
    out++;
  }
}

int appendAcross(const SubdivVertex* ra, int na, const SubdivVertex* rb, int nb, SubdivVertex* out) {
  // A quad across needs three entries on either side; a net that breaks that is read as a triangle.
  if (rb[1].flag || na < 3 || nb < 3) {
    out[0] = ra[na - 2];
    out[0].flag = rb[1].flag;
    out[1] = rb[1];
    out[1].flag = ra[na - 2].flag;
    return 2;
  }
  out[0] = ra[na - 3];
  out[0].flag = rb[1].flag;
  out[1] = rb[1];
  out[1].flag = 1;
  out[2] = rb[2];
  out[2].flag = ra[na - 2].flag;
  return 3;
}

void setMidpoint(const VectorPair& posA, const VectorPair& posB, const VectorPair& normalA, const VectorPair& normalB,
                 VectorPair& pos, VectorPair& normal) {
  for (int s = 0; s < 2; s++) {
    pos.v[s] = (posA.v[s] + posB.v[s]) * 0.5f;
    normal.v[s] = (normalA.v[s] + normalB.v[s]) * 0.5f;
  }
}
