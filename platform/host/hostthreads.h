// Set-up work the host spreads over the processors it sees: mesh normals, scene files.
#pragma once

#include <cstddef>
#include <functional>

namespace hostthreads {

// The processors the host sees (the machine's, or fewer when the program asks for fewer render
// threads), at least 1.
std::size_t processors();
// How many ranges of at least grain elements size splits into, at most processors(); 1 for a
// size of grain or less.
std::size_t rangeCount(std::size_t size, std::size_t grain);
// How many pieces of about grain elements size splits into, at least 1 and, unlike rangeCount,
// not bounded by processors(): runTasks hands them out one by one, so a thread that wakes late
// or runs slow takes fewer and the threads finish together.
std::size_t pieceCount(std::size_t size, std::size_t grain);
// Range index of count ranges that split size elements evenly: [first, last).
std::size_t rangeStart(std::size_t index, std::size_t count, std::size_t size);
// Runs task(0) .. task(count - 1) on the calling thread and threads kept for set-up work (up to
// processors() in all, fewer when the system starts no more), each taking the next task as it
// finishes one, and returns when all are done; the exception of the lowest task that threw is
// rethrown then. Tasks may call it again.
void runTasks(std::size_t count, const std::function<void(std::size_t)> &task);
// Starts the threads that runTasks uses, so that its first calls need not wait while they start.
void startThreads();
// Runs task(range, first, last) for each of count ranges that split size elements evenly, at once
// as runTasks does.
void runRanges(std::size_t count, std::size_t size,
               const std::function<void(std::size_t, std::size_t, std::size_t)> &task);
// Runs work(i) for each i below size, in ranges of at least grain elements at once as runRanges
// does.
template <class Work>
void forEachIndex(std::size_t size, std::size_t grain, const Work &work) {
  runRanges(rangeCount(size, grain), size, [&](std::size_t, std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i)
      work(i);
  });
}

} // namespace hostthreads
