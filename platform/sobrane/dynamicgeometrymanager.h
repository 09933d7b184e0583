// The core's manager of on-demand geometry: it compiles generators when rays reach them, pins the
// primitives that a hit's receiver works on, unloads compiled geometry under its memory limit and
// serialises every change of the ray server's on-demand trees.
#pragma once

#include <cstdint>

namespace KUtils {

class GeometryCollector;
class GeometryGenerator;

class DynamicGeometryManager {
public:
  // Unpins a primitive that was pinned for the receiver of a hit; flags is 0.
  virtual void release(int threadIndex, GeometryGenerator* primitive, int flags) = 0;
  // Pins a primitive so that it is not unloaded while the caller uses it.
  virtual void acquire(int threadIndex, GeometryGenerator* primitive) = 0;
  // Blocks until the calling thread may change the trees; both words are 0.
  virtual void lock(int threadIndex, int a, int b) = 0;
  virtual void unlock(int threadIndex) = 0;
  // Nonzero when the generator needs no compile now.
  virtual int isCompiled(GeometryGenerator* primitive) = 0;
  // Compiles the generator; its primitives arrive through the tree's collector. The answer 0 means
  // the generator is compiled now.
  virtual int compile(GeometryGenerator* primitive) = 0;
  // Marks a directly intersected primitive as recently used.
  virtual void touch(int threadIndex, GeometryGenerator* primitive) = 0;
  // The trees' memory changed by bytes.
  virtual void addMemory(int64_t bytes) = 0;
  // Brackets one search of an on-demand tree.
  virtual void beginQuery(int threadIndex) = 0;
  virtual void endQuery(int threadIndex) = 0;
  // A primitive enters a tree: sets its compile mark (non-zero for a generator that must be
  // compiled before it can be hit) before returning.
  virtual void registerPrimitive(int threadIndex, GeometryGenerator* primitive, GeometryCollector* tree) = 0;
  // A primitive is about to be freed; the manager must not use it afterwards.
  virtual void releasePrimitive(int threadIndex, GeometryGenerator* primitive) = 0;

protected:
  ~DynamicGeometryManager() = default;
};

}  // namespace KUtils
