// The core's own dynamic geometry manager: compiles generators on first use, pins and ages them,
// and collapses the least recently used compiled generators once the memory limit is passed.
//
// A collapse frees primitives that lock-free searches may be reading, so it runs only while no
// other thread is inside a search: it closes the gate for new searches and waits until every
// thread is out of its search or waiting for the lock (such a thread finds the tree's stamp
// changed once it gets the lock and starts its search again).
//
// Each thread keeps the pins it holds in a record of its own, so that hits on the same generators
// share no written line between threads; a collapse reads every thread's record.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "foundation/criticalsection.h"
#include "foundation/threadslot.h"
#include "sobrane/dynamicgeometrymanager.h"

namespace KUtils {

class DefaultDynamicGeometryManager : public DynamicGeometryManager {
public:
  // Searches come from threads 0 .. threadCount - 1; memoryLimit counts the trees' memory and the
  // bytes compiled generators report.
  explicit DefaultDynamicGeometryManager(int threadCount, int64_t memoryLimit = INT64_MAX);
  virtual ~DefaultDynamicGeometryManager() = default;

  // A pin holds primitive and every owner above it. Pins are the calling thread's: it releases
  // them itself, with the thread index it took them with; a null primitive is no pin.
  void release(int threadIndex, GeometryGenerator* primitive, int flags) override;
  void acquire(int threadIndex, GeometryGenerator* primitive) override;
  // Re-entrant for the thread that holds it. A searching thread counts as out of its search while
  // it waits.
  void lock(int threadIndex, int a, int b) override;
  void unlock(int threadIndex) override;
  // 1 for plain primitives and for generators compiled now.
  int isCompiled(GeometryGenerator* primitive) override;
  // Runs the generator's expand into its tree once; 0 when compiled (also when it already was).
  // An expand that throws leaves the generator uncompiled, without the primitives it added, and
  // the exception passes on. Must be called with the lock held: the expand runs on the lock
  // holder's thread index, so that what it evaluates uses that thread's own data.
  int compile(GeometryGenerator* primitive) override;
  // Marks the compiled generator that produced primitive as used since the last compile; no effect
  // for top-level primitives.
  void touch(int threadIndex, GeometryGenerator* primitive) override;
  void addMemory(int64_t bytes) override;
  // Waits while a collapse runs; a search nested in one of the thread's own passes at once.
  void beginQuery(int threadIndex) override;
  // Collapses least recently used, unpinned generators while memory exceeds the limit.
  void endQuery(int threadIndex) override;
  // The compile mark of a generator points at its state record; plain primitives get 0.
  void registerPrimitive(int threadIndex, GeometryGenerator* primitive, GeometryCollector* tree) override;
  // Collapses a compiled generator before forgetting it; its record is reused.
  void releasePrimitive(int threadIndex, GeometryGenerator* primitive) override;

  // Unloads a compiled generator once no other thread is inside a search; the caller holds the
  // lock and is not inside a search. No effect on one not compiled.
  void collapse(int threadIndex, GeometryGenerator* generator);
  // Ends the frame's on-demand geometry once no search runs: unloads every compiled generator and
  // forgets every registered one, clearing its compile mark, so that generators outliving the frame
  // never point into this manager. Pins still held are dropped; no other thread may use the
  // manager meanwhile.
  void releaseAll(int threadIndex);

  // Trees' memory plus the bytes of compiled generators.
  int64_t memory() const { return treeMemory_.load() + compiledMemory_.load(); }
  // The most memory() has been since the manager was made.
  int64_t peakMemory() const { return peak_.load(); }
  // Generators unloaded to keep under the limit or by collapse; the frame's end is not counted.
  int64_t collapseCount() const { return collapses_.load(); }
  // Generators registered since the manager was made or last released them all.
  size_t generatorCount() const { return states_.size(); }
  // How often the generator was compiled; 0 for an unknown one.
  int compileCount(const GeometryGenerator* generator) const;
  // Searches now open over all threads.
  int openQueries() const;
  // Generator records held, in use or free for reuse.
  int generatorRecords() const { return static_cast<int>(states_.size()); }

private:
  // Room in a thread's own record, four lines, ample for a render's nested queries; pins beyond it
  // count on the generators' states.
  static constexpr int kThreadPins = 30;

  // A line each: render threads touch the states of different generators side by side.
  struct alignas(cacheLineSize) GeneratorState {
    GeometryGenerator* generator = nullptr;
    GeometryCollector* tree = nullptr;
    bool compiled = false;
    int64_t bytes = 0;
    int compiles = 0;
    // Pins taken while the taking thread's record was full, counted on every state of the chain.
    std::atomic<int> sharedPins{0};
    std::atomic<uint64_t> lastUse{0};
    // Equal to pinRound_ while a pin read by the running collapse holds the generator.
    uint64_t pinRound = 0;
  };
  // Written by its thread alone (releaseAll aside). word: two per open search, plus one while the
  // thread waits for the lock inside one. pins[0 .. pinCount): the primitives it pinned, each
  // standing for its chain; pinVersion is odd while the thread changes them, so that a collapse
  // reads them whole.
  struct alignas(cacheLineSize) ThreadState {
    std::atomic<int> word{0};
    std::atomic<uint32_t> pinVersion{0};
    std::atomic<int> pinCount{0};
    std::atomic<GeometryGenerator*> pins[kThreadPins] = {};
  };
  // Closes the gate for new searches and waits for the others to leave theirs; reopens on exit.
  class Quiet {
  public:
    Quiet(DefaultDynamicGeometryManager& manager, int threadIndex);
    ~Quiet() { manager_.collapsing_.store(false, std::memory_order_seq_cst); }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

  private:
    DefaultDynamicGeometryManager& manager_;
  };

  static GeneratorState* stateOf(const GeometryGenerator* primitive);
  static void countPins(GeometryGenerator* primitive, int change);
  // Copies the thread's pins as they stood at one moment; answers how many.
  static int readPins(const ThreadState& thread, GeometryGenerator** pins);
  // Starts a new pin round and marks every generator that some thread's pin holds.
  void markPinned();
  bool isPinned(const GeneratorState& state) const {
    return state.pinRound == pinRound_ || state.sharedPins.load() != 0;
  }
  void collapseOverLimit(int threadIndex);
  // False when the generator was not compiled.
  bool collapseNow(int threadIndex, GeometryGenerator* generator);
  void notePeak();

  CriticalSection lock_;
  int lockHolder_ = 0;  // thread index of the last lock, valid while it is held
  std::deque<GeneratorState> states_;  // stable addresses: compile marks point into it
  std::vector<GeneratorState*> freeStates_;  // records of released generators, for reuse
  std::unique_ptr<ThreadState[]> threads_;
  int threadCount_;
  std::atomic<bool> collapsing_{false};
  std::atomic<int64_t> treeMemory_{0};
  std::atomic<int64_t> compiledMemory_{0};
  std::atomic<uint64_t> clock_{0};
  std::atomic<int64_t> peak_{0};
  std::atomic<int64_t> collapses_{0};
  uint64_t pinRound_ = 0;  // changed by collapses, under the lock
  int64_t limit_;
};

}  // namespace KUtils
