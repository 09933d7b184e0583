// What a scene object that carries render settings hands out for RenderSettingsInterfaceId
// (renderfilter.h). No object of the system answers it; the driver keeps what it is handed for
// the sequence and shows it each frame.
#pragma once

namespace KUtils {
class KeloFrameData;
class KeloSequenceData;
}  // namespace KUtils

class RenderSettingsInterface {
public:
  // The sequence about to render.
  virtual void beginSequence(KUtils::KeloSequenceData& data) = 0;
  // Each frame or field, before the core's frame begins.
  virtual void beginFrame(KUtils::KeloFrameData& frame) = 0;

protected:
  ~RenderSettingsInterface() = default;
};
