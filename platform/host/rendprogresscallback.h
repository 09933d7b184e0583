// The host's render progress callback: while a frame renders, the renderer shows its titles and
// progress through it and learns from its answer whether the user cancelled.
#pragma once

class RendProgressCallback {
public:
  // Shows title above the progress bar.
  virtual void SetTitle(const char *title) = 0;
  // Shows done of total; answers 0 when the render is to stop, nonzero to go on.
  virtual int Progress(int done, int total) = 0;

protected:
  ~RendProgressCallback() = default;
};
