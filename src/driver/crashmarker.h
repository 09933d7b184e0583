// The crash marker of the log object: where the code was when an exception struck. Render
// threads overwrite the shared one concurrently, so it is written with atomic stores; each thread
// also keeps its own, which its exception report prints.
#pragma once

#include <atomic>

#include "foundation/threadcrashmarker.h"
#include "sobrane/progresscallback.h"

// Sets the calling thread's marker file and label; its line stays (the shared one's at the
// thread's first mark). For steps that every render thread passes at once many times over, as
// below. Nothing without a progress callback.
inline void markThreadCrashSite(KUtils::ProgressCallback* progress, const char* file, const char* label) {
  if (!progress) return;
  if (threadCrashMarker.owner != progress)
    threadCrashMarker = {progress, "", std::atomic_ref<int>(progress->markerLine).load(std::memory_order_relaxed), ""};
  threadCrashMarker.file = file;
  threadCrashMarker.label = label;
}

// Sets the marker's source file and label; the line stays. Nothing without a progress callback.
inline void markCrashSite(KUtils::ProgressCallback* progress, const char* file, const char* label) {
  if (!progress) return;
  markThreadCrashSite(progress, file, label);
  std::atomic_ref<const char*>(progress->markerFile).store(file, std::memory_order_relaxed);
  std::atomic_ref<const char*>(progress->markerLabel).store(label, std::memory_order_relaxed);
}

// Sets the calling thread's marker only, which its exception report prints; the shared one keeps
// what it had. For steps that every render thread passes at once many times over: their stores to
// the one shared marker would queue on its cache line. Nothing without a progress callback.
inline void markThreadCrashSite(KUtils::ProgressCallback* progress, const char* file, int line, const char* label) {
  if (progress) threadCrashMarker = {progress, file, line, label};
}

// Sets the marker's source file, line and label. Nothing without a progress callback.
inline void markCrashSite(KUtils::ProgressCallback* progress, const char* file, int line, const char* label) {
  if (!progress) return;
  std::atomic_ref<int>(progress->markerLine).store(line, std::memory_order_relaxed);
  markThreadCrashSite(progress, file, line, label);
  markCrashSite(progress, file, label);
}
