// The ring storage of one descent: for every level of the patch a row with one ring array per
// corner for the node of that level, and a row for the refined rings that node computes for its
// children, so a node never overwrites rings its ancestors' remaining children still need. Each
// level also has one vertex store per edge between the node's children, for the vertices the
// children's descendants on either side of it share.
//
// The rows come from an arena of the calling thread, grown to the largest descent it has run and
// then reused, so descents allocate nothing after warm-up whatever the valence of their corners.
// A descent nested in another on the same thread (a displacement map that traces rays) takes an
// arena of its own; leases end in the reverse order of their start.
#pragma once

#include "displacement/subdivvertex.h"

class SubdivRows {
public:
  // Rows for a patch of depth levels with corners rings each of room for capacity entries.
  SubdivRows(int corners, int capacity, int depth);
  // Hands the arena back to the thread.
  ~SubdivRows();
  SubdivRows(const SubdivRows&) = delete;
  SubdivRows& operator=(const SubdivRows&) = delete;

  // The ring array of one corner of the node at level.
  SubdivVertex* levelRing(int level, int corner) { return ring(level, corner); }
  // The refined ring of one corner that the node at level computes for its children.
  SubdivVertex* refinedRing(int level, int corner) { return ring(depth_ + 1 + level, corner); }
  // Store edge (below the corner count) of the node at level, for the vertices inside an edge
  // between its children: entries 0 to storeSpan(level), all unplaced.
  PlacedVertex* edgeStore(int level, int edge);
  int storeSpan(int level) const { return 1 << (depth_ - level - 1); }

private:
  SubdivVertex* ring(int row, int corner) { return base_ + (row * corners_ + corner) * capacity_; }

  SubdivVertex* base_;
  PlacedVertex* stores_;
  int corners_;
  int capacity_;
  int depth_;
};
