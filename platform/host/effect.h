// The host's render effect: post-processes the rendered bitmap of a completed frame.
#pragma once

#include "host/interval.h"
#include "host/reference.h"

class Bitmap;
class RenderGlobalContext;

// What a render effect asks while it works: abort checks, progress and a title.
class CheckAbortCallback {
public:
  virtual ~CheckAbortCallback() = default;
  // TRUE when the effect should stop.
  virtual BOOL Check() = 0;
  // Reports done of total steps; TRUE when the effect should stop.
  virtual BOOL Progress(int done, int total) = 0;
  virtual void SetTitle(const char *title) = 0;
};

class Effect : public ReferenceTarget {
public:
  // The bitmap G-buffer channels (BMM_CHAN_*) the effect reads at t; none by default.
  virtual DWORD GBufferChannelsRequired(TimeValue) { return 0; }
  // Brings the effect to time t, narrowing valid to where it holds; nothing by default.
  virtual void Update(TimeValue, Interval &) {}
  // Applies the effect to bm, rendered at t; nothing by default.
  virtual void Apply(TimeValue, Bitmap *, RenderGlobalContext *, CheckAbortCallback *) {}
};
