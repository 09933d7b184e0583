#include "sobrane/defaultdynamicgeometrymanager.h"

#include "sobrane/geometrygenerator.h"

namespace KUtils {

DefaultDynamicGeometryManager::DefaultDynamicGeometryManager(int64_t memoryLimit) : limit_(memoryLimit) {}

DefaultDynamicGeometryManager::GeneratorState* DefaultDynamicGeometryManager::stateOf(
    const GeometryGenerator* primitive) {
  return primitive ? reinterpret_cast<GeneratorState*>(primitive->compileMark) : nullptr;
}

void DefaultDynamicGeometryManager::release(int, GeometryGenerator* primitive, int) {
  if (GeneratorState* state = stateOf(primitive)) state->pins.fetch_sub(1);
}

void DefaultDynamicGeometryManager::acquire(int, GeometryGenerator* primitive) {
  if (GeneratorState* state = stateOf(primitive)) state->pins.fetch_add(1);
}

void DefaultDynamicGeometryManager::lock(int, int, int) { lock_.enter(); }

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
  state->bytes = primitive->expand(nullptr, 0, state->tree);
  state->compiles++;
  compiledMemory_.fetch_add(state->bytes);
  state->lastUse.store(++clock_, std::memory_order_relaxed);
  return 0;
}

void DefaultDynamicGeometryManager::touch(int, GeometryGenerator* primitive) {
  if (GeneratorState* state = stateOf(primitive->owner))
    state->lastUse.store(clock_.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void DefaultDynamicGeometryManager::addMemory(int64_t bytes) { treeMemory_.fetch_add(bytes); }

void DefaultDynamicGeometryManager::beginQuery(int) { openQueries_.fetch_add(1); }

void DefaultDynamicGeometryManager::endQuery(int threadIndex) {
  openQueries_.fetch_sub(1);
  // Collapsing at the end of a search keeps a search from unloading what it has just compiled.
  if (memory() > limit_) collapseOverLimit(threadIndex);
}

void DefaultDynamicGeometryManager::collapseOverLimit(int threadIndex) {
  lock_.enter();
  try {
    while (memory() > limit_) {
      GeneratorState* oldest = nullptr;
      for (GeneratorState& state : states_)
        if (state.compiled && state.generator && state.pins.load() == 0 &&
            (!oldest || state.lastUse.load(std::memory_order_relaxed) < oldest->lastUse.load(std::memory_order_relaxed)))
          oldest = &state;
      if (!oldest) break;
      collapse(threadIndex, oldest->generator);
    }
  } catch (...) {
    lock_.leave();
    throw;
  }
  lock_.leave();
}

void DefaultDynamicGeometryManager::collapse(int threadIndex, GeometryGenerator* generator) {
  GeneratorState* state = stateOf(generator);
  if (!state || !state->compiled) return;
  generator->collapse(nullptr, threadIndex, state->tree);
  state->compiled = false;
  compiledMemory_.fetch_sub(state->bytes);
  state->bytes = 0;
}

void DefaultDynamicGeometryManager::registerPrimitive(int, GeometryGenerator* primitive, GeometryCollector* tree) {
  if (!primitive->isGenerator()) {
    primitive->compileMark = 0;
    return;
  }
  GeneratorState* state = stateOf(primitive);
  if (!state) {
    state = &states_.emplace_back();
    state->generator = primitive;
  }
  state->tree = tree;
  primitive->compileMark = reinterpret_cast<uintptr_t>(state);
}

void DefaultDynamicGeometryManager::releasePrimitive(int, GeometryGenerator* primitive) {
  if (GeneratorState* state = stateOf(primitive)) {
    if (state->compiled) compiledMemory_.fetch_sub(state->bytes);
    state->generator = nullptr;
    state->compiled = false;
    state->bytes = 0;
  }
}

int DefaultDynamicGeometryManager::compileCount(const GeometryGenerator* generator) const {
  GeneratorState* state = stateOf(generator);
  return state ? state->compiles : 0;
}

}  // namespace KUtils
