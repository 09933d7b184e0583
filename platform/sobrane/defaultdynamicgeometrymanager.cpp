#include "sobrane/defaultdynamicgeometrymanager.h"

#include "sobrane/geometrygenerator.h"

#include <thread>

namespace KUtils {

namespace {

constexpr std::memory_order kSeqCst = std::memory_order_seq_cst;
constexpr int kSearch = 2;
constexpr int kWaiting = 1;

}  // namespace

DefaultDynamicGeometryManager::DefaultDynamicGeometryManager(int threadCount, int64_t memoryLimit)
    : threads_(std::make_unique<ThreadState[]>(static_cast<size_t>(threadCount > 0 ? threadCount : 0))),
      threadCount_(threadCount > 0 ? threadCount : 0),
      limit_(memoryLimit) {}

DefaultDynamicGeometryManager::GeneratorState* DefaultDynamicGeometryManager::stateOf(
    const GeometryGenerator* primitive) {
  return primitive ? reinterpret_cast<GeneratorState*>(primitive->compileMark) : nullptr;
}

void DefaultDynamicGeometryManager::release(int, GeometryGenerator* primitive, int) {
  for (GeometryGenerator* generator = primitive; generator; generator = generator->owner)
    if (GeneratorState* state = stateOf(generator)) state->pins.fetch_sub(1);
}

// The whole chain of owners: collapsing any of them would free the pinned one.
void DefaultDynamicGeometryManager::acquire(int, GeometryGenerator* primitive) {
  for (GeometryGenerator* generator = primitive; generator; generator = generator->owner)
    if (GeneratorState* state = stateOf(generator)) state->pins.fetch_add(1);
}

void DefaultDynamicGeometryManager::lock(int threadIndex, int, int) {
  std::atomic<int>& word = threads_[threadIndex].word;
  if (word.load(std::memory_order_relaxed) < kSearch) {
    lock_.enter();
  } else {
    word.fetch_or(kWaiting, kSeqCst);
    lock_.enter();
    word.fetch_and(~kWaiting, kSeqCst);
  }
  lockHolder_ = threadIndex;
}

void DefaultDynamicGeometryManager::unlock(int) { lock_.leave(); }

int DefaultDynamicGeometryManager::isCompiled(GeometryGenerator* primitive) {
  GeneratorState* state = stateOf(primitive);
  return !state || state->compiled ? 1 : 0;
}

int DefaultDynamicGeometryManager::compile(GeometryGenerator* primitive) {
  GeneratorState* state = stateOf(primitive);
  if (!state || state->compiled) return 0;
  // Marked first: a compile that reaches this generator again through the tree passes.
  state->compiled = true;
  try {
    state->bytes = primitive->expand(nullptr, lockHolder_, state->tree);
  } catch (...) {
    // What the failed expand added goes again, so that a later ray compiles the generator anew.
    state->compiled = false;
    state->tree->removeOwned(lockHolder_, primitive);
    throw;
  }
  state->compiles++;
  compiledMemory_.fetch_add(state->bytes);
  notePeak();
  state->lastUse.store(++clock_, std::memory_order_relaxed);
  return 0;
}

// The clock ticks with each compile, not with each touch: a touch only reads it, and writes the
// generator's record only when it moved, so threads testing the same primitives share no line.
void DefaultDynamicGeometryManager::touch(int, GeometryGenerator* primitive) {
  if (GeneratorState* state = stateOf(primitive->owner)) {
    const uint64_t now = clock_.load(std::memory_order_relaxed);
    if (state->lastUse.load(std::memory_order_relaxed) != now) state->lastUse.store(now, std::memory_order_relaxed);
  }
}

void DefaultDynamicGeometryManager::addMemory(int64_t bytes) {
  treeMemory_.fetch_add(bytes);
  notePeak();
}

void DefaultDynamicGeometryManager::notePeak() {
  const int64_t now = memory();
  int64_t peak = peak_.load();
  while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
  }
}

void DefaultDynamicGeometryManager::beginQuery(int threadIndex) {
  std::atomic<int>& word = threads_[threadIndex].word;
  if (word.load(std::memory_order_relaxed) >= kSearch) {
    word.fetch_add(kSearch, kSeqCst);
    return;
  }
  // Announce, then look at the gate; a collapse closes the gate, then looks at the threads, so one
  // of the two always sees the other.
  for (;;) {
    word.store(kSearch, kSeqCst);
    if (!collapsing_.load(kSeqCst)) return;
    word.store(0, kSeqCst);
    while (collapsing_.load(kSeqCst)) std::this_thread::yield();
  }
}

void DefaultDynamicGeometryManager::endQuery(int threadIndex) {
  threads_[threadIndex].word.fetch_sub(kSearch, kSeqCst);
  // Collapsing at the end of a search keeps a search from unloading what it has just compiled.
  if (memory() > limit_) collapseOverLimit(threadIndex);
}

DefaultDynamicGeometryManager::Quiet::Quiet(DefaultDynamicGeometryManager& manager, int threadIndex)
    : manager_(manager) {
  manager_.collapsing_.store(true, kSeqCst);
  for (int i = 0; i < manager_.threadCount_; i++) {
    if (i == threadIndex) continue;
    for (;;) {
      const int word = manager_.threads_[i].word.load(kSeqCst);
      if (word < kSearch || (word & kWaiting)) break;
      std::this_thread::yield();
    }
  }
}

void DefaultDynamicGeometryManager::collapseOverLimit(int threadIndex) {
  // Taken as a search takes it, so that an outer search of this thread counts as waiting.
  DefaultDynamicGeometryManager::lock(threadIndex, 0, 0);
  try {
    if (memory() > limit_) {
      Quiet quiet(*this, threadIndex);
      while (memory() > limit_) {
        GeneratorState* oldest = nullptr;
        for (GeneratorState& state : states_)
          if (state.compiled && state.generator && state.pins.load() == 0 &&
              (!oldest ||
               state.lastUse.load(std::memory_order_relaxed) < oldest->lastUse.load(std::memory_order_relaxed)))
            oldest = &state;
        if (!oldest) break;
        collapseNow(threadIndex, oldest->generator);
        collapses_.fetch_add(1);
      }
    }
  } catch (...) {
    DefaultDynamicGeometryManager::unlock(threadIndex);
    throw;
  }
  DefaultDynamicGeometryManager::unlock(threadIndex);
}

void DefaultDynamicGeometryManager::collapse(int threadIndex, GeometryGenerator* generator) {
  Quiet quiet(*this, threadIndex);
  if (collapseNow(threadIndex, generator)) collapses_.fetch_add(1);
}

void DefaultDynamicGeometryManager::releaseAll(int threadIndex) {
  for (GeneratorState& state : states_) {
    if (!state.generator) continue;
    collapseNow(threadIndex, state.generator);
    state.generator->compileMark = 0;
  }
  states_.clear();
  freeStates_.clear();
  treeMemory_.store(0);
}

bool DefaultDynamicGeometryManager::collapseNow(int threadIndex, GeometryGenerator* generator) {
  GeneratorState* state = stateOf(generator);
  if (!state || !state->compiled) return false;
  generator->collapse(nullptr, threadIndex, state->tree);
  state->compiled = false;
  compiledMemory_.fetch_sub(state->bytes);
  state->bytes = 0;
  return true;
}

void DefaultDynamicGeometryManager::registerPrimitive(int, GeometryGenerator* primitive, GeometryCollector* tree) {
  if (!primitive->isGenerator()) {
    primitive->compileMark = 0;
    return;
  }
  GeneratorState* state = stateOf(primitive);
  if (!state && !freeStates_.empty()) {
    state = freeStates_.back();
    freeStates_.pop_back();
    state->compiles = 0;
    state->pins.store(0);
    state->lastUse.store(0);
  } else if (!state) {
    state = &states_.emplace_back();
  }
  state->generator = primitive;
  state->tree = tree;
  primitive->compileMark = reinterpret_cast<uintptr_t>(state);
}

// A compiled generator is collapsed first: its primitives would stay in the tree with a freed
// owner, and never go back to where they came from. Its record then serves the next generator, so
// that nested generators made anew by every compile keep the records bounded.
void DefaultDynamicGeometryManager::releasePrimitive(int threadIndex, GeometryGenerator* primitive) {
  GeneratorState* state = stateOf(primitive);
  if (!state) return;
  collapseNow(threadIndex, primitive);
  state->generator = nullptr;
  primitive->compileMark = 0;
  freeStates_.push_back(state);
}

int DefaultDynamicGeometryManager::compileCount(const GeometryGenerator* generator) const {
  GeneratorState* state = stateOf(generator);
  return state ? state->compiles : 0;
}

int DefaultDynamicGeometryManager::openQueries() const {
  int open = 0;
  for (int i = 0; i < threadCount_; i++) open += threads_[i].word.load() / kSearch;
  return open;
}

}  // namespace KUtils
