// What static and moving strand geometries share: the ray server's generator with the two added
// operations through which strand primitives keep their knot records, the strand parameters, and
// the map sampler and strand generator over the source mesh's placement. The geometry keeps no
// strand of its own; its primitives regenerate strands through strandGenerator() when they need
// them.
#pragma once

#include "strandgenerator.h"
#include "strandmapsampler.h"
#include "strandparams.h"
#include "strandrecordstore.h"

#include "sobrane/geometrygenerator.h"

#include <optional>

class StaticTransformedMesh;

class StrandGeometry : public KUtils::GeometryGenerator {
public:
  StrandGeometry(const StrandGeometry &) = delete;
  StrandGeometry &operator=(const StrandGeometry &) = delete;
  virtual ~StrandGeometry() = default;

  // Filled by the fur instance before the geometry is bound to its source.
  StrandParams parameters;

  int isGenerator() override { return 1; }

  // One knot record of the record store, or null while the store has no record size. Ignores
  // threadIndex.
  void *allocStrandRecord(int threadIndex);
  // Gives record back to the store; null is ignored.
  void freeStrandRecord(void *record, int threadIndex);

  // Valid once the geometry is bound to its source.
  const StrandGenerator &strandGenerator() const { return *generator_; }
  const StrandMapSampler &mapSampler() const { return *maps_; }

protected:
  StrandGeometry() = default;
  // Samples the maps on placement's source mesh, grows strands from parameters with face ids
  // counted from firstFaceId, and empties the record store for records of bytesPerKnot per knot.
  void bindSource(const StaticTransformedMesh &placement, int bytesPerKnot, int firstFaceId);
  // Face ids count from firstFaceId from now on.
  void setFirstFaceId(int firstFaceId) { generator_->setFirstFaceId(firstFaceId); }

  StrandRecordStore records_;

private:
  std::optional<StrandMapSampler> maps_;
  std::optional<StrandGenerator> generator_;
};
