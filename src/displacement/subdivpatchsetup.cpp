/*
 * Turns one base triangle, or two that share a diagonal, into the edge levels and corner rings a
 * refinement starts from, and then runs it. init must come before descend, which dereferences the
 * mesh pointer stored there. The mesh is borrowed, so it must outlive the set-up.
 */
#include "displacement/subdivpatchsetup.h"

#include "displacement/subdivquadnode.h"
#include "displacement/subdivtrianglenode.h"

#include <algorithm>

int edgeLevelOf(int segments) {
  // The cap bounds the shift too: 5 segments give 3, as 4 < 5 <= 8, and 2000 give 10.
  int level = 0;
  while (level < kMaxSubdivLevel && (1 << level) < segments) level++;
  return level;
}

int64_t SubdivPatchSetup::init(bool quad, const int segments[4], const SubdivMesh& net, int index) {
  isQuad = quad;
  mesh = &net;
  faceIndex = index;
  const int corners = quad ? 4 : 3;
  depth = 0;
  for (int s = 0; s < 4; s++) {
    // For a triangle segments[3] is not read.
    edgeLevels[s] = s < corners ? edgeLevelOf(segments[s]) : 0;
    depth = std::max(depth, edgeLevels[s]);
  }
  for (std::vector<RingEntry>& ring : rings) ring.clear();
  std::fill(gapIndex, gapIndex + 4, -1);

  if (!quad) {
    net.buildCornerRings(index, rings, gapIndex);
  } else {
    const SubdivEdge& d = net.edges[static_cast<size_t>(index)];
    std::vector<RingEntry> first[3], second[3];
    int firstGap[3], secondGap[3];
    net.buildCornerRings(d.firstFace, first, firstGap);
    net.buildCornerRings(d.secondFace, second, secondGap);
    for (int i = 0; i < 3; i++) {
      // With firstSlot 2, rings 0, 1, 2 come from the first face's rings 2, 0, 1.
      int j = (d.firstSlot + i) % 3;
      std::vector<RingEntry>& ring = rings[i];
      ring = std::move(first[j]);
      gapIndex[i] = firstGap[j];
      // The vertex across the patch's own diagonal is the corner's opposite corner, which the
      // quad's rings leave out.
      if (i == 0) {
        ring.erase(ring.begin());
        // Erasing the front entry moves the rest down one, so gap 3 becomes 2; -1 must stay.
        if (gapIndex[i] != -1) gapIndex[i]--;
      } else if (i == 2) {
        ring.erase(ring.end() - 2);
      }
    }
    int j = (d.secondSlot + 1) % 3;
    rings[3] = std::move(second[j]);
    gapIndex[3] = secondGap[j];
  }
  int64_t entries = 0;
  for (const std::vector<RingEntry>& ring : rings) entries += static_cast<int64_t>(ring.size());
  return entries * static_cast<int64_t>(sizeof(RingEntry));
}

void SubdivPatchSetup::descend(SubdivVisitor& visitor, const KUtils::Vector* secondPositions, int path) const {
  if (isQuad)
    descendQuad(*mesh, edgeLevels, visitor, rings, gapIndex, secondPositions, path);
  else
    descendTriangle(*mesh, edgeLevels, visitor, rings, gapIndex, secondPositions, path);
}
