/*
 * Keeps an ordered, process-wide list of trace lines and passes each new line to an optional
 * observer. One mutex guards both the list and the stored observer.
 */
#include "wintrace.h"

#include <mutex>
#include <utility>
#include <vector>

#include "winhooks.h"

namespace kwin32 {
namespace {

std::mutex& traceMutex() {
  // Function-local statics are built on first use, so tracing also works from another file's
  // static initialisers.
  static std::mutex mutex;
  return mutex;
}

std::vector<std::string>& traceLines() {
  static std::vector<std::string> lines;
  return lines;
}

std::function<void(const std::string&)>& traceObserver() {
  static std::function<void(const std::string&)> observer;
  return observer;
}

}  // namespace

void traceCall(const std::string& line) {
  std::function<void(const std::string&)> observer;
  {
    std::lock_guard<std::mutex> lock(traceMutex());
    traceLines().push_back(line);
    // Calling a copy lets setTraceObserver replace the stored observer meanwhile; the old one may
    // still receive this line.
    observer = traceObserver();
  }
  // Called outside the lock so that the observer may read the trace.
  if (observer) observer(line);
}

namespace hooks {

std::vector<std::string> tracedCalls() {
  std::lock_guard<std::mutex> lock(traceMutex());
  // Returns a copy, which later calls don't change.
  return traceLines();
}

void clearTracedCalls() {
  std::lock_guard<std::mutex> lock(traceMutex());
  traceLines().clear();
}

void setTraceObserver(std::function<void(const std::string&)> observer) {
  std::lock_guard<std::mutex> lock(traceMutex());
  traceObserver() = std::move(observer);
}

}  // namespace hooks
}  // namespace kwin32
