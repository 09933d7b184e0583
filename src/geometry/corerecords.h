// The core's sequence and frame records as the render geometry reaches them. The core pointer
// that the driver hands to render objects is the callback part of the core renderer.
#pragma once

#include "sobrane/kelorenderer.h"
#include "sobrane/kelosequencedata.h"

// The running sequence's record; null without a core or outside a sequence.
inline KUtils::KeloSequenceData* coreSequence(KUtils::KeloCore* core) {
  return core ? static_cast<KUtils::KeloRenderer*>(core)->getSequenceData() : nullptr;
}

// The open frame's record; null without a core or outside a frame.
inline KUtils::KeloFrameData* coreFrame(KUtils::KeloCore* core) {
  return core ? static_cast<KUtils::KeloRenderer*>(core)->getFrameData() : nullptr;
}

// The sequence's log; null without a core, a sequence or a log.
inline KUtils::ProgressCallback* coreProgress(KUtils::KeloCore* core) {
  KUtils::KeloSequenceData* sequence = coreSequence(core);
  return sequence ? sequence->progress : nullptr;
}
