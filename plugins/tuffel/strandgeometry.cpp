#include "strandgeometry.h"

#include <algorithm>
#include <cstddef>

void *StrandGeometry::allocStrandRecord(int) { return records_.alloc(); }

void StrandGeometry::freeStrandRecord(void *record, int) { records_.free(record); }

void StrandGeometry::bindSource(const StaticTransformedMesh &placement, int bytesPerKnot, int firstFaceId) {
  generator_.reset();
  maps_.emplace(parameters, placement);
  generator_.emplace(parameters, *maps_);
  generator_->setFirstFaceId(firstFaceId);
  records_.reset(static_cast<size_t>(std::max(parameters.numKnots, 0)) * static_cast<size_t>(bytesPerKnot));
}
