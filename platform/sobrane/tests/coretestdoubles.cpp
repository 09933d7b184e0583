/*
 * Stands in for the host around the core: worker threads, a progress log, context pools and a
 * bucket order. runParallel starts one thread per part and gives it an index that getThreadIndex
 * reads back on that same thread. Contexts are made on demand and then reused through a free list.
 * For the bucket order, init sizes the grid, build fills in the rectangles, next claims regions
 * one at a time and reset opens them all again.
 */
#include "coretestdoubles.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace coretest {

namespace {

// Stays -1 on a thread that runs no part of a job.
thread_local int partIndexOfThread = -1;

}  // namespace

void RecordingProgress::logMessage(int, int, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  std::lock_guard<std::mutex> guard(lock);
  logged.push_back(text);
}

void RecordingProgress::reportException(int, const char* what) {
  bool passOn;
  {
    std::lock_guard<std::mutex> guard(lock);
    reports.push_back(what);
    passOn = passOnFirstReport && reports.size() == 1;
  }
  // A bare throw rethrows the exception being handled, so with passOnFirstReport set the first
  // report must come from inside a catch block. The lock is already released here.
  if (passOn) throw;
}

std::vector<std::string> RecordingProgress::exceptionReports() {
  std::lock_guard<std::mutex> guard(lock);
  return reports;
}

std::vector<std::string> RecordingProgress::lines() {
  std::lock_guard<std::mutex> guard(lock);
  return logged;
}

int StdThreadManager::runParallel(int numThreads, ThreadJob* job, ProgressCallback* progress, int) {
  int n = numThreads > 0 ? numThreads : static_cast<int>(std::thread::hardware_concurrency());
  int abortFlag = 0;
  int progressCounter = 0;
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < n; i++)
    workers.emplace_back([&, i] {
      partIndexOfThread = i;
      job->run(&abortFlag, &progressCounter, i, n);
      finished++;
    });
  while (finished.load() < n) {
    // checkAbort keeps answering 1 after an abort; exchange returns the old flag, so the abort is
    // counted once per job, and not at all if a part raised the flag first.
    if (progress && progress->checkAbort() && !std::atomic_ref<int>(abortFlag).exchange(1)) abortsHandedOn++;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // The workers refer to locals of this call, so they must be joined before it returns. Joining
  // also makes their writes to progressCounter visible to the read below.
  for (std::thread& worker : workers) worker.join();
  lastProgressCount.store(progressCounter);
  jobsRun++;
  return std::atomic_ref<int>(abortFlag).load();
}

void StdThreadManager::queueCallback(ThreadCallback* callback, void* argument) {
  std::thread([callback, argument] { callback->execute(argument); }).detach();
}

int StdThreadManager::getThreadIndex() { return partIndexOfThread; }

KeloContext* PoolThreadData::newContext() {
  if (free.empty()) {
    all.push_back(std::make_unique<KeloContext>());
    all.back()->init(this, core);
    return all.back().get();
  }
  KeloContext* context = free.back();
  free.pop_back();
  return context;
}

void PoolThreadData::releaseContext(KeloContext* context) { free.push_back(context); }

int TopToBottomOrder::init(int x, int y, int w, int h, int a, int b, int meaning) {
  if (meaning != 0) return -1;
  originX = x;
  originY = y;
  width = w;
  height = h;
  cellWidth = a;
  cellHeight = b;
  // Rounds up so that a partial cell still gets a column: w = 70 and a = 16 give 85 / 16 = 5.
  columns = (w + a - 1) / a;
  rows = (h + b - 1) / b;
  regions.assign(static_cast<size_t>(columns) * rows, SequenceRegion{});
  current = 0;
  return 0;
}

int TopToBottomOrder::freeRegions() {
  if (regions.empty()) return -1;
  regions.clear();
  return 0;
}

int TopToBottomOrder::getName(char* buffer, int length) {
  snprintf(buffer, static_cast<size_t>(length), "%s", "Top->Bottom");
  return 0;
}

int TopToBottomOrder::build() {
  for (int i = 0; i < static_cast<int>(regions.size()); i++) {
    int c = i % columns, r = i / columns;
    SequenceRegion& region = regions[i];
    region.x0 = originX + c * cellWidth;
    region.y0 = originY + r * cellHeight;
    // With width 70 and cells of 16, column 4 starts at 64 and gets the remaining 6.
    region.width = c == columns - 1 ? width - c * cellWidth : cellWidth;
    region.height = r == rows - 1 ? height - r * cellHeight : cellHeight;
    region.x1 = region.x0 + region.width;
    region.y1 = region.y0 + region.height;
  }
  return 0;
}

int TopToBottomOrder::reset(int newReverse) {
  for (SequenceRegion& region : regions) region.taken = 0;
  reverse = newReverse;
  current = reverse ? static_cast<int>(regions.size()) - 1 : 0;
  return 0;
}

SequenceRegion* TopToBottomOrder::next(int, int* index) {
  while (current >= 0 && current < static_cast<int>(regions.size()) && regions[current].taken)
    current += reverse ? -1 : 1;
  if (current < 0 || current >= static_cast<int>(regions.size())) {
    *index = -1;
    return nullptr;
  }
  // current stays on the region handed out, so getCurrent reports it and the next call steps over
  // it as taken.
  regions[current].taken = 1;
  *index = current;
  return &regions[current];
}

SequenceRegion* TopToBottomOrder::getRegion(int index) {
  return index >= 0 && index < static_cast<int>(regions.size()) ? &regions[index] : nullptr;
}

}  // namespace coretest
