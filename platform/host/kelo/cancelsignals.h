// Ctrl-C (SIGINT), SIGTERM and SIGHUP as the user's cancel while a render runs. The first asks
// the render to stop; a second ends the program at once by that signal, after removing the
// temporary file of the image being written, so that none is ever left behind.
#pragma once

#include <csignal>

class CancelSignals {
public:
  // Installs the handlers, unblocks the signals on the calling thread and clears an earlier
  // request. A signal that is ignored stays ignored.
  CancelSignals();
  // Restores what the signals did before and the calling thread's signal mask.
  ~CancelSignals();
  CancelSignals(const CancelSignals &) = delete;
  CancelSignals &operator=(const CancelSignals &) = delete;

  // Whether a signal has asked the render to stop since the handlers were installed.
  static bool requested();
  // The file that a second signal removes; null for none. The path is copied (at most 4095
  // characters; a longer one is not removed).
  static void setTemporaryFile(const char *path);

private:
  sigset_t previousMask_;
};
