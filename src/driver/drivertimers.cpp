/*
 * Keeps one value per slot, which stopping overwrites with the elapsed time, so each start serves
 * one stop.
 */
#include "driver/drivertimers.h"

#include <windows.h>

namespace {

DWORD timers[8];

}  // namespace

void startTimer(int slot) { timers[slot] = GetTickCount(); }

int stopTimer(int slot) {
  timers[slot] = GetTickCount() - timers[slot];
  return static_cast<int>(timers[slot]);
}

double getTimerSeconds(int slot) { return timers[slot] * 0.001; }
