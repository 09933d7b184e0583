// The core's own dynamic geometry manager: compiles generators on first use, pins and ages them,
// and collapses the least recently used compiled generators once the memory limit is passed.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>

#include "foundation/criticalsection.h"
#include "sobrane/dynamicgeometrymanager.h"

namespace KUtils {

class DefaultDynamicGeometryManager : public DynamicGeometryManager {
public:
  // memoryLimit counts the trees' memory and the bytes compiled generators report.
  explicit DefaultDynamicGeometryManager(int64_t memoryLimit = INT64_MAX);
  virtual ~DefaultDynamicGeometryManager() = default;

  void release(int threadIndex, GeometryGenerator* primitive, int flags) override;
  void acquire(int threadIndex, GeometryGenerator* primitive) override;
  // Re-entrant for the thread that holds it.
  void lock(int threadIndex, int a, int b) override;
  void unlock(int threadIndex) override;
  // 1 for plain primitives and for generators compiled now.
  int isCompiled(GeometryGenerator* primitive) override;
  // Runs the generator's expand into its tree once; 0 when compiled (also when it already was).
  // Must be called with the lock held.
  int compile(GeometryGenerator* primitive) override;
  // Ages the compiled generator that produced primitive; no effect for top-level primitives.
  void touch(int threadIndex, GeometryGenerator* primitive) override;
  void addMemory(int64_t bytes) override;
  void beginQuery(int threadIndex) override;
  // Collapses least recently used, unpinned generators while memory exceeds the limit.
  void endQuery(int threadIndex) override;
  // The compile mark of a generator points at its state record; plain primitives get 0.
  void registerPrimitive(int threadIndex, GeometryGenerator* primitive, GeometryCollector* tree) override;
  void releasePrimitive(int threadIndex, GeometryGenerator* primitive) override;

  // Unloads a compiled generator now; the caller holds the lock. No effect on one not compiled.
  void collapse(int threadIndex, GeometryGenerator* generator);

  // Trees' memory plus the bytes of compiled generators.
  int64_t memory() const { return treeMemory_.load() + compiledMemory_.load(); }
  // How often the generator was compiled; 0 for an unknown one.
  int compileCount(const GeometryGenerator* generator) const;
  // Searches now open over all threads.
  int openQueries() const { return openQueries_.load(); }

private:
  struct GeneratorState {
    GeometryGenerator* generator = nullptr;
    GeometryCollector* tree = nullptr;
    bool compiled = false;
    int64_t bytes = 0;
    int compiles = 0;
    std::atomic<int> pins{0};
    std::atomic<uint64_t> lastUse{0};
  };
  static GeneratorState* stateOf(const GeometryGenerator* primitive);
  void collapseOverLimit(int threadIndex);

  CriticalSection lock_;
  std::deque<GeneratorState> states_;  // stable addresses: compile marks point into it
  std::atomic<int64_t> treeMemory_{0};
  std::atomic<int64_t> compiledMemory_{0};
  std::atomic<uint64_t> clock_{0};
  std::atomic<int> openQueries_{0};
  int64_t limit_;
};

}  // namespace KUtils
