/*
 * Hands the exception in flight to the progress callback and decides whether one thrown by that
 * report may leave.
 */
#include "driver/guardedstage.h"

#include "sobrane/progresscallback.h"

void reportStageFailure(KUtils::ProgressCallback* progress, int flags, const char* label, StageFailure failure) {
  if (failure == StageFailure::passOn) {
    if (!progress) throw;
    progress->reportException(flags, label);
    return;
  }
  try {
    if (progress) progress->reportException(flags, label);
  } catch (...) {
  }
}
