// The small displaced triangles that displacement generators cut themselves into when they
// compile: plain primitives of the on-demand trees, made in large numbers, so they come from two
// pools of the ray server (one per kind) instead of the general allocator. The micro-triangles of
// one generator form its set, chained newest first through their next word and freed together.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "foundation/blockpool.h"
#include "sobrane/geometrygenerator.h"
#include "sobrane/raycastrecord.h"
#include "sobrane/vector.h"

// Free records each thread keeps in either pool: two compiles of a displaced-triangle leaf (at
// most 256 micro-triangles each), so that compiles and releases on one thread take no lock.
constexpr int kMicroTriangleCacheSlots = 512;

// A record's ray in float lanes for the micro-triangles' box test, made once for the many tests of
// a search.
class MicroTriangleRay {
public:
  explicit MicroTriangleRay(const KUtils::RaycastRecord& rc);

  // False only when the ray's line clearly misses the box of the corners c, in float arithmetic:
  // the box is widened by 4e-6 of the largest coordinate involved, several times what float
  // rounding moves it by and far more than the exact test's own rounding, so a triangle the exact
  // test would hit is never turned down. Most micro-triangles of a leaf a ray passes through cost
  // only this. A ray whose inverse direction is not finite in float is never turned down. c are a
  // record's corners, so that the word after the last one is still the record's.
  bool mayMeet(const KUtils::Vector c[3]) const {
    if (!finite_) return true;
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 p0 = lanes(c[0]), p1 = lanes(c[1]), p2 = lanes(c[2]);
    const __m128 lo = _mm_min_ps(_mm_min_ps(p0, p1), p2), hi = _mm_max_ps(_mm_max_ps(p0, p1), p2);
    const __m128 magnitude = _mm_max_ps(_mm_max_ps(_mm_andnot_ps(sign, lo), _mm_andnot_ps(sign, hi)), originMagnitude_);
    const __m128 margin = _mm_set1_ps(4e-6f * largest3(magnitude));
    const __m128 a = _mm_mul_ps(_mm_sub_ps(_mm_sub_ps(lo, origin_), margin), inverse_);
    const __m128 b = _mm_mul_ps(_mm_add_ps(_mm_sub_ps(hi, origin_), margin), inverse_);
    return largest3(_mm_min_ps(a, b)) <= smallest3(_mm_max_ps(a, b));
  }

private:
  // x, y and z of v in the low three lanes; the fourth lane holds whatever follows v in memory.
  static __m128 lanes(const KUtils::Vector& v) { return _mm_loadu_ps(&v.x); }
  static float largest3(__m128 v) {
    return _mm_cvtss_f32(_mm_max_ss(_mm_max_ss(v, _mm_shuffle_ps(v, v, 1)), _mm_shuffle_ps(v, v, 2)));
  }
  static float smallest3(__m128 v) {
    return _mm_cvtss_f32(_mm_min_ss(_mm_min_ss(v, _mm_shuffle_ps(v, v, 1)), _mm_shuffle_ps(v, v, 2)));
  }

  __m128 inverse_;
  __m128 origin_;
  __m128 originMagnitude_;
  bool finite_;
};

// The static tree's triangle test on the corners; writes a hit closer than the record's into it
// with primitive as the hit primitive.
int hitMicroTriangleCorners(KUtils::GeometryGenerator* primitive, const KUtils::Vector c[3], KUtils::RaycastRecord* rc);

class MicroTriangle final : public KUtils::GeometryGenerator {
public:
  MicroTriangle(GeometryGenerator* triangleOwner, int triangleId, const KUtils::Vector corners[3])
      : MicroTriangle(triangleOwner, triangleId, corners[0], corners[1], corners[2]) {}
  MicroTriangle(GeometryGenerator* triangleOwner, int triangleId, const KUtils::Vector& p0, const KUtils::Vector& p1,
                const KUtils::Vector& p2)
      : p{p0, p1, p2} {
    owner = triangleOwner;
    id = triangleId;
  }
  // The same with each corner at the start of a record of sixteen bytes, a vector and four bytes
  // not kept, so that the corners are copied sixteen bytes at a time.
  MicroTriangle(GeometryGenerator* triangleOwner, int triangleId, const void* p0, const void* p1, const void* p2) {
    static_assert(sizeof(KUtils::Vector) == 12);
    owner = triangleOwner;
    id = triangleId;
    char* corners = reinterpret_cast<char*>(p);
    std::memcpy(corners, p0, 16);
    std::memcpy(corners + 12, p1, 16);
    std::memcpy(corners + 24, p2, 16);
  }

  KUtils::Vector p[3];  // the displaced corners
  float afterCorners;   // what a sixteen-byte copy of the last corner brings along; never read
  MicroTriangle* next = nullptr;

  // From and back to the micro-triangle pool; the forms with a Local serve a run on one thread.
  static void* operator new(size_t) { return records.alloc(); }
  static void* operator new(size_t, BlockPool::Local& local) { return local.alloc(); }
  static void operator delete(void* record) { BlockPool::free(record); }
  static void operator delete(void* record, BlockPool::Local& local) { local.free(record); }
  static BlockPool& pool() { return records; }

  // (p1 - p0) x (p2 - p0), not normalised.
  KUtils::Vector* getGNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
  // The nearest crossing strictly inside the record's segment and before its hit, edges included;
  // never the record's id to skip, never a ray parallel to the plane.
  int intersect(KUtils::RaycastRecord* rc) override;
  // The same with the record's ray in float lanes already made.
  int intersect(KUtils::RaycastRecord* rc, const MicroTriangleRay& ray) {
    if (!ray.mayMeet(p) || (id == rc->skipId && owner == rc->skipOwner)) return 0;
    return hitMicroTriangleCorners(this, p, rc);
  }
  int getType() override { return KUtils::kStaticMicroTrianglePrimitive; }
  using GeometryGenerator::getBBox;
  void getBBox(KUtils::Box& out) override;
  using GeometryGenerator::splitBox;
  // A corner on the plane goes to both parts; below ends and above starts at value on the axis,
  // also when that leaves a part empty.
  void splitBox(int code, float value, KUtils::Box& below, KUtils::Box& above) override;

private:
  // Made as the plug-in loads; destroyed at unload with every block, live records included.
  static BlockPool records;
};

// A micro-triangle of moving geometry: corner i is b[i] + T x vel[i] at the ray time T, and it
// exists only for t0 <= T <= t1.
class MovingMicroTriangle final : public KUtils::GeometryGenerator {
public:
  MovingMicroTriangle(GeometryGenerator* owner, int id, float t0, float t1, const KUtils::Vector bases[3],
                      const KUtils::Vector velocities[3]);

  float t0, t1;
  KUtils::Vector b[3];    // corner bases
  KUtils::Vector vel[3];  // corner velocities
  MovingMicroTriangle* next = nullptr;

  // From and back to the moving micro-triangle pool; the forms with a Local serve a run on one thread.
  static void* operator new(size_t) { return records.alloc(); }
  static void* operator new(size_t, BlockPool::Local& local) { return local.alloc(); }
  static void operator delete(void* record) { BlockPool::free(record); }
  static void operator delete(void* record, BlockPool::Local& local) { local.free(record); }
  static BlockPool& pool() { return records; }

  // The corners at the record's ray time.
  void cornersAt(float time, KUtils::Vector out[3]) const;
  // (c1 - c0) x (c2 - c0) with the corners at the record's ray time.
  KUtils::Vector* getGNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
  // The static test with the corners at the ray time; none outside [t0, t1].
  int intersect(KUtils::RaycastRecord* rc) override;
  int getType() override { return KUtils::kMovingMicroTrianglePrimitive; }
  using GeometryGenerator::getBBox;
  void getBBox(KUtils::MovingBox& out) override;
  using GeometryGenerator::splitBox;
  // Cuts by the bases (code & 4 clear) or the velocities (set) on axis code & 3; both parts keep
  // the interval, and the cut box ends at value on the axis.
  void splitBox(int code, float value, KUtils::MovingBox& below, KUtils::MovingBox& above) override;

private:
  static BlockPool records;
};

// One generator's micro-triangles of one kind, newest first.
template <class Record>
struct MicroTriangleSet {
  Record* head = nullptr;
  Record* tail = nullptr;

  // A compile's additions on one thread: the set's ends stay in locals across the collector's
  // calls and reach the set when the run ends, also when a call throws.
  class Run {
  public:
    explicit Run(MicroTriangleSet& set) : set(set), head(set.head), tail(set.tail) {}
    ~Run() {
      set.head = head;
      set.tail = tail;
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Links record at the head and hands it to collector with owner.
    void add(KUtils::GeometryCollector* collector, int threadIndex, Record* record, KUtils::GeometryGenerator* owner) {
      record->next = head;
      head = record;
      if (!tail) tail = record;
      collector->add(threadIndex, record, owner, record->id);
    }

  private:
    MicroTriangleSet& set;
    Record* head;
    Record* tail;
  };

  // A run of one record.
  void add(KUtils::GeometryCollector* collector, int threadIndex, Record* record, KUtils::GeometryGenerator* owner) {
    Run(*this).add(collector, threadIndex, record, owner);
  }

  // Undoes a compile that threw: as a collapse does, collector drops owner's primitives before
  // the records are freed, so that no entry of the tree is left naming a freed record.
  void abandon(KUtils::GeometryCollector* collector, int threadIndex, KUtils::GeometryGenerator* owner) {
    collector->removeOwned(threadIndex, owner);
    release(collector, threadIndex);
  }

  // Tells collector of each record before returning it to its pool, all of them in one run; the
  // set is empty afterwards. Returns the records freed.
  int release(KUtils::GeometryCollector* collector, int threadIndex) {
    BlockPool::Local pool(Record::pool());
    Record* const first = head;
    Record* last = nullptr;
    // The walk keeps its place in a local, which the collector's calls cannot change; the set is
    // emptied at the end or, when a call throws, starts after the record being released.
    Record* next = head;
    int count = 0;
    try {
      while (Record* record = next) {
        next = record->next;
        collector->releasePrimitive(threadIndex, record);
        record->~Record();
        BlockPool::Local::chain(record, next);
        last = record;
        count++;
      }
    } catch (...) {
      head = next;
      if (count) pool.freeRun(first, last, count);
      throw;
    }
    head = nullptr;
    tail = nullptr;
    if (count) pool.freeRun(first, last, count);
    return count;
  }
};
