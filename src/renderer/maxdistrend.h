// The module's distributed-rendering object. It also holds the module's one sequence record and
// one frame record: the renderer's Open resets and fills the sequence record, each frame fills
// the frame record, and the driver and the core read both.
#pragma once

#include "driver/framedata.h"
#include "driver/sequencedata.h"
#include "foundation/interfaceholder.h"
#include "sobrane/kelodistributedrenderer.h"

class MaxDistRend : public NamedInterfaceHolder, public KUtils::KeloDistributedRenderer {
public:
  MaxDistRend() = default;

  // Back to the state before any set-up: the services, the time range, the scene inputs and the
  // render switches cleared. The render channels, the output options and the host's render
  // parameters are left as they are.
  void resetSequenceData();
  // Clears what the frame record keeps of the last frame's bitmap: the bitmap, its width,
  // height and G-buffer channel mask, and the last-pass flag.
  void clearFrameBitmap();

  KUtils::SequenceData jobSequenceData;
  KUtils::FrameData jobFrameData;
};
