// The renderer's record of one frame or field: the core's frame record followed by the host's
// view parameters of the frame.
#pragma once

#include "host/renderglobalcontext.h"
#include "sobrane/keloframedata.h"

namespace KUtils {

class FrameData : public KeloFrameData {
public:
  ViewParams viewParams;
};

}  // namespace KUtils
