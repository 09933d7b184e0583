// The core's frame record of one frame or field, filled from the host's frame parameters, the
// render settings at the frame time and the camera, light or viewport view that is rendered.
#pragma once

#include "host/rendparams.h"

#include <windows.h>

class Bitmap;
class INode;
class KRender;
class RendererSequenceData;
class ViewParams;
struct FrameRendParamsData;
namespace KUtils {
class FrameData;
}

// What one frame or field is rendered with.
struct FrameSetup {
  TimeValue time = 0;
  const FrameRendParamsData* frameParams = nullptr;
  int lastPass = 1;
  // The view: a camera or light node, or, without one, viewport view parameters.
  ViewParams* view = nullptr;
  INode* viewNode = nullptr;
  // The renderer's render parameters and the size they render at.
  RendParams* rendParams = nullptr;
  int renderWidth = 0, renderHeight = 0;
  int fieldMask = 3;  // 3 whole frame, 1 even field, 2 odd field
  Bitmap* bitmap = nullptr;
  int firstPass = 1;
  int bitmapWidth = 0, bitmapHeight = 0;
  ULONG bitmapChannels = 0;  // the bitmap's G-buffer channels
};

// Fills frame and appends the renderer's channels for the bitmap's G-buffer channels to the
// sequence's channel list. Returns 1, or 0 when the view node is neither a camera nor a light
// (or there is no view at all); frame is then only partly filled.
int fillFrameData(KRender& renderer, RendererSequenceData& sequence, KUtils::FrameData& frame,
                  const FrameSetup& setup);
