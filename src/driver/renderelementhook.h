// How the renderer and the driver drive a render element of the sequence: each element answers
// RenderElementHookInterfaceId through GetInterface(ULONG) with its hook (or null) and takes it
// back with ReleaseInterface. Every call is made only to an enabled hook; the slot order is
// binding.
#pragma once

#include <windows.h>

namespace KUtils {
class KeloRenderer;
class SequenceData;
}  // namespace KUtils

constexpr ULONG RenderElementHookInterfaceId = 0x42DB2D43;

class RenderElementHook {
public:
  // Called by the renderer as it fills the sequence record, before the sequence begins: the
  // element appends its render channel to the record's channel list and answers the channel's
  // index in it.
  virtual int registerChannel(KUtils::SequenceData* sequence) = 0;
  // Non-zero when the element takes part in the render.
  virtual int isEnabled() = 0;
  // At sequence begin and end; the element keeps the driver for the sequence.
  virtual void renderBegin(KUtils::KeloRenderer* renderer) = 0;
  virtual void renderEnd(KUtils::KeloRenderer* renderer) = 0;
  // After the core's frame begin; the element reads the frame through renderer.
  virtual void frameBegin(KUtils::KeloRenderer* renderer) = 0;
  virtual void frameEnd(KUtils::KeloRenderer* renderer) = 0;
  // Around the core's rendering of the frame's regions.
  virtual void enterRendering(KUtils::KeloRenderer* renderer) = 0;
  virtual void leaveRendering(KUtils::KeloRenderer* renderer) = 0;

protected:
  ~RenderElementHook() = default;
};
