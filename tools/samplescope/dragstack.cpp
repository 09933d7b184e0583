/*
 * Keeps nested mouse drags on a stack whose bottom entry is never popped, so current() has an
 * entry to return; bind comes before push, which captures to that window.
 */
#include "dragstack.h"

#include "winwindow.h"

void DragStack::clear() { entries_.assign(1, Entry{noDrag, false, nullptr, 0, 0}); }

void DragStack::push(int mode, int x, int y) {
  entries_.push_back(Entry{mode, true, window_, x, y});
  SetCapture(window_);
  SetFocus(window_);
}

void DragStack::pop() {
  ReleaseCapture();
  if (entries_.size() > 1) entries_.pop_back();
  if (current().captured) SetCapture(current().captureWindow);
}
