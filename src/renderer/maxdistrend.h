// The module's distributed-rendering object. It also holds the module's one sequence record and
// one frame record: the renderer's Open resets and fills the sequence record, each frame fills
// the frame record, and the driver and the core read both.
#pragma once

#include "driver/framedata.h"
#include "foundation/interfaceholder.h"
#include "renderer/renderersequencedata.h"
#include "sobrane/kelodistributedrenderer.h"

class MaxDistRend : public NamedInterfaceHolder, public KUtils::KeloDistributedRenderer {
public:
  MaxDistRend() = default;
  ~MaxDistRend() override;

  // Back to the state before any set-up: the services (the image filter deleted), the time
  // range, the scene inputs and the render switches cleared, the flattened settings at their
  // reset values. The render channels, the output options, the host's render parameters, the
  // output sizes and the render elements are left as they are.
  void resetSequenceData();
  // Clears what the frame record keeps of the last frame: the target and frame bitmaps, the
  // last-pass flag, the G-buffer channel mask and the node-view flag.
  void clearFrameBitmap();
  // Counts a renderer made by a scene load on a render server in, and its finished load out.
  void beginSceneLoad() { pendingSceneLoads++; }
  void endSceneLoad() { pendingSceneLoads--; }
  int getPendingSceneLoads() const { return pendingSceneLoads; }

  RendererSequenceData jobSequenceData;
  KUtils::FrameData jobFrameData;

private:
  int pendingSceneLoads = 0;
};

// True when the process runs as a render server: VIZIDEDIDOD is set and not empty.
bool isRenderServer();
