// quilmar's log and progress object: one global instance takes the progress, titles and leveled
// messages of the core library, the driver and the renderer. Every message becomes one
// time-stamped line in the log file, on the console up to the chosen verbosity, and in the host's
// system log (errors always, the rest on request); progress and titles go to the host's render
// progress callback. It also reports unhandled exceptions with the crash marker.
#pragma once

#include "foundation/abortflag.h"
#include "foundation/winconsole.h"
#include "foundation/criticalsection.h"
#include "sobrane/progresscallback.h"

#include <windows.h>

#include <cstdio>

class RendProgressCallback;

// The maker's support e-mail address, which messages to the user name.
extern const char* const keloSupportAddress;
// The release the log and the render stamp name: "Oxa 1.5 RC5".
extern const char* const keloVersionLabel;

// getAbort answers the AbortFlag, which setAbort, checkAbort, setProgress and the exception report
// set.
class KLMAXRendProg final : public KUtils::ProgressCallback, public AbortFlag {
 public:
  // Nothing is open: no console, no file ("c:/kelolog.txt" is the name the file will get).
  KLMAXRendProg();
  // Leaves the log file as it is (closeLog closes it).
  ~KLMAXRendProg();
  KLMAXRendProg(const KLMAXRendProg&) = delete;
  KLMAXRendProg& operator=(const KLMAXRendProg&) = delete;

  // initConsole(1); answers 0.
  int init() override;
  // Forgets the host callback and closes the log; answers -1.
  int done() override;
  // Stores the total and rescales the host's values.
  void setTotal(unsigned total) override;
  unsigned getTotal() override;
  // Logs a percent line when a new tenth is reached (with copyToHostLog), sends the timed title
  // every half second while the timer runs, and passes the scaled progress to the host, whose
  // answer 0 sets the abort flag. Without a host callback only the position is kept.
  void setProgress(unsigned position) override;
  unsigned getProgress() override;
  // Keeps at most 511 characters as the current title and empties the title stack; with a host
  // callback shows it and, without a running timer and with copyToHostLog, logs it.
  void setTitle(const char* title) override;
  // Without a host callback, the abort flag; else asks the host (its answer 0 sets the flag) and
  // logs "Cancelled." when the flag is set.
  int checkAbort() override;
  int getAbort() override;
  void setAbort(int abort) override;
  int getPumpMessages() override;
  // When enabled, dispatches every message waiting for the host's main window; answers 0.
  int pumpMessages() override;
  // Passes position and total unscaled to the host (answer ignored); answers the sync value.
  int syncHostProgress() override;
  void setSyncValue(int value) override;
  void* getSelf(int) override;
  // The line writer: drops messages of level 0 and more while the log is disabled, counts errors
  // and warnings, and writes one line (at most 500 characters; line ends in the format are
  // dropped) to the console, the file and the host's log.
  void logMessage(int flags, int level, const char* format, ...) override
      __attribute__((format(printf, 4, 5)));
  void disableLog() override;
  void enableLog() override;
  void increaseIndent() override;
  // No lower bound; a level of 0 or less indents nothing.
  void decreaseIndent() override;
  // Arms the report: the next exception is logged with the marker.
  void resetExceptionReport() override;
  // Called inside an exception handler. The first report after a reset logs the exception with
  // the crash marker and rethrows it; the second shows the message box once (Cancel sets the
  // abort flag) and counts as handled, or rethrows when the box is disabled; later ones return.
  void reportException(int flags, const char* what) override;
  // Starts the elapsed-time clock at position 0; answers 0.
  int startTimer() override;
  // Shows "<title>: done [<time>]" to the host and stops the clock.
  void stopTimer() override;
  // Pushes the caller's text (kept, not copied) onto the title stack; ignored when it is full.
  void pushTitle(const char* title) override;
  // Pops the title stack; nothing when it is empty.
  void popTitle() override;

  // Creates the log file anew when none is open and writes the banner; answers 1. A file that
  // cannot be created is an error line (on the console and in the host's log).
  virtual int openLog();
  // Writes the closing lines, closes the file and shuts the console down; answers 1.
  virtual int closeLog();
  virtual void showConsole();
  virtual void hideConsole();
  virtual void reserved3() {}

  // Start-up: resets the progress state, opens the console when createWindow is nonzero, then
  // the log file; answers 0.
  int initConsole(int createWindow);
  // Opens the console "Kelo messages" owned by the host's main window; answers 1.
  int createConsoleWindow();
  // The host's callback for this frame (null after it) and whether messages are pumped; answers
  // the callback.
  RendProgressCallback* setHostCallback(RendProgressCallback* callback, int pump);
  // 1: errors (9999), 2: with warnings (19999), 3: with information (29999), else everything
  // (39999).
  void setVerbosity(int choice);
  void resetCounters();
  // Switches the log to the file name unless it names the current file (full paths compared
  // without case). A name of more than 511 characters is refused with an error line and the
  // current file stays open. A file that cannot be created leaves the log without a file, with an
  // error line that names the system's reason.
  void redirectLog(const char* name);

  // The console window that shows the lines up to the verbosity.
  WinConsole& console() { return consoleWindow; }

  // Read and set by the renderer: the counters for its closing line, the switches it takes from
  // its settings, and the indentation it changes under logLock.
  SpinCriticalSection logLock;
  int exceptionBoxEnabled = 1;
  int logDisabled = 0;
  int errorCount = 0;
  int warningCount = 0;
  int copyToHostLog = 1;
  int indentLevel = 0;

 private:
  void scaleHostProgress();
  // The error line for a log file that could not be created, for the reason (an errno value).
  void reportUnwritableLog(const char* name, int reason);
  void sendTimedTitle(DWORD elapsed);
  void writeLine(int level, const char* line, const char* body, const char* message);
  int hostProgressAnswer();

  RendProgressCallback* hostCallback = nullptr;
  int syncValue = 0;
  unsigned progressTotal = 0;
  unsigned progressPosition = 0;
  double hostProgress = 0;
  double hostTotal = 0;
  int timerRunning = 0;
  DWORD timerStart = 0;
  char currentTitle[512] = "";
  unsigned lastHalfSecond = 0;
  int exceptionReportArmed = 1;
  char exceptionText[1024] = "";
  const char* titleStack[1024];
  int titleDepth = 0;
  WinConsole consoleWindow;
  FILE* logFile = nullptr;
  int exceptionBoxShown = 0;
  char logFileName[512] = "c:/kelolog.txt";
  int pumpMessagesEnabled = 0;
  int verbosity = 29999;
};
