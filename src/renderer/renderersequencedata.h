// The module's sequence record as the renderer fills it: the driver's record and the members that
// only the renderer reads so far. Each member moves into the driver's SequenceData once the
// driver reads it; the checks below stop the build while both records have it, so that no member
// is filled in one record and read from the other.
#pragma once

#include "driver/sequencedata.h"

#include <climits>

class RendererSequenceData : public KUtils::SequenceData {
public:
  int reserved6 = 0;
  // The host's render size (0 for material-editor renders) and the output size.
  int hostOutputWidth = 0, hostOutputHeight = 0;
  int outputWidth = 0, outputHeight = 0;
  TimeValue lastFrameTime = INT_MIN;  // of a distributed job
};

#define KELO_RENDERER_ONLY(member)                                                          \
  static_assert(![]<class Record>() { return requires(Record r) { r.member; }; }               \
                     .template operator()<KUtils::SequenceData>(),                              \
                "SequenceData now has " #member ": remove it from RendererSequenceData")
KELO_RENDERER_ONLY(reserved6);
KELO_RENDERER_ONLY(hostOutputWidth);
KELO_RENDERER_ONLY(hostOutputHeight);
KELO_RENDERER_ONLY(outputWidth);
KELO_RENDERER_ONLY(outputHeight);
KELO_RENDERER_ONLY(lastFrameTime);
#undef KELO_RENDERER_ONLY
