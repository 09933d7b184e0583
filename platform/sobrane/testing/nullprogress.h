// A progress callback for tests that answers every operation neutrally; test doubles derive
// from it and override only what they record or script.
#pragma once

#include "sobrane/progresscallback.h"

class NullProgress : public KUtils::ProgressCallback {
public:
  // Virtual so that a derived test double deleted through a NullProgress pointer still runs its
  // own destructor.
  virtual ~NullProgress() = default;

  int init() override { return 0; }
  int done() override { return 0; }
  void setTotal(unsigned) override {}
  unsigned getTotal() override { return 0; }
  void setProgress(unsigned) override {}
  // Stays 0 whatever setProgress was given, since nothing is stored.
  unsigned getProgress() override { return 0; }
  void setTitle(const char*) override {}
  int checkAbort() override { return 0; }
  // An abort requested through setAbort is dropped too, so code under test sees no abort unless a
  // double overrides this or checkAbort.
  int getAbort() override { return 0; }
  void setAbort(int) override {}
  int getPumpMessages() override { return 0; }
  int pumpMessages() override { return 0; }
  int syncHostProgress() override { return 0; }
  void setSyncValue(int) override {}
  // Hands out the object itself whatever the argument, so a caller gets a usable pointer instead
  // of null.
  void* getSelf(int) override { return this; }
  void logMessage(int, int, const char*, ...) override {}
  void disableLog() override {}
  void enableLog() override {}
  void increaseIndent() override {}
  void decreaseIndent() override {}
  void resetExceptionReport() override {}
  void reportException(int, const char*) override {}
  int startTimer() override { return 0; }
  void stopTimer() override {}
  void pushTitle(const char*) override {}
  void popTitle() override {}
};
