// How the driver drives a render element of the sequence: each element answers
// RenderElementHookInterfaceId through GetInterface(ULONG) with its hook (or null) and takes it
// back with ReleaseInterface. Every call is made only to an enabled hook.
#pragma once

#include <windows.h>

namespace KUtils {
class KeloRenderer;
}  // namespace KUtils

constexpr ULONG RenderElementHookInterfaceId = 0x42DB2D43;

class RenderElementHook {
public:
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
