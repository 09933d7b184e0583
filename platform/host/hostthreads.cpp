#include "host/hostthreads.h"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

std::size_t hostthreads::processors() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return std::max<std::size_t>(info.dwNumberOfProcessors, 1);
}

std::size_t hostthreads::rangeCount(std::size_t size, std::size_t grain) {
  return std::clamp<std::size_t>(size / std::max<std::size_t>(grain, 1), 1, processors());
}

std::size_t hostthreads::pieceCount(std::size_t size, std::size_t grain) {
  return std::max<std::size_t>(size / std::max<std::size_t>(grain, 1), 1);
}

std::size_t hostthreads::rangeStart(std::size_t index, std::size_t count, std::size_t size) {
  return static_cast<std::size_t>(static_cast<unsigned __int128>(size) * index / count);
}

namespace {

// The tasks of one runTasks call: handed out one by one to the calling thread and the pool's.
struct Batch {
  Batch(const std::function<void(std::size_t)> &task, std::size_t count)
      : task(&task), count(count), failures(count) {}

  const std::function<void(std::size_t)> *task;
  std::size_t count;
  std::size_t next = 0;     // the next task to hand out, under the pool's lock
  std::size_t running = 0;  // tasks handed out and not yet finished, under the pool's lock
  std::vector<std::exception_ptr> failures;
  std::condition_variable finished;
};

// Threads kept from one call to the next: starting a thread costs more than many set-up steps.
// Each takes tasks of the oldest batch that has some left; a thread that cannot be started leaves
// its share to the others and the calling thread. Never destroyed, so that set-up work in static
// objects' destructors still finds it; the threads wait for work until the process ends.
class TaskPool {
public:
  void run(std::size_t count, const std::function<void(std::size_t)> &task) {
    Batch batch(task, count);
    // The calling thread is one of the processors: more threads than those would only take turns.
    const std::size_t wanted = std::min(count, hostthreads::processors()) - 1;
    std::unique_lock<std::mutex> held(lock_);
    // Room for the threads before the batch is queued: once it is, nothing may throw until it ends.
    threads_.reserve(wanted);
    batches_.push_back(&batch);
    work_.notify_all();
    // Each thread started takes tasks while the next one starts.
    held.unlock();
    grow(wanted);
    held.lock();
    while (batch.next < batch.count)
      runOne(batch, held);
    batch.finished.wait(held, [&] { return batch.running == 0; });
    held.unlock();
    for (const std::exception_ptr &failure : batch.failures)
      if (failure)
        std::rethrow_exception(failure);
  }

  // Starts threads until there are wanted, or until one cannot be started. Starting one takes
  // about as long as a small batch runs: the lock is released meanwhile.
  void grow(std::size_t wanted) {
    std::unique_lock<std::mutex> held(lock_);
    threads_.reserve(wanted);
    while (threads_.size() + starting_ < wanted) {
      ++starting_;
      held.unlock();
      std::thread thread;
      try {
        thread = std::thread([this] { serve(); });
      } catch (const std::exception &) {  // std::system_error, or std::bad_alloc for its state
        held.lock();
        --starting_;
        return;
      }
      held.lock();
      --starting_;
      threads_.push_back(std::move(thread));
    }
  }

private:
  // Runs the batch's next task with the lock released; its batch leaves the queue once every task
  // is handed out.
  void runOne(Batch &batch, std::unique_lock<std::mutex> &held) {
    const std::size_t index = batch.next++;
    if (batch.next == batch.count)
      batches_.erase(std::find(batches_.begin(), batches_.end(), &batch));
    ++batch.running;
    held.unlock();
    try {
      (*batch.task)(index);
    } catch (...) {
      batch.failures[index] = std::current_exception();
    }
    held.lock();
    if (--batch.running == 0 && batch.next == batch.count)
      batch.finished.notify_all();
  }

  void serve() {
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
      work_.wait(held, [this] { return !batches_.empty(); });
      runOne(*batches_.front(), held);
    }
  }

  std::mutex lock_;
  std::condition_variable work_;
  std::deque<Batch *> batches_;
  std::vector<std::thread> threads_;
  std::size_t starting_ = 0;  // threads being started, not yet in threads_
};

TaskPool &taskPool() {
  static TaskPool *pool = new TaskPool;
  return *pool;
}

} // namespace

void hostthreads::runTasks(std::size_t count, const std::function<void(std::size_t)> &task) {
  if (count == 0)
    return;
  if (count == 1) {
    task(0);
    return;
  }
  taskPool().run(count, task);
}

void hostthreads::startThreads() { taskPool().grow(processors() - 1); }

void hostthreads::runRanges(std::size_t count, std::size_t size,
                            const std::function<void(std::size_t, std::size_t, std::size_t)> &task) {
  runTasks(count, [&](std::size_t range) {
    task(range, rangeStart(range, count, size), rangeStart(range + 1, count, size));
  });
}
