/*
 * Supplies geometry whose hits can be checked by brute force: boxes that may drift with time,
 * generators that create their contents only when compiled, and a manager that counts its own
 * calls. A generator's compile() creates its children, keeps pointers to them and hands them to
 * the collector; releaseCompiled() withdraws and deletes them, after which it can be compiled
 * again. Reference functions rebuild the same shapes from the same formulas and test each one
 * directly, so a change to a shape reaches both sides of a comparison.
 */
#include "testgenerators.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <utility>

using KUtils::Box;
using KUtils::GeometryCollector;
using KUtils::GeometryGenerator;
using KUtils::MovingBox;
using KUtils::RaycastRecord;
using KUtils::Vector;

namespace {

// Cuts box at value on axis: the part below keeps its minimum, the part above its maximum.
void cut(const Box& box, int axis, float value, Box& below, Box& above) {
  // Callers pass the same object as box and below. That works because only below.pmax is written
  // before box.pmin is read; writing below.pmin here would corrupt the upper part.
  below = box;
  above = box;
  below.pmax[axis] = std::min(box.pmax[axis], value);
  above.pmin[axis] = std::max(box.pmin[axis], value);
}

}  // namespace

// The second box bounds velocities, not positions. All points of a solid box share one velocity,
// so that box is a single point.
void SolidBox::getBBox(MovingBox& out) {
  out.t0 = t0;
  out.t1 = t1;
  out.box[0] = base;
  out.box[1] = Box(velocity, velocity);
}

void SolidBox::splitBox(int code, float value, Box& below, Box& above) { cut(base, code & 3, value, below, above); }

// Bits 0 and 1 of code pick the axis and bit 2 picks what is cut: positions (0) or velocities (1).
// Code 5, for example, cuts the velocity range on axis 1. The other box and the time interval stay
// whole in both halves.
void SolidBox::splitBox(int code, float value, MovingBox& below, MovingBox& above) {
  getBBox(below);
  above = below;
  const int which = (code >> 2) & 1;
  cut(below.box[which], code & 3, value, below.box[which], above.box[which]);
}

// Slab test against the box displaced to the ray's time, with base being its place at time 0.
// Returns 1 only when it has shortened rc->hit, so calling it over many boxes leaves the nearest
// hit.
int SolidBox::intersect(RaycastRecord* rc) {
  if (id == rc->skipId || rc->time < t0 || rc->time > t1) return 0;
  double nearest = -1e300, farthest = 1e300;
  for (int axis = 0; axis < 3; axis++) {
    const double a = (base.pmin[axis] + rc->time * velocity[axis] - rc->origin[axis]) * rc->invDirection[axis];
    const double b = (base.pmax[axis] + rc->time * velocity[axis] - rc->origin[axis]) * rc->invDirection[axis];
    nearest = std::max(nearest, std::min(a, b));
    farthest = std::min(farthest, std::max(a, b));
  }
  if (!(nearest <= farthest)) return 0;
  const double from = std::max(rc->tMin, rc->segmentStart);
  // When the entry lies before the start of the segment, the exit counts instead. A ray going
  // straight down from z = 5 onto a box from 0 to 0.5 enters at 4.5 and leaves at 5: a segment
  // starting at 0 reports 4.5, one starting at 4.7 reports 5.
  const double t = nearest >= from ? nearest : farthest;
  if (!(t >= from && t <= rc->segmentEnd && t < rc->hit.distance)) return 0;
  rc->hit.distance = t;
  rc->hit.primitive = this;
  rc->hit.id = id;
  return 1;
}

Box columnBox(int i, int j, int u, int v) {
  const float x = static_cast<float>(i) + static_cast<float>(u) / kSub;
  const float y = static_cast<float>(j) + static_cast<float>(v) / kSub;
  // Heights run from 0.2 to 0.7, so columns stay under the cell's own top at 1. Cell (2, 1) with u
  // = v = 0 gives 17 % 11 = 6 and a height of 0.5.
  const float height = 0.2f + 0.05f * static_cast<float>((i * 7 + j * 3 + u * 5 + v) % 11);
  return Box(Vector(x, y, 0.0f), Vector(x + 1.0f / kSub, y + 1.0f / kSub, height));
}

CellGenerator::CellGenerator(int i, int j, const Vector& velocity, float t0, float t1)
    : SolidBox(Box(Vector(static_cast<float>(i), static_cast<float>(j), 0.0f),
                   Vector(static_cast<float>(i) + 1.0f, static_cast<float>(j) + 1.0f, 1.0f)),
               velocity, t0, t1),
      i(i),
      j(j) {}

// Each thread has its own value; while it is negative, compile() skips the thread check.
thread_local int CellGenerator::callerThread = -1;
std::atomic<int> CellGenerator::foreignThreadCompiles{0};

int CellGenerator::compile(GeometryCollector* collector, int threadIndex) {
  compiles++;
  if (callerThread >= 0 && threadIndex != callerThread) foreignThreadCompiles++;
  // Ids are reserved once and kept across releases, so a recompiled column gets its old id. Zero
  // means none reserved, and the columns then get id 0.
  if (!firstId) firstId = collector->reserveIds(kSub * kSub);
  for (int u = 0; u < kSub; u++)
    for (int v = 0; v < kSub; v++) {
      // Throws after the whole first row (u = 0) has been added, leaving a half-built cell whose
      // columns are still listed for freeColumns().
      if (throwOnCompile && u == 1) throw std::runtime_error("compile failed");
      columns.push_back(new SolidBox(columnBox(i, j, u, v), velocity, t0, t1));
      collector->add(threadIndex, columns.back(), this, firstId ? firstId + u * kSub + v : 0);
    }
  return kBytes;
}

int CellGenerator::releaseCompiled(GeometryCollector* collector, int threadIndex) {
  freeColumns(collector, threadIndex);
  return kBytes;
}

// The collector is told about each column before it is deleted, since it receives the pointer.
// With a null collector the columns are just deleted; clearing the list makes a second call
// harmless.
void CellGenerator::freeColumns(GeometryCollector* collector, int threadIndex) {
  for (SolidBox* column : columns) {
    if (collector) collector->releasePrimitive(threadIndex, column);
    delete column;
  }
  columns.clear();
}

// The seed fixes the set, but moving sets draw velocities between corners, so the same seed gives
// different triangles with and without motion.
MicroSetGenerator::MicroSetGenerator(const Box& region, int count, unsigned seed, bool moving) : moving(moving) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f), offset(-0.3f, 0.3f), speed(-0.2f, 0.2f);
  for (int k = 0; k < count; k++) {
    Vector centre;
    for (int axis = 0; axis < 3; axis++)
      centre[axis] = region.pmin[axis] + unit(random) * (region.pmax[axis] - region.pmin[axis]);
    for (int i = 0; i < 3; i++) {
      corners.push_back(centre + Vector(offset(random), offset(random), offset(random)));
      if (moving) velocities.push_back(Vector(speed(random), speed(random), speed(random)));
    }
  }
}

MicroSetGenerator::~MicroSetGenerator() {
  // The exchange reads record->next before the old record is deleted.
  for (MicroTriangle* record = statics.head; record;) delete std::exchange(record, record->next);
  for (MovingMicroTriangle* record = movers.head; record;) delete std::exchange(record, record->next);
}

void MicroSetGenerator::getBBox(Box& out) {
  out.init();
  for (const Vector& corner : corners) out += corner;
}

// The interval 0 to 1 matches the one given to the moving triangles in compile().
void MicroSetGenerator::getBBox(MovingBox& out) {
  out.init();
  out.t0 = 0.0f;
  out.t1 = 1.0f;
  for (const Vector& corner : corners) out.box[0] += corner;
  for (const Vector& velocity : velocities) out.box[1] += velocity;
}

void MicroSetGenerator::splitBox(int code, float value, Box& below, Box& above) {
  Box box;
  getBBox(box);
  cut(box, code & 3, value, below, above);
}

void MicroSetGenerator::splitBox(int code, float value, MovingBox& below, MovingBox& above) {
  getBBox(below);
  above = below;
  const int which = (code >> 2) & 1;
  cut(below.box[which], code & 3, value, below.box[which], above.box[which]);
}

int MicroSetGenerator::compile(GeometryCollector* collector, int threadIndex) {
  compiles++;
  // Here a negative firstId means unreserved, unlike in CellGenerator. Triangle k owns corners 3k
  // to 3k + 2, so k = 2 uses 6, 7 and 8.
  if (firstId < 0) firstId = collector->reserveIds(size());
  for (int k = 0; k < size(); k++) {
    if (moving)
      movers.add(collector, threadIndex,
                 new MovingMicroTriangle(this, firstId + k, 0.0f, 1.0f, &corners[3 * k], &velocities[3 * k]), this);
    else
      statics.add(collector, threadIndex, new MicroTriangle(this, firstId + k, &corners[3 * k]), this);
  }
  return size() * static_cast<int>(moving ? sizeof(MovingMicroTriangle) : sizeof(MicroTriangle));
}

int MicroSetGenerator::releaseCompiled(GeometryCollector* collector, int threadIndex) {
  const int freed = moving ? movers.release(collector, threadIndex) : statics.release(collector, threadIndex);
  return freed * static_cast<int>(moving ? sizeof(MovingMicroTriangle) : sizeof(MicroTriangle));
}

// Ids agree with the compiled triangles only once compile() has reserved firstId.
void MicroSetGenerator::reference(RaycastRecord* rc) const {
  for (int k = 0; k < size(); k++) {
    if (moving)
      MovingMicroTriangle(nullptr, firstId + k, 0.0f, 1.0f, &corners[3 * k], &velocities[3 * k]).intersect(rc);
    else
      MicroTriangle(nullptr, firstId + k, &corners[3 * k]).intersect(rc);
  }
}

std::atomic<int> NestedGenerator::leftBehind{0};

namespace {

// The micro-triangles of a set stay within 0.3 of their region.
Box widened(Box box) {
  box.expand(0.3f);
  return box;
}

}  // namespace

NestedGenerator::NestedGenerator(const Box& region, unsigned seed) : SolidBox(widened(region)), region(region), seed(seed) {}

NestedGenerator::~NestedGenerator() {
  for (MicroSetGenerator* child : children) delete child;
}

int NestedGenerator::compile(GeometryCollector* collector, int threadIndex) {
  const Vector half = (region.pmax - region.pmin) * 0.5f;
  for (int q = 0; q < 4; q++) {
    // Bit 0 of q selects the x half and bit 1 the y half, so q = 2 is low x, high y; z is not
    // divided. Seeds differ too: seed 3 gives its children 12 to 15.
    const Vector low = region.pmin + Vector(half.x * static_cast<float>(q & 1), half.y * static_cast<float>(q >> 1), 0.0f);
    children.push_back(new MicroSetGenerator(Box(low, low + Vector(half.x, half.y, region.pmax.z - region.pmin.z)), 30,
                                             seed * 4 + q, false));
    collector->add(threadIndex, children.back(), this, 0);
  }
  return 4 * 1000;
}

int NestedGenerator::releaseCompiled(GeometryCollector* collector, int threadIndex) {
  for (MicroSetGenerator* child : children) {
    collector->releasePrimitive(threadIndex, child);
    // Counts triangles still linked after the child was withdrawn, which must happen before the
    // delete because the child's destructor would free them unseen. Checking statics is enough, as
    // the children are created non-moving.
    for (MicroTriangle* record = child->statics.head; record; record = record->next) leftBehind++;
    delete child;
  }
  children.clear();
  return 4 * 1000;
}

// The depth rises only once the base lock has returned and drops before the base unlock, so a
// thread still waiting is not counted; the waiting flag marks that one.
void CountingManager::lock(int threadIndex, int a, int b) {
  lockCalls[threadIndex]++;
  waiting[threadIndex] = true;
  DefaultDynamicGeometryManager::lock(threadIndex, a, b);
  waiting[threadIndex] = false;
  depth++;
}

void CountingManager::unlock(int threadIndex) {
  depth--;
  DefaultDynamicGeometryManager::unlock(threadIndex);
}

void CountingManager::acquire(int threadIndex, GeometryGenerator* primitive) {
  pins++;
  DefaultDynamicGeometryManager::acquire(threadIndex, primitive);
}

void CountingManager::release(int threadIndex, GeometryGenerator* primitive, int flags) {
  pins--;
  DefaultDynamicGeometryManager::release(threadIndex, primitive, flags);
}

std::vector<std::unique_ptr<CellGenerator>> gridCells(int n, bool moving) {
  std::vector<std::unique_ptr<CellGenerator>> cells;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      if (!moving) {
        cells.push_back(std::make_unique<CellGenerator>(i, j));
        continue;
      }
      // Neighbours drift differently: x speed is -0.4, 0 or 0.4 and y speed 0 or 0.3. Cell (1, 2)
      // gets 5 % 3 - 1 = 1, hence (0.4, 0). The last row exists only until time 0.5, so later rays
      // must miss it.
      const Vector velocity(0.4f * static_cast<float>((i + 2 * j) % 3 - 1), 0.3f * static_cast<float>(j % 2), 0.0f);
      cells.push_back(std::make_unique<CellGenerator>(i, j, velocity, 0.0f, j == n - 1 ? 0.5f : 1.0f));
    }
  return cells;
}

std::vector<GridRay> gridRays(int n, int count) {
  std::vector<GridRay> rays;
  for (int k = 0; k < count; k++) {
    // Repeatable scatter without a random generator; fmod keeps origins within the grid. For n =
    // 4, ray 1 starts near (2.47, 1.66) at time 0.755 with direction (-0.13, 0, -1).
    const float x = std::fmod(static_cast<float>(k) * 0.6180339f * static_cast<float>(n), static_cast<float>(n));
    const float y = std::fmod(static_cast<float>(k) * 0.4142135f * static_cast<float>(n), static_cast<float>(n));
    const float time = std::fmod(static_cast<float>(k) * 0.7548776f, 1.0f);
    rays.push_back({Vector(x, y, 5.0f),
                    Vector(0.13f * static_cast<float>(k % 5 - 2), 0.07f * static_cast<float>(k % 3 - 1), -1.0f), time});
  }
  return rays;
}

RaycastRecord gridQuery(const GridRay& ray) {
  RaycastRecord rc{};
  rc.setRay(ray.origin, ray.direction);
  rc.time = ray.time;
  rc.tMin = 0.0;
  rc.tMax = 1e9;
  // The segment spans the whole ray, so intersect() rejects no hit between 0 and 1e9 for lying
  // outside it.
  rc.segmentStart = rc.tMin;
  rc.segmentEnd = rc.tMax;
  rc.hit.distance = KUtils::kNoHitDistance;
  rc.skipId = -1;
  return rc;
}

double referenceHit(const std::vector<std::unique_ptr<CellGenerator>>& cells, const GridRay& ray) {
  RaycastRecord rc = gridQuery(ray);
  for (const auto& cell : cells)
    for (int u = 0; u < kSub; u++)
      for (int v = 0; v < kSub; v++)
        SolidBox(columnBox(cell->i, cell->j, u, v), cell->velocity, cell->t0, cell->t1).intersect(&rc);
  // Only the distance may leave: hit.primitive points to a temporary box that is already gone. A
  // ray that hits nothing returns kNoHitDistance.
  return rc.hit.distance;
}
