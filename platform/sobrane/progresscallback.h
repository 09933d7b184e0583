#pragma once

#include <cstdarg>

class ErrorChain;

namespace KUtils {

// The core library's progress and log interface. The core calls it through its table, so
// the order of the virtual operations is binding.
class ProgressCallback {
public:
  // The crash marker: written directly before a risky section, printed by the exception report.
  int markerLine = 0;
  const char *markerFile = "";
  const char *markerLabel = "";

  virtual int init() = 0;
  virtual int done() = 0;
  virtual void setTotal(unsigned total) = 0;
  virtual unsigned getTotal() = 0;
  virtual void setProgress(unsigned position) = 0;
  virtual unsigned getProgress() = 0;
  virtual void reserved1(int) {}
  virtual void setTitle(const char *title) = 0;
  virtual int checkAbort() = 0;
  virtual int getAbort() = 0;
  virtual void setAbort(int abort) = 0;
  virtual int getPumpMessages() = 0;
  virtual int pumpMessages() = 0;
  virtual int syncHostProgress() = 0;
  virtual void setSyncValue(int value) = 0;
  virtual void *getSelf(int) = 0;
  // Writes one leveled line: 0-9999 error, 10000-19999 warning, 20000-29999 info,
  // 30000-39999 debug.
  virtual void logMessage(int flags, int level, const char *format, ...)
      __attribute__((format(printf, 4, 5))) = 0;
  virtual void disableLog() = 0;
  virtual void enableLog() = 0;
  virtual void increaseIndent() = 0;
  virtual void decreaseIndent() = 0;
  virtual void resetExceptionReport() = 0;
  virtual void reportException(int flags, const char *what) = 0;
  virtual int startTimer() = 0;
  virtual void stopTimer() = 0;
  virtual void pushTitle(const char *title) = 0;
  virtual void popTitle() = 0;
  // The level shortcuts format into 512 characters and log the text through "%s".
  virtual void debug(const char *format, ...) __attribute__((format(printf, 2, 3)));
  virtual void warning(const char *format, ...) __attribute__((format(printf, 2, 3)));
  // Logs the chain's text at level 0.
  virtual void printErrors(const ErrorChain &errors);
  virtual void error(const char *format, ...) __attribute__((format(printf, 2, 3)));
  virtual void info(const char *format, ...) __attribute__((format(printf, 2, 3)));
  virtual void reserved2() {}

protected:
  ~ProgressCallback() = default;

private:
  // Formats into 512 characters (at most 511 kept) and logs the text through "%s".
  void logFormatted(int level, const char *format, va_list args);
};

} // namespace KUtils
