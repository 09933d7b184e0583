// What a descent of a subdivision patch hands its results to.
#pragma once

#include "displacement/subdivvertex.h"

class SubdivVisitor {
public:
  // Set when visitLeaf reads the corner positions and the path only: a descent may then hand it
  // normals and coordinates it has not gathered.
  bool leafPositionsOnly = false;

  // Once per leaf triangle: its corners' position pairs, normal pairs and coordinates in the
  // patch's parameter space (barycentric triples on a triangle patch, (0, u, v) on a quad patch),
  // and its path.
  virtual void visitLeaf(const VectorPair pos[3], const VectorPair normal[3], const KUtils::Vector coords[3], int path) = 0;
  // The displacement distance along the normal of each of count vertices, written into
  // distances, which arrive as 0 and are read as 0 when nothing is written.
  virtual void displaceVertices(int count, const VectorPair* pos, const VectorPair* normal, const KUtils::Vector* coords,
                                float* distances) = 0;

protected:
  ~SubdivVisitor() = default;
};
