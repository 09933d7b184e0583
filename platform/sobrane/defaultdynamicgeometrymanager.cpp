#include "sobrane/defaultdynamicgeometrymanager.h"

#include "sobrane/geometrygenerator.h"

#include <thread>

namespace KUtils {

namespace {

constexpr std::memory_order kSeqCst = std::memory_order_seq_cst;
constexpr std::memory_order kRelaxed = std::memory_order_relaxed;
constexpr int kSearch = 2;
constexpr int kWaiting = 1;

}  // namespace

DefaultDynamicGeometryManager::DefaultDynamicGeometryManager(int threadCount, int64_t memoryLimit)
    : threads_(std::make_unique<ThreadState[]>(static_cast<size_t>(threadCount > 0 ? threadCount : 0))),
      threadCount_(threadCount > 0 ? threadCount : 0),
      limit_(memoryLimit) {}

// Inline, so that the touch of every leaf run does not call through the library's symbol table.
inline DefaultDynamicGeometryManager::GeneratorState* DefaultDynamicGeometryManager::stateOf(
    const GeometryGenerator* primitive) {
  return primitive ? reinterpret_cast<GeneratorState*>(primitive->compileMark) : nullptr;
}

void DefaultDynamicGeometryManager::countPins(GeometryGenerator* primitive, int change) {
  for (GeometryGenerator* generator = primitive; generator; generator = generator->owner)
    if (GeneratorState* state = stateOf(generator)) state->sharedPins.fetch_add(change);
}

namespace {

// A change of a thread's pins runs between an odd and the next even version. The release fence
// keeps the change's stores after the odd version for any reader that sees one of them: that
// reader's acquire fence then shows it the odd version, and it reads again.
class PinChange {
public:
  explicit PinChange(std::atomic<uint32_t>& version) : version_(version) {
    version_.store(version_.load(kRelaxed) + 1, kRelaxed);
    std::atomic_thread_fence(std::memory_order_release);
  }
  ~PinChange() { version_.store(version_.load(kRelaxed) + 1, std::memory_order_release); }
  PinChange(const PinChange&) = delete;
  PinChange& operator=(const PinChange&) = delete;

private:
  std::atomic<uint32_t>& version_;
};

}  // namespace

// The last pin of primitive goes, the record's last pin filling its place; a pin not in the record
// was counted on the states.
void DefaultDynamicGeometryManager::release(int threadIndex, GeometryGenerator* primitive, int) {
  if (!primitive) return;
  ThreadState& thread = threads_[threadIndex];
  const int count = thread.pinCount.load(kRelaxed);
  for (int i = count - 1; i >= 0; i--) {
    if (thread.pins[i].load(kRelaxed) != primitive) continue;
    PinChange change(thread.pinVersion);
    thread.pins[i].store(thread.pins[count - 1].load(kRelaxed), kRelaxed);
    thread.pinCount.store(count - 1, kRelaxed);
    return;
  }
  countPins(primitive, -1);
}

// The whole chain of owners is held: collapsing any of them would free the pinned one. A collapse
// sees the pins a search took, as the search leaves with a release of its word after them (see
// endQuery). Outside a search a thread only pins again what it already holds (a receiver keeping
// a hit), so the older pin still stands in any whole record a collapse reads meanwhile.
void DefaultDynamicGeometryManager::acquire(int threadIndex, GeometryGenerator* primitive) {
  if (!primitive) return;
  ThreadState& thread = threads_[threadIndex];
  const int count = thread.pinCount.load(kRelaxed);
  if (count == kThreadPins) {
    countPins(primitive, 1);
    return;
  }
  PinChange change(thread.pinVersion);
  thread.pins[count].store(primitive, kRelaxed);
  thread.pinCount.store(count + 1, kRelaxed);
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

// Only the thread itself writes its word, so plain stores do where no other thread must be seen.
void DefaultDynamicGeometryManager::beginQuery(int threadIndex) {
  std::atomic<int>& word = threads_[threadIndex].word;
  const int open = word.load(kRelaxed);
  if (open >= kSearch) {
    word.store(open + kSearch, kRelaxed);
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

// A release store: a collapse that reads this word, or a later one, sees all that the search did
// before, its reads of the tree and its pins. A collapse that reads a word from before the
// search's announcement was seen by the search at the gate, and the search waited for it.
void DefaultDynamicGeometryManager::endQuery(int threadIndex) {
  std::atomic<int>& word = threads_[threadIndex].word;
  word.store(word.load(kRelaxed) - kSearch, std::memory_order_release);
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
        markPinned();
        GeneratorState* oldest = nullptr;
        for (GeneratorState& state : states_)
          if (state.compiled && state.generator && !isPinned(state) &&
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

int DefaultDynamicGeometryManager::readPins(const ThreadState& thread, GeometryGenerator** pins) {
  for (;;) {
    const uint32_t before = thread.pinVersion.load(std::memory_order_acquire);
    if (!(before & 1)) {
      const int count = thread.pinCount.load(kRelaxed);
      for (int i = 0; i < count; i++) pins[i] = thread.pins[i].load(kRelaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (thread.pinVersion.load(kRelaxed) == before) return count;
    }
    std::this_thread::yield();
  }
}

// Read anew for every generator a collapse picks: pins let go meanwhile free theirs at once. The
// generators named are alive, as only a lock holder or the frame's end frees them, and the chains'
// links change only under the lock too.
void DefaultDynamicGeometryManager::markPinned() {
  pinRound_++;
  GeometryGenerator* pins[kThreadPins];
  for (int i = 0; i < threadCount_; i++) {
    const int count = readPins(threads_[i], pins);
    for (int k = 0; k < count; k++)
      for (GeometryGenerator* generator = pins[k]; generator; generator = generator->owner)
        if (GeneratorState* state = stateOf(generator)) state->pinRound = pinRound_;
  }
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
  for (int i = 0; i < threadCount_; i++) {
    PinChange change(threads_[i].pinVersion);
    threads_[i].pinCount.store(0, kRelaxed);
  }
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
    state->sharedPins.store(0);
    state->lastUse.store(0);
    state->pinRound = 0;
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
