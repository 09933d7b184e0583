// The host's render progress on the terminal: the renderer's title and percentage, and Ctrl-C,
// SIGTERM and SIGHUP as the user's cancel.
#pragma once

#include "host/kelo/cancelsignals.h"
#include "host/rendprogresscallback.h"

#include <iosfwd>
#include <mutex>
#include <string>

class TerminalProgress : public RendProgressCallback {
public:
  // Shows progress on stream. interactive (a terminal) redraws one line in place; otherwise a
  // line is written for each new title and each tenth of the way.
  TerminalProgress(std::ostream &stream, bool interactive);
  TerminalProgress(const TerminalProgress &) = delete;
  TerminalProgress &operator=(const TerminalProgress &) = delete;
  // Restores what the cancel signals did before.
  ~TerminalProgress();

  // Safe from any thread, as renderers report from their workers.
  void SetTitle(const char *title) override;
  // Answers 0 once a cancel signal has come: the render is to stop.
  int Progress(int done, int total) override;

  // Whether a cancel signal has come since the progress began. A second one ends the program
  // at once.
  bool cancelled() const;
  // Ends the line being redrawn, so that other output starts on a line of its own.
  void endLine();

private:
  void show();

  CancelSignals signals_;
  std::ostream &stream_;
  bool interactive_;
  std::mutex mutex_;
  std::string title_;
  int percent_ = -1;
  bool lineOpen_ = false;
};
