#include "sobrane/kelodistributedrenderer.h"

#include "wintrace.h"

namespace KUtils {

int initClient(KeloRenderer*, KeloDistributedRenderer*) {
  kwin32::traceCall("initClient");
  return 1;
}

int doneClient() {
  kwin32::traceCall("doneClient");
  return 1;
}

}  // namespace KUtils
