// The one exception rule of the driver's stages. The log object's exception report passes the
// first exception of a render on (it rethrows it) and takes later ones; a stage after which the
// road goes on must therefore report inside a nested handler, one that ends the road lets the
// rethrow leave.
#pragma once

#include <utility>

namespace KUtils {
class ProgressCallback;
}

enum class StageFailure {
  goOn,    // the road goes on after the stage: what the report rethrows is dropped
  passOn,  // the stage ends the road: what the report rethrows leaves to the caller
};

// Reports the exception being handled through progress->reportException(flags, label). Without
// a progress callback nothing is reported and passOn rethrows. Call only inside a catch block.
void reportStageFailure(KUtils::ProgressCallback* progress, int flags, const char* label, StageFailure failure);

// Runs stage and reports an exception that leaves it as reportStageFailure does. True when the
// stage ran to its end, false when it failed and the report returned.
template <class Stage>
bool runGuarded(KUtils::ProgressCallback* progress, int flags, const char* label, StageFailure failure,
                Stage&& stage) {
  try {
    std::forward<Stage>(stage)();
    return true;
  } catch (...) {
    reportStageFailure(progress, flags, label, failure);
    return false;
  }
}
