/*
 * Keeps the version word in an atomic, so one thread may set it while others read it; start-up and
 * shut-down only leave a trace.
 */
#include "sobrane/kelocore.h"

#include "wintrace.h"

#include <atomic>
#include <string>

namespace KUtils {
namespace {

std::atomic<int> keloVersion{0x014985};

} // namespace

int keloInit(int flags) {
  kwin32::traceCall("keloInit " + std::to_string(flags));
  return 1;
}

int keloDone() {
  kwin32::traceCall("keloDone");
  return 1;
}

int getKeloVersion_1012() { return keloVersion.load(); }

void setKeloVersion(int version) { keloVersion.store(version); }

} // namespace KUtils
