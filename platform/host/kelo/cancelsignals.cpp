#include "host/kelo/cancelsignals.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int cancelSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Signals to the process can run their handlers on two threads at once: the exchange makes sure
// exactly one of them is the first.
std::atomic<bool> cancelRequested{false};
// The handler reads the path only while armed; it is written only while disarmed.
std::atomic<bool> temporaryArmed{false};
static_assert(std::atomic<bool>::is_always_lock_free);
char temporaryPath[4096];
struct sigaction previousActions[sizeof cancelSignals / sizeof cancelSignals[0]];

void onSignal(int signal) {
  if (!cancelRequested.exchange(true))
    return;
  if (temporaryArmed.load())
    unlink(temporaryPath);
  // The signal is blocked while its handler runs: it ends the program as soon as this returns.
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

} // namespace

CancelSignals::CancelSignals() {
  cancelRequested.store(false);
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // One handler at a time, whichever of the signals comes.
  for (int signal : cancelSignals)
    sigaddset(&action.sa_mask, signal);
  for (size_t i = 0; i < sizeof cancelSignals / sizeof cancelSignals[0]; ++i) {
    sigaction(cancelSignals[i], nullptr, &previousActions[i]);
    // A signal the program was started to ignore (the hang-up under nohup, the interrupt of a
    // background job) stays ignored.
    if (previousActions[i].sa_handler != SIG_IGN)
      sigaction(cancelSignals[i], &action, nullptr);
  }
  // A blocked signal would never reach the handler: the program was started from a thread or a
  // tool that blocks them, and no cancel would ever arrive. One sent before now arrives now.
  pthread_sigmask(SIG_UNBLOCK, &action.sa_mask, &previousMask_);
}

CancelSignals::~CancelSignals() {
  pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
  for (size_t i = 0; i < sizeof cancelSignals / sizeof cancelSignals[0]; ++i)
    sigaction(cancelSignals[i], &previousActions[i], nullptr);
}

bool CancelSignals::requested() { return cancelRequested.load(); }

void CancelSignals::setTemporaryFile(const char *path) {
  temporaryArmed.store(false);
  if (path == nullptr || std::strlen(path) >= sizeof temporaryPath)
    return;
  std::strcpy(temporaryPath, path);
  temporaryArmed.store(true);
}
