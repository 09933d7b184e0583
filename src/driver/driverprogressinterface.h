// The running sequence's progress and abort state, offered to scripts as three functions by
// number. No descriptor publishes it yet; the driver answers it for whoever holds the driver.
#pragma once

#include <windows.h>

namespace KUtils {
class ProgressCallback;
}

class DriverProgressInterface {
public:
  enum FunctionNumber { getAbortStateFn = 0, reportProgressFn = 1, setProgressTitleFn = 2 };

  // The progress callback's abort check; 0 outside a sequence.
  BOOL getAbortState();
  // Sets the total, then the position, and answers the abort check; 0 outside a sequence.
  BOOL reportProgress(int current, int total);
  // Nothing outside a sequence.
  void setProgressTitle(const char* title);
  // Function fn with the arguments it takes (reportProgress current and total, setProgressTitle
  // title); -1 for a number that names no function, 0 from setProgressTitle.
  int dispatchFunction(int fn, int current, int total, const char* title);

protected:
  ~DriverProgressInterface() = default;
  // The running sequence's progress callback; null outside a sequence or without one.
  virtual KUtils::ProgressCallback* sequenceProgress() = 0;
};
