// The strand generation of the viewport preview: the render-time strand generator and map sampler
// over one placement of the whole source mesh, face ids being face indices. Built on the stack
// for one preview build; only the strand shape and the maps of its record are read, never the
// placement rule, the strand count per face or the reference face areas.
#pragma once

#include "strandgenerator.h"
#include "strandmapsampler.h"
#include "strandparams.h"

#include "host/interval.h"

class IParamBlock2;

// Holds the record before the generator and the sampler that refer to it are made.
struct PreviewStrandParams {
  StrandParams params;
};

class PreviewStrandGenerator final : private PreviewStrandParams, public StrandMapSampler, public StrandGenerator {
public:
  // The maps are looked up on placement's source mesh, which must outlive the generator. Plain
  // strands until read.
  explicit PreviewStrandGenerator(const StaticTransformedMesh &placement);
  PreviewStrandGenerator(const PreviewStrandGenerator &) = delete;
  PreviewStrandGenerator &operator=(const PreviewStrandGenerator &) = delete;

  // Reads the record from the KeloFurParams and KeloFurMaps blocks at t, without face areas, and
  // brings each map it holds up to t.
  void read(IParamBlock2 &paramsBlock, IParamBlock2 &mapsBlock, TimeValue t);
  const StrandParams &parameters() const { return params; }
};
