#include "sobrane/kelodistributedrenderer.h"

#include "wintrace.h"

#include <string>

namespace KUtils {

int initClient(KeloRenderer*, KeloDistributedRenderer*) {
  kwin32::traceCall("initClient");
  return 1;
}

int doneClient() {
  kwin32::traceCall("doneClient");
  return 1;
}

void postClientString(const char* text) { kwin32::traceCall(std::string("postClientString ") + (text ? text : "")); }

}  // namespace KUtils
