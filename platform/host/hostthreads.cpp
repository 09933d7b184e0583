#include "host/hostthreads.h"

#include <windows.h>

#include <algorithm>
#include <exception>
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

std::size_t hostthreads::rangeStart(std::size_t index, std::size_t count, std::size_t size) {
  return static_cast<std::size_t>(static_cast<unsigned __int128>(size) * index / count);
}

void hostthreads::runTasks(std::size_t count, const std::function<void(std::size_t)> &task) {
  std::vector<std::exception_ptr> failures(count);
  auto run = [&](std::size_t index) {
    try {
      task(index);
    } catch (...) {
      failures[index] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(count > 0 ? count - 1 : 0);
  std::size_t index = 1;
  // Tasks that get no thread of their own run on this one.
  for (; index < count; ++index) {
    try {
      threads.emplace_back(run, index);
    } catch (const std::system_error &) {
      break;
    }
  }
  if (count > 0)
    run(0);
  for (; index < count; ++index)
    run(index);
  for (std::thread &thread : threads)
    thread.join();
  for (const std::exception_ptr &failure : failures)
    if (failure)
      std::rethrow_exception(failure);
}

void hostthreads::runRanges(std::size_t count, std::size_t size,
                            const std::function<void(std::size_t, std::size_t, std::size_t)> &task) {
  runTasks(count, [&](std::size_t range) {
    task(range, rangeStart(range, count, size), rangeStart(range + 1, count, size));
  });
}
