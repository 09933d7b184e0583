// Eight process-wide millisecond timers, for the log lines that report how long a sequence, a
// frame, its scene setup and its region rendering took. Slots: 0 frame, 1 scene setup, 4 region
// rendering, 5 sequence; 2, 3, 6 and 7 are free. Only the thread that drives the render uses them.
#pragma once

// The slot takes the tick count now (GetTickCount).
void startTimer(int slot);
// The slot becomes the milliseconds since its start, across the 32-bit tick wrap; returns them.
int stopTimer(int slot);
// The slot's value in seconds: the elapsed time after stopTimer, the start tick after startTimer.
double getTimerSeconds(int slot);
