// The host's undo system as plug-ins drive it: a step opens with Begin and closes with Accept
// under a label (it can then be undone) or with Cancel. Steps have no restore objects here; the
// labels of the accepted steps are recorded.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class Hold {
public:
  // Opens a step; steps do not nest (a second Begin continues the open one).
  void Begin() { holding_ = true; }
  // Closes the open step under label; ignored when none is open.
  void Accept(const char *label);
  void Cancel() { holding_ = false; }
  BOOL Holding() const { return holding_; }

  // The labels of the accepted steps, oldest first.
  const std::vector<std::string> &acceptedSteps() const { return accepted_; }
  void clearSteps() { accepted_.clear(); }

private:
  bool holding_ = false;
  std::vector<std::string> accepted_;
};

extern Hold theHold;
