/*
 * Gathers triangles and generators, compiles the generators into plain primitives, and answers
 * rays by testing the entries of three lists one after another. Geometry is added first; build
 * then expands generators recursively through add and collect; intersect, which returns 0 before a
 * build, calls findNearest once per reported hit. The ray record carries the state between those
 * rounds: the nearest hit, the id to skip and the start of the segment. freeFrameData drops
 * triangles and compiled primitives but keeps the registered generators for another build, while
 * freeAll drops those too.
 */
#include "sobrane/bruteforceraycaster.h"

#include "sobrane/box.h"
#include "sobrane/hitreceiver.h"
#include "sobrane/raycastrecord.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace KUtils {

namespace {

Vector corner(const float corners[9], int i) { return Vector(corners[3 * i], corners[3 * i + 1], corners[3 * i + 2]); }

// Twice the triangle's area in double precision; not finite for non-finite corners.
double doubledArea(const float c[9]) {
  double e1[3], e2[3];
  for (int a = 0; a < 3; a++) {
    // Corners are widened to double before subtracting, so a small triangle far from the origin
    // does not lose its edges to rounding.
    e1[a] = static_cast<double>(c[3 + a]) - c[a];
    e2[a] = static_cast<double>(c[6 + a]) - c[a];
  }
  double x = e1[1] * e2[2] - e1[2] * e2[1], y = e1[2] * e2[0] - e1[0] * e2[2], z = e1[0] * e2[1] - e1[1] * e2[0];
  return std::sqrt(x * x + y * y + z * z);
}

// The finiteness test is needed because a NaN area compares false with the limit and would
// otherwise count as usable.
bool degenerate(double area) { return !std::isfinite(area) || area < static_cast<double>(1e-12f); }

// The triangle test of the ray server's traversal: a hit strictly inside (start, end) when closed
// is false, inside [start, end] when it is true; writes t and the weights u, v of corners 1 and 2.
bool hitTriangle(const RaycastRecord& rc, const Vector& p0, const Vector& e1, const Vector& e2, double start,
                 double end, bool closed, double& t, double& u, double& v) {
  Vector n = e1 ^ e2;
  Vector s = p0 - rc.origin;
  double ns = n * s, nd = n * rc.direction;
  if (nd == 0.0) return false;
  // The plane is met at t = ns / nd, and this product has the sign of (t - end) * (t - start), so
  // the range is checked without dividing. With ns 6, nd 2, start 0 and end 5 it is -4 * 6 = -24:
  // negative, hence inside, at t = 3.
  double side = (ns - end * nd) * (ns - start * nd);
  if (closed ? side > 0.0 : side >= 0.0) return false;
  Vector q = s ^ rc.direction;
  u = (e2 * q) / nd;
  // True exactly when u is below 0 or above 1: 1.2 gives 1.44 > 1.2, and -0.1 gives 0.01 > -0.1.
  if (u * u > u) return false;
  v = -(e1 * q) / nd;
  // With u at most 1, this rejects v below 0 and u + v above 1. For u 0.5, v 0.6 gives 0.1 * 0.6 >
  // 0 and misses, while v 0.3 gives -0.2 * 0.3 and passes.
  if ((v - 1.0 + u) * v > 0.0) return false;
  t = ns / nd;
  return true;
}

void setHit(RaycastRecord& rc, GeometryGenerator* primitive, double t, double u, double v) {
  rc.hit.distance = t;
  rc.hit.primitive = primitive;
  rc.hit.bary[0] = static_cast<float>(1.0 - u - v);
  rc.hit.bary[1] = static_cast<float>(u);
  rc.hit.bary[2] = static_cast<float>(v);
  rc.hit.id = primitive->id;
}

void clearHit(RaycastRecord& rc) {
  rc.hit = HitState{};
  // findNearest caps its tests with this distance, so a value left from the previous round would
  // hide the hits behind it.
  rc.hit.distance = kNoHitDistance;
}

}  // namespace

BruteForceTriangle::BruteForceTriangle(GeometryGenerator* triangleOwner, int triangleId, const Vector& p0,
                                       const Vector& e1, const Vector& e2)
    : p0(p0), e1(e1), e2(e2) {
  owner = triangleOwner;
  id = triangleId;
}

Vector* BruteForceTriangle::getGNormal(Vector* out, RaycastRecord*) {
  *out = e1 ^ e2;
  return out;
}

BruteForceMovingTriangle::BruteForceMovingTriangle(GeometryGenerator* triangleOwner, int triangleId,
                                                   const float start[9], const float end[9], float t0, float t1)
    : t0(t0), t1(t1) {
  owner = triangleOwner;
  id = triangleId;
  const float* shapes[2] = {start, end};
  for (int i = 0; i < 2; i++) {
    p0[i] = corner(shapes[i], 0);
    e1[i] = corner(shapes[i], 1) - p0[i];
    e2[i] = corner(shapes[i], 2) - p0[i];
  }
}

bool BruteForceMovingTriangle::at(float time, Vector& p, Vector& a, Vector& b) const {
  // The product is positive only when time lies outside both ends; the ends themselves pass. For
  // [0, 2] and time 0.5 it is -1.5 * 0.5, and f becomes 0.25.
  if ((time - t1) * (time - t0) > 0.0f) return false;
  // Equal times would divide by zero, so the start shape is used.
  float f = t1 > t0 ? (time - t0) / (t1 - t0) : 0.0f;
  p = p0[0] + (p0[1] - p0[0]) * f;
  a = e1[0] + (e1[1] - e1[0]) * f;
  b = e2[0] + (e2[1] - e2[0]) * f;
  return true;
}

Vector* BruteForceMovingTriangle::getGNormal(Vector* out, RaycastRecord* rc) {
  Vector a, b;
  // Time is not checked against the range here; a hit found by findNearest has already passed at.
  // Without a record the start shape gives the normal.
  float f = rc && t1 > t0 ? (rc->time - t0) / (t1 - t0) : 0.0f;
  a = e1[0] + (e1[1] - e1[0]) * f;
  b = e2[0] + (e2[1] - e2[0]) * f;
  *out = a ^ b;
  return out;
}

BruteForceRayServer::BruteForceRayServer() = default;

BruteForceRayServer::~BruteForceRayServer() { freeAll(); }

int BruteForceRayServer::addStaticTriangle(GeometryGenerator* owner, int id, const float corners[9]) {
  // A degenerate triangle is dropped, yet the call reports success.
  if (degenerate(doubledArea(corners))) return 1;
  Vector p0 = corner(corners, 0);
  std::lock_guard<std::mutex> guard(addLock);
  // Hits keep pointers to these elements, and a deque does not move them when it grows at the end.
  triangles.emplace_back(owner, id, p0, corner(corners, 1) - p0, corner(corners, 2) - p0);
  return 1;
}

int BruteForceRayServer::addMovingTriangle(GeometryGenerator* owner, int id, const float start[9],
                                           const float end[9], float t0, float t1) {
  double a0 = doubledArea(start), a1 = doubledArea(end);
  // One collapsed end is accepted, because the triangle can still have area at other times; two
  // collapsed ends or any non-finite corner drop it.
  if (!std::isfinite(a0) || !std::isfinite(a1) || (degenerate(a0) && degenerate(a1))) return 1;
  std::lock_guard<std::mutex> guard(addLock);
  movingTriangles.emplace_back(owner, id, start, end, t0, t1);
  return 1;
}

int BruteForceRayServer::addOutsideGenerator(GeometryGenerator* generator, GeometryGenerator* owner, int id) {
  // Only the pointer is kept, and the destructor still calls compiled generators, so the generator
  // must outlive this server unless freeAll has run.
  generator->owner = owner;
  generator->id = id;
  generators.push_back(generator);
  return 1;
}

int BruteForceRayServer::addStaticGenerator(GeometryGenerator* generator, GeometryGenerator* owner, int id) {
  return addOutsideGenerator(generator, owner, id);
}

int BruteForceRayServer::addMovingGenerator(GeometryGenerator* generator, GeometryGenerator* owner, int id) {
  return addOutsideGenerator(generator, owner, id);
}

int BruteForceRayServer::build(int threadCount, DynamicGeometryManager*, ProgressCallback*, ThreadManager*) {
  // Generators stay registered between builds; without this release a second build would list
  // their primitives twice.
  releaseCompiled();
  for (GeometryGenerator* generator : generators) collect(generator);
  // Counts restart with each build, and at least one counter exists even for a thread count of 0.
  rayCounts.assign(std::max(1, threadCount), RayCounter());
  built = true;
  return 1;
}

void BruteForceRayServer::collect(GeometryGenerator* primitive) {
  if (!primitive->isGenerator()) {
    primitives.push_back(primitive);
    return;
  }
  // Recorded before expanding, because expand can come back through add with nested generators;
  // parents thus precede their children, which the reverse release relies on.
  compiled.push_back(primitive);
  primitive->expand(nullptr, 0, this);
}

void BruteForceRayServer::add(int, GeometryGenerator* primitive, GeometryGenerator* owner, int id) {
  primitive->owner = owner;
  primitive->id = id;
  collect(primitive);
}

void BruteForceRayServer::removeOwned(int, GeometryGenerator* generator) {
  // Matches the direct owner only: primitives of a nested generator carry that generator as their
  // owner and stay.
  std::erase_if(primitives, [generator](GeometryGenerator* p) { return p->owner == generator; });
}

void BruteForceRayServer::releasePrimitive(int, GeometryGenerator*) {}

void BruteForceRayServer::releaseCompiled() {
  // Newest first: a generator's primitives may be generators compiled after it.
  for (auto it = compiled.rbegin(); it != compiled.rend(); ++it) (*it)->releaseCompiled(this, 0);
  compiled.clear();
  primitives.clear();
}

Box* BruteForceRayServer::getBBox(Box* out) {
  out->init();
  for (const BruteForceTriangle& t : triangles) {
    *out += t.p0;
    *out += t.p0 + t.e1;
    *out += t.p0 + t.e2;
  }
  // Corners move in straight lines, so the start and end shapes together bound every moment
  // between them.
  for (const BruteForceMovingTriangle& t : movingTriangles)
    for (int i = 0; i < 2; i++) {
      *out += t.p0[i];
      *out += t.p0[i] + t.e1[i];
      *out += t.p0[i] + t.e2[i];
    }
  for (GeometryGenerator* primitive : primitives) {
    Box box;
    primitive->getBBox(box);
    *out += box;
    MovingBox moving;
    primitive->getBBox(moving);
    // Only a box with an ordered time range is used. Its second box holds the change over the
    // motion: a minimum of 1 with a change of 3 ends at 4.
    if (moving.t0 <= moving.t1) {
      *out += moving.box[0];
      *out += Box(moving.box[0].pmin + moving.box[1].pmin, moving.box[0].pmax + moving.box[1].pmax);
    }
  }
  return out;
}

int BruteForceRayServer::freeFrameData() {
  // Taken before the lists are emptied, so getPrimitiveCount still answers for the frame
  // afterwards.
  primitiveCount = triangles.size() + movingTriangles.size() + primitives.size();
  triangles.clear();
  movingTriangles.clear();
  releaseCompiled();
  nextId = 1;
  return 0;
}

void BruteForceRayServer::freeAll() {
  triangles.clear();
  movingTriangles.clear();
  releaseCompiled();
  generators.clear();
  rayCounts.clear();
  built = false;
  nextId = 1;
}

uint64_t BruteForceRayServer::getRaycastCount() {
  uint64_t sum = 0;
  // The counters are read without synchronisation, so the sum is exact only while no thread is
  // tracing.
  for (const RayCounter& counter : rayCounts) sum += counter.count;
  return sum;
}

int BruteForceRayServer::newId() {
  // The largest int is skipped in favour of 1, so id + 1 cannot overflow.
  int id = nextId == std::numeric_limits<int>::max() ? 1 : nextId;
  nextId = id + 1;
  return id;
}

int BruteForceRayServer::reserveIds(int n) {
  int first = nextId;
  // The sum is unsigned to avoid signed overflow. From 2147483000, a request for 1000 ids would
  // pass the int range, so the block starts at 1 and nextId becomes 1001.
  if (static_cast<uint32_t>(first) + static_cast<uint32_t>(n) >= 0x80000000u) first = 1;
  nextId = first + n;
  return first;
}

void BruteForceRayServer::setParams(const RayCasterParams&) { nextId = 1; }

bool BruteForceRayServer::findNearest(RaycastRecord& rc) {
  clearHit(rc);
  bool found = false;
  double t, u, v;
  for (BruteForceTriangle& tri : triangles) {
    if (tri.id == rc.skipId) continue;
    // Each hit shortens the range for later tests, and the open end leaves an equal distance with
    // the earlier triangle.
    if (hitTriangle(rc, tri.p0, tri.e1, tri.e2, rc.tMin, std::min(rc.tMax, rc.hit.distance), false, t, u, v)) {
      setHit(rc, &tri, t, u, v);
      found = true;
    }
  }
  for (BruteForceMovingTriangle& tri : movingTriangles) {
    Vector p, a, b;
    if (tri.id == rc.skipId || !tri.at(rc.time, p, a, b)) continue;
    // The closed segment would take a hit equal to the nearest so far; the static ones keep it.
    double end = std::min(rc.tMax, rc.hit.distance);
    if (hitTriangle(rc, p, a, b, rc.tMin, end, true, t, u, v) && (!found || t < rc.hit.distance)) {
      setHit(rc, &tri, t, u, v);
      found = true;
    }
  }
  for (GeometryGenerator* primitive : primitives) {
    if (primitive->id == rc.skipId) continue;
    rc.segmentStart = rc.tMin;
    rc.segmentEnd = std::min(rc.tMax, rc.hit.distance);
    // The primitive reads its range from the record and has to write rc.hit itself when it answers
    // true.
    if (primitive->intersect(&rc)) found = true;
  }
  return found;
}

int BruteForceRayServer::intersect(RaycastRecord& rc, int threadIndex, HitReceiver* receiver, double step) {
  if (!built) return 0;
  // threadIndex must be below the thread count given to build; each thread counts in its own slot,
  // so no lock is needed.
  RayCounter& counter = rayCounts[threadIndex];
  rc.rayNumber = static_cast<unsigned>(counter.count);
  counter.count++;
  rc.threadIndex = threadIndex;
  rc.heldPrimitive = nullptr;
  int count = 0;
  for (;;) {
    if (!findNearest(rc)) {
      receiver->report(rc, 0, count);
      return count;
    }
    count++;
    // The last argument runs 0, 2, 3 and so on over successive hits; a zero answer from the
    // receiver ends the ray.
    if (!receiver->report(rc, 1, count == 1 ? 0 : count)) return count;
    rc.skipId = rc.hit.id;
    // The next round starts step beyond the hit: distance 5 with step 0.01 gives 5.01, and
    // surfaces in between are passed over. The maximum keeps the start from moving back.
    rc.tMin = std::max(rc.tMin, rc.hit.distance + step);
    rc.segmentStart = rc.tMin;
  }
}

}  // namespace KUtils
