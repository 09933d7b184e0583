// The host's render progress callback: while a frame renders, the renderer shows its titles and
// progress through it and learns from its answer whether the user cancelled.
#pragma once

class RendProgressCallback {
public:
  // Shows title above the progress bar.
  virtual void SetTitle(const char *title) = 0;
  // Shows done of total; answers 0 when the render is to stop, nonzero to go on.
  virtual int Progress(int done, int total) = 0;
  // The field being rendered (0 or 1, -1 for none); ignored by default.
  virtual void SetCurField(int) {}
  // The scene's statistics: lights, ray-traced lights, shadow-casting lights, objects and
  // faces; ignored by default.
  virtual void SetSceneStats(int, int, int, int, int) {}

protected:
  ~RendProgressCallback() = default;
};
