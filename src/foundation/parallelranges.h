// Splitting an index range into contiguous chunks run on a thread pool's workers.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

#include "foundation/winthreadmanager.h"
#include "sobrane/threadmanager.h"

// Runs body(begin, end) once for each of chunks contiguous pieces of [0, count), in no set order.
// The pieces run on threads' workers when threads is given and there is more than one; else on the
// calling thread. A piece a worker never took runs on the calling thread, and the first exception
// of a piece is rethrown here once every piece has ended.
template <class Body>
void runChunks(KUtils::ThreadManager* threads, int count, int chunks, Body& body) {
  chunks = std::max(1, std::min(chunks, count));
  class ChunkJob final : public KUtils::ThreadJob {
  public:
    ChunkJob(Body& body, int count, int chunks) : body_(body), count_(count), chunks_(chunks) {}

    void run(int*, int*, int, int) override {
      for (int i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < chunks_;) {
        try {
          body_(static_cast<int>(static_cast<long long>(count_) * i / chunks_),
                static_cast<int>(static_cast<long long>(count_) * (i + 1) / chunks_));
        } catch (...) {
          std::lock_guard<std::mutex> held(failureLock_);
          if (!failure_) failure_ = std::current_exception();
        }
      }
    }

    void finish() {
      run(nullptr, nullptr, 0, 1);
      if (failure_) std::rethrow_exception(failure_);
    }

  private:
    Body& body_;
    const int count_;
    const int chunks_;
    std::atomic<int> next_{0};
    std::mutex failureLock_;
    std::exception_ptr failure_;
  };
  ChunkJob job(body, count, chunks);
  if (threads && chunks > 1) threads->runParallel(chunks, &job, nullptr, 0);
  job.finish();
}

// The number of chunks for count items of which each chunk should hold at least minimum: one per
// processor, fewer for short ranges.
inline int chunkCount(int count, int minimum) {
  return std::max(1, std::min(std::max(getNumProcessors(), 1), count / std::max(minimum, 1)));
}
