// The messages through which a render server's core has the host run a job: sent to the host's
// main window from the transport's thread, each answered when the host has done it.
#pragma once

#include "windows.h"

namespace KUtils {

// Open the render of the scene just loaded; answers Open's result.
constexpr UINT drOpenJobMessage = WM_USER + 0x4600;
// Render one frame; lParam points to the frame request's words (kelodistributedrenderer.h), in
// the renderer's layout: frame number, the 19 words of the frame parameters, the time in ticks,
// a word not read, the bitmap's width, height and G-buffer channel mask. Answers Render's result.
constexpr UINT drRenderFrameMessage = WM_USER + 0x4601;
// Close the render; answers 1.
constexpr UINT drCloseJobMessage = WM_USER + 0x4602;

}  // namespace KUtils
