/*
 * The first passed call parses the variable into one process-wide record; later matching calls
 * raise its counter until the process ends.
 */
#include "installer/stophook.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Stop {
  std::string step;
  long count = 0;
  long passed = 0;
};

// The stop the environment asks for; an unset or malformed variable asks for none (count 0).
Stop& configuredStop() {
  static Stop stop = [] {
    Stop read;
    const char* text = std::getenv("KELO_SETUP_STOP");
    const char* colon = text ? std::strrchr(text, ':') : nullptr;
    if (!colon || colon == text) return read;
    char* end = nullptr;
    const long count = std::strtol(colon + 1, &end, 10);
    if (*end != '\0' || count < 1) return read;
    read.step.assign(text, colon);
    read.count = count;
    return read;
  }();
  return stop;
}

}  // namespace

void StopHook::passed(const char* step) {
  Stop& stop = configuredStop();
  // The checks stop before the increment for a step of another name, so with "file:2" a folder
  // between two files is not counted.
  if (stop.count == 0 || (stop.step != "*" && stop.step != step) || ++stop.passed < stop.count) return;
  std::fprintf(stderr, "kelo-setup stopped after step %s (%ld)\n", step, stop.passed);
  std::fflush(stderr);
  // _exit runs no destructors or exit handlers, as in a killed process.
  _exit(stoppedStatus);
}
