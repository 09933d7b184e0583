/*
 * Passes progress and abort queries on to the running sequence's callback, which is fetched anew
 * for each call because it exists only while a sequence runs. The numbered dispatch leads to the
 * same three methods.
 */
#include "driver/driverprogressinterface.h"

#include "sobrane/progresscallback.h"

BOOL DriverProgressInterface::getAbortState() {
  KUtils::ProgressCallback* progress = sequenceProgress();
  return progress ? progress->checkAbort() : 0;
}

BOOL DriverProgressInterface::reportProgress(int current, int total) {
  KUtils::ProgressCallback* progress = sequenceProgress();
  if (!progress) return 0;
  // The counts are cast to unsigned, so both must be zero or more.
  progress->setTotal(static_cast<unsigned>(total));
  progress->setProgress(static_cast<unsigned>(current));
  return progress->checkAbort();
}

void DriverProgressInterface::setProgressTitle(const char* title) {
  if (KUtils::ProgressCallback* progress = sequenceProgress()) progress->setTitle(title);
}

int DriverProgressInterface::dispatchFunction(int fn, int current, int total, const char* title) {
  switch (fn) {
    case getAbortStateFn:
      return getAbortState();
    case reportProgressFn:
      return reportProgress(current, total);
    case setProgressTitleFn:
      setProgressTitle(title);
      return 0;
    // -1 keeps an unknown number apart from the 0 that means no abort.
    default:
      return -1;
  }
}
