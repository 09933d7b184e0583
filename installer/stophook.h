// Ends the installer at once after a chosen step, as a killed process would, so that tests can
// show that every stop leaves a state the next run ends whole. The environment variable
// KELO_SETUP_STOP holds "<step>:<count>": the process ends with stoppedStatus right after the
// count-th step of that name ("*" counts every step). It is read once; without it a step costs
// one comparison.
#pragma once

class StopHook {
 public:
  // The exit status of a process ended by the hook.
  static constexpr int stoppedStatus = 86;

  // Marks the end of one step: "journal" (a journal line), "backup" (a file's old contents
  // saved), "file", "folder", "registry", "ini", "shortcut" (each change made or undone),
  // "commit" (a move of the commit) and "recovery" (a stopped run's recovery done).
  static void passed(const char* step);
};
