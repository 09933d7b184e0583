// Splitting an index range into contiguous chunks run on a thread pool's workers.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/winthreadmanager.h"
#include "sobrane/threadmanager.h"

// The first exception of work that threads share, kept for the calling thread to rethrow once the
// work has ended.
class FirstFailure {
public:
  template <class Work>
  void run(const Work& work) {
    try {
      work();
    } catch (...) {
      std::lock_guard<std::mutex> held(lock_);
      if (!failure_) failure_ = std::current_exception();
    }
  }
  void rethrow() const {
    if (failure_) std::rethrow_exception(failure_);
  }

private:
  std::mutex lock_;
  std::exception_ptr failure_;
};

// Where piece i of pieces contiguous, near-equal ranges of [0, count) begins.
inline int pieceStart(int count, int pieces, int i) {
  return static_cast<int>(static_cast<long long>(count) * i / pieces);
}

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
      for (int i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < chunks_;)
        failure_.run([&] { body_(pieceStart(count_, chunks_, i), pieceStart(count_, chunks_, i + 1)); });
    }

    void finish() {
      run(nullptr, nullptr, 0, 1);
      failure_.rethrow();
    }

  private:
    Body& body_;
    const int count_;
    const int chunks_;
    std::atomic<int> next_{0};
    FirstFailure failure_;
  };
  ChunkJob job(body, count, chunks);
  if (threads && chunks > 1) threads->runParallel(chunks, &job, nullptr, 0);
  job.finish();
}

// Runs body(chunk, begin, end) once for each of chunks contiguous pieces of [0, count), numbered
// in order, as runChunks runs its pieces: for work whose pieces write in places numbered by piece.
template <class Body>
void runNumberedChunks(KUtils::ThreadManager* threads, int count, int chunks, const Body& body) {
  auto run = [&](int first, int end) {
    for (int chunk = first; chunk < end; chunk++)
      body(chunk, pieceStart(count, chunks, chunk), pieceStart(count, chunks, chunk + 1));
  };
  runChunks(threads, chunks, chunks, run);
}

// The number of chunks for count items of which each chunk should hold at least minimum: one per
// processor, fewer for short ranges.
inline int chunkCount(int count, int minimum) {
  return std::max(1, std::min(std::max(getNumProcessors(), 1), count / std::max(minimum, 1)));
}

// Runs body(i) once for each i of [0, count): on the calling thread, and on up to helpers of
// threads' workers, each joining when it starts and while pieces are left. Unlike runChunks, the
// caller never waits for a worker that has not begun, only for pieces already taken, so a busy
// machine costs no more than running alone. The first exception of a piece is rethrown here once
// every piece has ended.
template <class Body>
void runPiecesHelped(KUtils::ThreadManager* threads, int count, int helpers, const Body& body) {
  struct State {
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    int count = 0;
    const Body* body = nullptr;  // read only while pieces are left
    FirstFailure failure;
  };
  class Helper final : public KUtils::ThreadCallback {
  public:
    explicit Helper(std::shared_ptr<State> state) : state(std::move(state)) {}
    // A helper may start after the call has returned: it keeps the state alive and frees itself.
    void execute(void*) override {
      const std::shared_ptr<State> shared = std::move(state);
      delete this;
      work(*shared);
    }
    static void work(State& s) {
      for (int i; (i = s.next.fetch_add(1, std::memory_order_relaxed)) < s.count;) {
        s.failure.run([&] { (*s.body)(i); });
        s.done.fetch_add(1, std::memory_order_release);
      }
    }

  private:
    std::shared_ptr<State> state;
  };
  // Neither make_shared nor an atomic wait here: their shared statics would keep a module that
  // uses this from unloading.
  const std::shared_ptr<State> state(new State);
  state->count = count;
  state->body = &body;
  auto finish = [&state, count] {
    Helper::work(*state);
    // Only pieces already taken are left, so the wait is short.
    while (state->done.load(std::memory_order_acquire) < count) std::this_thread::yield();
    state->failure.rethrow();
  };
  try {
    for (int k = 0; threads && k < helpers && k + 1 < count; k++) {
      auto helper = std::make_unique<Helper>(state);
      threads->queueCallback(helper.get(), nullptr);
      helper.release();
    }
  } catch (...) {
    // Helpers queued before the failure still read body: every piece ends before it goes.
    finish();
    throw;
  }
  finish();
}

// Pieces per thread of work that threads share in turn: a piece that meets fresh pages or more
// work than the others runs longer, and the threads done first take the pieces left rather than
// wait for it.
constexpr int kPiecesPerThread = 4;

// The pieces for count items shared by threads, each thread's chunk holding at least minimum:
// kPiecesPerThread per chunk of chunkCount, or one when a single chunk holds them all.
inline int pieceCount(int count, int minimum) {
  const int chunks = chunkCount(count, minimum);
  return chunks > 1 ? kPiecesPerThread * chunks : 1;
}

// runPiecesHelped with as many of threads' workers as make one thread per kPiecesPerThread pieces.
template <class Body>
void runPiecesPerThread(KUtils::ThreadManager* threads, int pieces, const Body& body) {
  runPiecesHelped(threads, pieces, (pieces + kPiecesPerThread - 1) / kPiecesPerThread - 1, body);
}

// Runs body(piece, begin, end) once for each of pieces contiguous ranges of [0, count), numbered
// in order, as runPiecesPerThread runs its pieces: for work whose pieces write in places numbered
// by piece.
template <class Body>
void runNumberedPieces(KUtils::ThreadManager* threads, int count, int pieces, const Body& body) {
  runPiecesPerThread(threads, pieces,
                     [&](int piece) { body(piece, pieceStart(count, pieces, piece), pieceStart(count, pieces, piece + 1)); });
}
