// Everything a ray can hit, from raw triangles to generators that compile into primitives on
// demand, and the collector through which a generator hands its primitives to a tree.
#pragma once

#include <cstdint>

#include "sobrane/box.h"
#include "sobrane/movingbox.h"
#include "sobrane/vector.h"

namespace KUtils {

class GeometryGenerator;
class IntersectionData;
struct RaycastRecord;

// Type constants answered by GeometryGenerator::getType.
enum PrimitiveType {
  kOtherPrimitive = 0,
  kStaticTrianglePrimitive = 256,
  kMovingTrianglePrimitive = 512,
  kStaticMicroTrianglePrimitive = 768,
  kMovingMicroTrianglePrimitive = 1280,
  kDisplacedTrianglePrimitive = 4096,
  kDisplacedTriangle2Primitive = 4112,
  kSubdivisionPatchPrimitive = 8192,
  kSubdivisionPatch2Primitive = 8193,
};

// Where a generator's compile puts its primitives: one of the ray server's on-demand trees.
class GeometryCollector {
public:
  // Takes out every primitive that generator produced.
  virtual void removeOwned(int threadIndex, GeometryGenerator* generator) = 0;
  // Writes owner and id into the primitive and inserts it by its box.
  virtual void add(int threadIndex, GeometryGenerator* primitive, GeometryGenerator* owner, int id) = 0;
  // Tells the tree that the primitive is about to be freed.
  virtual void releasePrimitive(int threadIndex, GeometryGenerator* primitive) = 0;
  // One new primitive id of the owning ray server.
  virtual int newId() = 0;
  // The first of n consecutive new ids of the owning ray server.
  virtual int reserveIds(int n) = 0;

protected:
  ~GeometryCollector() = default;
};

class GeometryGenerator {
public:
  GeometryGenerator* owner = nullptr;  // the generator that produced this primitive, or null
  int id = 0;
  uintptr_t compileMark = 0;           // set by the geometry manager: non-zero for a generator to compile

  // 1 for a generator that compiles into primitives, 0 for a primitive intersected directly.
  virtual int isGenerator() { return 0; }
  // Compiles now; the default compiles into collector and ignores context.
  virtual int expand(void* context, int threadIndex, GeometryCollector* collector);
  // Undoes a compile: the default removes the owned primitives, then returns releaseCompiled.
  virtual int collapse(void* context, int threadIndex, GeometryCollector* collector);
  // Size of the object in bytes; 0 when not given.
  virtual int getObjectSize() { return 0; }
  // Geometric normal of the hit held in rc, not normalised; the default is the zero vector.
  virtual Vector* getGNormal(Vector* out, RaycastRecord* rc);
  // Shading normal; the default is the geometric normal.
  virtual Vector* getNormal(Vector* out, RaycastRecord* rc) { return getGNormal(out, rc); }
  // Fills the core's description of the hit; the default asks the owner, and does nothing
  // without one.
  virtual void getSurfaceInfo(RaycastRecord* rc, IntersectionData* out);
  // Index of the face that hitPrimitive stands for; -1 when not given.
  virtual int getFaceIndex(GeometryGenerator* hitPrimitive);
  // Tests the ray of rc and writes a closer hit into it, answering 1; the default answers 0.
  virtual int intersect(RaycastRecord* rc);
  // One of PrimitiveType; 0 when not given.
  virtual int getType() { return kOtherPrimitive; }
  // Bounds of a static primitive; the default is the empty box.
  virtual void getBBox(Box& out) { out.init(); }
  // Bounds of a moving primitive; the default is the empty moving box.
  virtual void getBBox(MovingBox& out) { out.init(); }
  // Bounds of the parts on either side of the plane at value on axis code; empty by default.
  virtual void splitBox(int code, float value, Box& below, Box& above);
  // The same for a moving primitive; code 4 to 6 cuts the velocity box.
  virtual void splitBox(int code, float value, MovingBox& below, MovingBox& above);
  // Adds the generator's primitives to collector with this generator as owner; returns the bytes
  // used, 0 by default.
  virtual int compile(GeometryCollector* collector, int threadIndex);
  // Frees what compile made; returns the bytes freed, 0 by default.
  virtual int releaseCompiled(GeometryCollector* collector, int threadIndex);

protected:
  ~GeometryGenerator() = default;
};

}  // namespace KUtils
