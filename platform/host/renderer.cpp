/*
 * Supplies the base renderer's do-nothing defaults: Open and Render answer 0, while Close and
 * ResetParams have empty bodies.
 */
#include "host/renderer.h"

int Renderer::Open(INode *, INode *, ViewParams *, RendParams &, HWND, DefaultLight *, int,
                   RendProgressCallback *) {
  return 0;
}

int Renderer::Render(TimeValue, Bitmap *, FrameRendParams &, HWND, RendProgressCallback *,
                     ViewParams *) {
  return 0;
}

void Renderer::Close(HWND, RendProgressCallback *) {}

void Renderer::ResetParams() {}
