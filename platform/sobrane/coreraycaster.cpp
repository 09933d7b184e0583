/*
 * Finds the nearest hits of rays among static triangles, moving triangles and primitives that
 * intersect themselves. The add methods fill the lists; build expands the generators into
 * primitives and sorts everything into a tree of bounding boxes. intersect then calls findNearest
 * repeatedly and reports each hit to the receiver until it declines or nothing is left. Whatever
 * joins a list after the tree was built is tested directly by each ray, so dropping the tree costs
 * time but no hits. Rays keep their working data per thread index, and addLock guards just the
 * adding of triangles.
 */
#include "sobrane/coreraycaster.h"

#include "sobrane/box.h"
#include "sobrane/hitreceiver.h"
#include "sobrane/raycastrecord.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace KUtils {

namespace {

// Corner i of nine packed floats: corner 2 reads elements 6, 7 and 8.
Vector corner(const float corners[9], int i) { return Vector(corners[3 * i], corners[3 * i + 1], corners[3 * i + 2]); }

// Twice the triangle's area in double precision; not finite for non-finite corners.
double doubledArea(const float c[9]) {
  double e1[3], e2[3];
  for (int a = 0; a < 3; a++) {
    e1[a] = static_cast<double>(c[3 + a]) - c[a];
    e2[a] = static_cast<double>(c[6 + a]) - c[a];
  }
  // The cross product of the two edges; its length is twice the area, so a right triangle with
  // unit legs gives 1.
  double x = e1[1] * e2[2] - e1[2] * e2[1], y = e1[2] * e2[0] - e1[0] * e2[2], z = e1[0] * e2[1] - e1[1] * e2[0];
  return std::sqrt(x * x + y * y + z * z);
}

bool degenerate(double area) { return !std::isfinite(area) || area < static_cast<double>(1e-12f); }

// u weighs the corner at the first edge's end, v the one at the second's, and the base corner
// takes the rest: u 0.25 and v 0.5 leave it 0.25.
void setHit(RaycastRecord& rc, GeometryGenerator* primitive, double t, double u, double v) {
  rc.hit.distance = t;
  rc.hit.primitive = primitive;
  rc.hit.bary[0] = static_cast<float>(1.0 - u - v);
  rc.hit.bary[1] = static_cast<float>(u);
  rc.hit.bary[2] = static_cast<float>(v);
  rc.hit.id = primitive->id;
}

// With the distance at kNoHitDistance, the first primitive tested is limited by the ray's own tMax
// or that constant.
void clearHit(RaycastRecord& rc) {
  rc.hit = HitState{};
  rc.hit.distance = kNoHitDistance;
}

// An item packs its kind into the top two bits and its list index into the lower 30: the moving
// triangle 5 is 0x40000005.
constexpr uint32_t kKindShift = 30;
constexpr uint32_t kIndexMask = (1u << kKindShift) - 1;
enum ItemKind : uint32_t { kStaticItem = 0, kMovingItem = 1, kPrimitiveItem = 2 };

// The index must stay below 2^30, or it would spill into the kind.
uint32_t makeItem(ItemKind kind, size_t index) { return kind << kKindShift | static_cast<uint32_t>(index); }

constexpr uint32_t kLeafSize = 4;
constexpr int kBins = 16;
// Ranges deeper than this split at the median, which bounds the depth well below kStackSize.
constexpr int kCostDepth = 64;
// A visit replaces one entry by at most two, so the stack grows by one per level. Below depth 64
// each median split halves the range, which adds about 30 levels for a 32-bit count and leaves
// room to spare.
constexpr int kStackSize = 128;
// Boxes reaching this far are beyond any ray's reach and tested by every ray instead.
constexpr float kReach = 1e18f;
// The hit tests round in single precision: boxes grow and the searched segments widen by this
// fraction of their size, far more than the rounding moves a hit.
constexpr double kSlack = 1.0 / 65536.0;

// The constant keeps a margin at distance 0, where the relative part vanishes.
double widen(double t) { return std::abs(t) * kSlack + 1e-30; }

// The corners are rebuilt from the base and the edges, the same values that the hit test uses.
Box triangleBox(const CoreTriangle& t) {
  Box box;
  box += t.p0;
  box += t.p0 + t.e1;
  box += t.p0 + t.e2;
  return box;
}

// Both shapes; the triangle moves linearly between them.
Box movingTriangleBox(const CoreMovingTriangle& t) {
  // Each corner travels on a straight line, so a box around both ends also holds the positions
  // between them.
  Box box;
  for (const Vector* shape : {t.start, t.end}) {
    box += shape[0];
    box += shape[0] + shape[1];
    box += shape[0] + shape[2];
  }
  return box;
}

// The static box and, for a valid moving box, its base and the base moved by one time unit. With
// wholeInterval also the extremes at t0 and t1, so that a query at any time of the interval stays
// inside whatever the times' units.
Box primitiveBox(GeometryGenerator* primitive, bool wholeInterval) {
  Box box;
  primitive->getBBox(box);
  MovingBox moving;
  primitive->getBBox(moving);
  // A moving box with t0 after t1 counts as not set, and the static box stands alone.
  if (moving.t0 <= moving.t1) {
    box += moving.box[0];
    // box[1] holds velocities, so this is the position at time 1. For a base of 10, a velocity of
    // 2 and times 4 to 5, the box spans 10 to 12 here; the loops below extend it to 18 and 20.
    box += Box(moving.box[0].pmin + moving.box[1].pmin, moving.box[0].pmax + moving.box[1].pmax);
    if (wholeInterval && !moving.box[0].isEmpty() && !moving.box[1].isEmpty())
      for (float t : {moving.t0, moving.t1})
        for (const Vector& base : {moving.box[0].pmin, moving.box[0].pmax})
          for (const Vector& velocity : {moving.box[1].pmin, moving.box[1].pmax}) box += base + velocity * t;
  }
  return box;
}

// Grows the box by the rounding margin; false for a box that the tree cannot hold: empty, not
// finite or beyond reach.
bool padForTree(Box& box) {
  if (box.isEmpty()) return false;
  float size = 0.0f;
  for (int axis = 0; axis < 3; axis++) {
    float low = std::abs(box.pmin[axis]), high = std::abs(box.pmax[axis]);
    // Written as a negated test so that NaN fails as well.
    if (!(low < kReach && high < kReach)) return false;
    size = std::max({size, low, high});
  }
  // The margin follows the largest coordinate, not the box's size, since rounding grows with the
  // distance from the origin: a small box at 65536 grows by about 1.
  box.expand(static_cast<float>(size * kSlack) + 1e-30f);
  return true;
}

struct BuildItem {
  Box box;
  Vector centre;
  uint32_t item;
};

// The factor of two is left out because the costs are merely compared with each other: sides 2, 3
// and 4 give 26.
double halfArea(const Box& box) {
  double x = box.pmax.x - box.pmin.x, y = box.pmax.y - box.pmin.y, z = box.pmax.z - box.pmin.z;
  return x * y + y * z + z * x;
}

// Splits work[begin, end) on the longest axis of the centres: by the binned surface-area cost, or
// at the median when asked or when the centres coincide on that axis. Both parts are non-empty.
uint32_t splitRange(std::vector<BuildItem>& work, uint32_t begin, uint32_t end, const Box& centres, bool median) {
  Vector extents = centres.pmax - centres.pmin;
  int axis = extents.x >= extents.y && extents.x >= extents.z ? 0 : extents.y >= extents.z ? 1 : 2;
  const float low = centres.pmin[axis], extent = extents[axis];
  // An extent of zero or a tiny one makes this infinite, which the next test sends to the median
  // split.
  const float scale = kBins / extent;
  auto first = work.begin() + begin, last = work.begin() + end;
  if (median || !(extent > 0.0f) || !std::isfinite(scale)) {
    // Ranges that get here hold more than kLeafSize items, so neither half is empty. nth_element
    // sorts just enough: nothing left of mid lies above it.
    uint32_t mid = begin + (end - begin) / 2;
    std::nth_element(first, work.begin() + mid, last,
                     [axis](const BuildItem& a, const BuildItem& b) { return a.centre[axis] < b.centre[axis]; });
    return mid;
  }
  // The highest centre lands on kBins and is pulled back into the last bin. With low 0 and extent
  // 8 the scale is 2: centre 3 goes to bin 6, centre 8 would go to 16 and takes 15.
  auto binOf = [&](const BuildItem& w) {
    return std::min(kBins - 1, static_cast<int>((w.centre[axis] - low) * scale));
  };
  std::array<Box, kBins> boxes;
  std::array<uint32_t, kBins> counts{};
  for (auto it = first; it != last; ++it) {
    int bin = binOf(*it);
    boxes[bin] += it->box;
    counts[bin]++;
  }
  // Sweeping down from the top stores, for each bin, the area and count of everything from that
  // bin upwards. The second sweep then costs every split in one pass instead of summing the bins
  // again.
  std::array<double, kBins> aboveArea{};
  std::array<uint32_t, kBins> aboveCount{};
  Box grown;
  uint32_t n = 0;
  for (int bin = kBins - 1; bin > 0; bin--) {
    grown += boxes[bin];
    n += counts[bin];
    aboveArea[bin] = halfArea(grown);
    aboveCount[bin] = n;
  }
  grown.init();
  n = 0;
  double bestCost = std::numeric_limits<double>::infinity();
  int split = 1;
  for (int bin = 1; bin < kBins; bin++) {
    grown += boxes[bin - 1];
    n += counts[bin - 1];
    // A split with an empty side would divide nothing. The lowest and highest centres fall into
    // different bins, so at least one split remains.
    if (n == 0 || aboveCount[bin] == 0) continue;
    double cost = halfArea(grown) * n + aboveArea[bin] * aboveCount[bin];
    if (cost < bestCost) {
      bestCost = cost;
      split = bin;
    }
  }
  // Uses the same bin function as the counting, so the two sides match the counts that the cost
  // was based on.
  auto middle = std::partition(first, last, [&](const BuildItem& w) { return binOf(w) < split; });
  return static_cast<uint32_t>(middle - work.begin());
}

// The ray as the box tests read it. A zero direction component runs inside its slab or misses it.
struct RaySlab {
  double origin[3], inverse[3];
  bool flat[3];

  explicit RaySlab(const RaycastRecord& rc) {
    for (int axis = 0; axis < 3; axis++) {
      origin[axis] = rc.origin[axis];
      flat[axis] = rc.direction[axis] == 0.0f;
      // A flat axis gets 0 rather than infinity, as infinity times a zero distance would be NaN.
      inverse[axis] = flat[axis] ? 0.0 : 1.0 / static_cast<double>(rc.direction[axis]);
    }
  }

  // Clips [low, high] to where the ray is inside the box: its entry, or false when none is left.
  template <class Bounds>
  bool enter(const Bounds& box, double low, double high, double& entry) const {
    for (int axis = 0; axis < 3; axis++) {
      if (flat[axis]) {
        // A ray parallel to the slab never crosses its planes, so its origin alone decides; the
        // faces count as inside.
        if (origin[axis] < box.lo[axis] || origin[axis] > box.hi[axis]) return false;
        continue;
      }
      // With a negative direction the ray meets the upper plane first. From 0 in direction -2, a
      // box from -6 to -4 gives 3 and 2, which the swap orders as 2 and 3.
      double near = (box.lo[axis] - origin[axis]) * inverse[axis], far = (box.hi[axis] - origin[axis]) * inverse[axis];
      if (near > far) std::swap(near, far);
      low = std::max(low, near);
      high = std::min(high, far);
    }
    entry = low;
    // Equal bounds still count as a hit, so a flat box is not missed.
    return low <= high;
  }
};

}  // namespace

// Solves for the point where the ray meets the triangle's plane, with t the distance along the ray
// and u, v the shares of the edges. The segment test runs first and without a division, since most
// misses can end there. t, u and v hold a hit only when the result is true.
bool hitTriangle(const RaycastRecord& rc, const Vector& p0, const Vector& e1, const Vector& e2, double start,
                 double end, bool closed, double& t, double& u, double& v) {
  Vector n = e1 ^ e2;
  Vector s = p0 - rc.origin;
  double ns = n * s, nd = n * rc.direction;
  // The ray runs parallel to the plane, or the triangle has no area.
  if (nd == 0.0) return false;
  // The product is nd squared times (t - end)(t - start), thus negative exactly when t lies
  // between the ends, whichever comes first. A closed segment also accepts zero, a hit on an end.
  double side = (ns - end * nd) * (ns - start * nd);
  if (closed ? side > 0.0 : side >= 0.0) return false;
  Vector q = s ^ rc.direction;
  u = (e2 * q) / nd;
  // True for u below 0 or above 1: -0.5 gives 0.25 > -0.5 and 1.5 gives 2.25 > 1.5.
  if (u * u > u) return false;
  v = -(e1 * q) / nd;
  // Rejects v below 0 or above 1 - u. With u 0.25, v 0.5 gives -0.125 and stays, v 0.9 gives 0.135
  // and goes. Points on an edge are kept.
  if ((v - 1.0 + u) * v > 0.0) return false;
  t = ns / nd;
  return true;
}

CoreTriangle::CoreTriangle(GeometryGenerator* triangleOwner, int triangleId, const Vector& p0, const Vector& e1,
                           const Vector& e2)
    : p0(p0), e1(e1), e2(e2) {
  owner = triangleOwner;
  id = triangleId;
}

// Not normalised: the length is twice the triangle's area.
Vector* CoreTriangle::getGNormal(Vector* out, RaycastRecord*) {
  *out = e1 ^ e2;
  return out;
}

CoreMovingTriangle::CoreMovingTriangle(GeometryGenerator* triangleOwner, int triangleId, const float startCorners[9],
                                       const float endCorners[9], float t0, float t1)
    : t0(t0), t1(t1) {
  owner = triangleOwner;
  id = triangleId;
  const float* corners[2] = {startCorners, endCorners};
  Vector* shapes[2] = {start, end};
  // Each shape is stored as a base corner and two edges, so at can blend them straight into what
  // hitTriangle takes.
  for (int i = 0; i < 2; i++) {
    shapes[i][0] = corner(corners[i], 0);
    shapes[i][1] = corner(corners[i], 1) - shapes[i][0];
    shapes[i][2] = corner(corners[i], 2) - shapes[i][0];
  }
}

// Blends the two shapes at the ray's time; false outside the interval, where the triangle does not
// exist. For t0 0 and t1 1, time 2 gives 1 * 2 > 0. Equal times leave f at 0, the start shape,
// instead of dividing by zero.
bool CoreMovingTriangle::at(float time, Vector& p, Vector& a, Vector& b) const {
  if ((time - t1) * (time - t0) > 0.0f) return false;
  float f = t1 > t0 ? (time - t0) / (t1 - t0) : 0.0f;
  p = start[0] + (end[0] - start[0]) * f;
  a = start[1] + (end[1] - start[1]) * f;
  b = start[2] + (end[2] - start[2]) * f;
  return true;
}

// Without a record there is no time to blend for, so the start shape's normal is returned.
Vector* CoreMovingTriangle::getGNormal(Vector* out, RaycastRecord* rc) {
  Vector a, b;
  float f = rc && t1 > t0 ? (rc->time - t0) / (t1 - t0) : 0.0f;
  a = start[1] + (end[1] - start[1]) * f;
  b = start[2] + (end[2] - start[2]) * f;
  *out = a ^ b;
  return out;
}

// The nearest static and moving triangle hits of one ray. Static triangles take a hit in the
// open segment (start, end), moving ones in the closed segment; of equal distances the earlier
// added wins. A segment that runs backwards (end before start) takes every static hit between its
// ends, and the last added static triangle keeps it, as testing the lists in order gives.
struct CoreRayServer::NearestTriangle {
  struct Hit {
    // -1 means no hit yet; the wide type holds every 32-bit index beside it.
    int64_t index = -1;
    double t = std::numeric_limits<double>::infinity(), u = 0.0, v = 0.0;
  };
  Hit fixed, moving;
  double start, end;
  bool backwards;

  explicit NearestTriangle(const RaycastRecord& rc)
      : start(rc.tMin), end(std::min(rc.tMax, kNoHitDistance)), backwards(end < start) {}

  // The part of the segment that may still hold a winning hit, widened by the rounding margin.
  double low() const {
    double t = std::min(start, end);
    return t - widen(t);
  }
  double high() const {
    // Each hit found pulls the bound closer, which lets the traversal drop boxes behind it. On a
    // backwards segment the last index wins whatever its distance, so nothing may be dropped.
    double t = backwards ? start : std::min({end, fixed.t, moving.t});
    return t + widen(t);
  }

  void offerStatic(uint32_t index, double t, double u, double v) {
    // The index breaks ties, so the result does not depend on the order in which the tree offers
    // the triangles.
    bool wins = fixed.index < 0 ||
                (backwards ? index > fixed.index : t < fixed.t || (t == fixed.t && index < fixed.index));
    if (wins) fixed = Hit{index, t, u, v};
  }
  void offerMoving(uint32_t index, double t, double u, double v) {
    if (moving.index < 0 || t < moving.t || (t == moving.t && index < moving.index)) moving = Hit{index, t, u, v};
  }
};

CoreRayServer::CoreRayServer() = default;

CoreRayServer::~CoreRayServer() { freeAll(); }

int CoreRayServer::addStaticTriangle(GeometryGenerator* owner, int id, const float corners[9]) {
  // A triangle without area is left out yet reported as added, since no ray could hit it.
  if (degenerate(doubledArea(corners))) return 1;
  Vector p0 = corner(corners, 0);
  std::lock_guard<std::mutex> guard(addLock);
  triangles.emplace_back(owner, id, p0, corner(corners, 1) - p0, corner(corners, 2) - p0);
  return 1;
}

int CoreRayServer::addMovingTriangle(GeometryGenerator* owner, int id, const float start[9], const float end[9],
                                     float t0, float t1) {
  double a0 = doubledArea(start), a1 = doubledArea(end);
  // One collapsed shape is allowed, because the triangle has an area between the two ends; it is
  // dropped when both are collapsed.
  if (!std::isfinite(a0) || !std::isfinite(a1) || (degenerate(a0) && degenerate(a1))) return 1;
  std::lock_guard<std::mutex> guard(addLock);
  movingTriangles.emplace_back(owner, id, start, end, t0, t1);
  return 1;
}

int CoreRayServer::addOutsideGenerator(GeometryGenerator* generator, GeometryGenerator* owner, int id) {
  generator->owner = owner;
  generator->id = id;
  // The generator is merely listed here; build expands it.
  generators.push_back(generator);
  return 1;
}

int CoreRayServer::addStaticGenerator(GeometryGenerator* generator, GeometryGenerator* owner, int id) {
  return addOutsideGenerator(generator, owner, id);
}

int CoreRayServer::addMovingGenerator(GeometryGenerator* generator, GeometryGenerator* owner, int id) {
  return addOutsideGenerator(generator, owner, id);
}

// Drops the results of an earlier build first, or its primitives would be collected twice. The
// thread data is replaced as well, which restarts the ray counts at zero.
int CoreRayServer::build(int threadCount, DynamicGeometryManager*, ProgressCallback*, ThreadManager*) {
  releaseCompiled();
  for (GeometryGenerator* generator : generators) collect(generator);
  buildTree();
  threadData.assign(std::max(1, threadCount), ThreadData());
  // A ray defers each covered primitive at most once, so this capacity spares the queries any
  // allocation. It is reserved per element, since a copied vector need not keep its capacity.
  for (ThreadData& thread : threadData) thread.pending.reserve(coveredPrimitives);
  built = true;
  return 1;
}

// Expanding a generator calls back into add, which collects what it is given, so nested generators
// unfold down to plain primitives. The generator enters compiled before its children, the order
// that releaseCompiled reverses.
void CoreRayServer::collect(GeometryGenerator* primitive) {
  if (!primitive->isGenerator()) {
    primitives.push_back(primitive);
    return;
  }
  compiled.push_back(primitive);
  primitive->expand(nullptr, 0, this);
}

void CoreRayServer::buildTree() {
  dropTree();
  std::vector<BuildItem> work;
  work.reserve(triangles.size() + movingTriangles.size() + primitives.size());
  // Boxes that the tree cannot hold go to unbounded, which each ray tests in full.
  auto place = [&](uint32_t item, Box box) {
    if (padForTree(box))
      work.push_back({box, (box.pmin + box.pmax) * 0.5f, item});
    else
      unbounded.push_back(item);
  };
  for (size_t i = 0; i < triangles.size(); i++) place(makeItem(kStaticItem, i), triangleBox(triangles[i]));
  for (size_t i = 0; i < movingTriangles.size(); i++)
    place(makeItem(kMovingItem, i), movingTriangleBox(movingTriangles[i]));
  for (size_t i = 0; i < primitives.size(); i++) place(makeItem(kPrimitiveItem, i), primitiveBox(primitives[i], true));
  // Marks how much of each list the tree and unbounded account for; findNearest tests entries past
  // these marks one by one.
  coveredTriangles = triangles.size();
  coveredMovingTriangles = movingTriangles.size();
  coveredPrimitives = primitives.size();
  if (work.empty()) return;

  struct Range {
    uint32_t node, begin, end;
    int depth;
  };
  // n items make at most 2n - 1 nodes, since no leaf is empty, so the array never moves while it
  // is filled.
  nodes.reserve(2 * work.size());
  items.reserve(work.size());
  nodes.emplace_back();
  std::vector<Range> ranges{{0, 0, static_cast<uint32_t>(work.size()), 0}};
  while (!ranges.empty()) {
    const Range range = ranges.back();
    ranges.pop_back();
    Box bounds, centres;
    for (uint32_t i = range.begin; i < range.end; i++) {
      bounds += work[i].box;
      centres += work[i].centre;
    }
    Node& node = nodes[range.node];
    for (int axis = 0; axis < 3; axis++) {
      node.lo[axis] = bounds.pmin[axis];
      node.hi[axis] = bounds.pmax[axis];
    }
    if (range.end - range.begin <= kLeafSize) {
      // A count above zero marks a leaf, and first then points into items.
      node.first = static_cast<uint32_t>(items.size());
      node.count = range.end - range.begin;
      for (uint32_t i = range.begin; i < range.end; i++) items.push_back(work[i].item);
      continue;
    }
    const uint32_t middle = splitRange(work, range.begin, range.end, centres, range.depth >= kCostDepth);
    const uint32_t left = static_cast<uint32_t>(nodes.size());
    // A count of zero marks an inner node, and first names its left child. The right one follows
    // directly, so one index serves both. The fields are written before the nodes are added, while
    // the reference surely holds.
    node.first = left;
    node.count = 0;
    nodes.emplace_back();
    nodes.emplace_back();
    ranges.push_back({left + 1, middle, range.end, range.depth + 1});
    ranges.push_back({left, range.begin, middle, range.depth + 1});
  }
}

// With the marks at zero, findNearest tests every entry directly until the next build.
void CoreRayServer::dropTree() {
  nodes.clear();
  items.clear();
  unbounded.clear();
  coveredTriangles = coveredMovingTriangles = coveredPrimitives = 0;
}

void CoreRayServer::add(int, GeometryGenerator* primitive, GeometryGenerator* owner, int id) {
  primitive->owner = owner;
  primitive->id = id;
  collect(primitive);
}

void CoreRayServer::removeOwned(int, GeometryGenerator* generator) {
  // The tree names primitives by their place in the list, which the removal shifts.
  if (std::erase_if(primitives, [generator](GeometryGenerator* p) { return p->owner == generator; })) dropTree();
}

void CoreRayServer::releasePrimitive(int, GeometryGenerator*) {}

void CoreRayServer::releaseCompiled() {
  // Newest first: a generator's primitives may be generators compiled after it.
  for (auto it = compiled.rbegin(); it != compiled.rend(); ++it) (*it)->releaseCompiled(this, 0);
  compiled.clear();
  primitives.clear();
  dropTree();
}

// Covers the triangles and the primitives collected so far; a generator that was not yet expanded
// adds nothing. The boxes come without the tree's rounding margin.
Box* CoreRayServer::getBBox(Box* out) {
  out->init();
  for (const CoreTriangle& t : triangles) *out += triangleBox(t);
  for (const CoreMovingTriangle& t : movingTriangles) *out += movingTriangleBox(t);
  for (GeometryGenerator* primitive : primitives) *out += primitiveBox(primitive, false);
  return out;
}

int CoreRayServer::freeFrameData() {
  // Taken before the lists are emptied, so that the count outlives the frame's data.
  primitiveCount = triangles.size() + movingTriangles.size() + primitives.size();
  triangles.clear();
  movingTriangles.clear();
  // The generators stay listed, ready to be expanded by the next build.
  releaseCompiled();
  nextId = 1;
  return 0;
}

void CoreRayServer::freeAll() {
  triangles.clear();
  movingTriangles.clear();
  releaseCompiled();
  generators.clear();
  threadData.clear();
  // From here on intersect returns 0 until build has run again.
  built = false;
  nextId = 1;
}

uint64_t CoreRayServer::getRaycastCount() {
  uint64_t sum = 0;
  for (const ThreadData& thread : threadData) sum += thread.rays;
  return sum;
}

int CoreRayServer::newId() {
  // Identifiers run from 1 and start over before the largest int, so the increment cannot overflow
  // and 0 is not handed out.
  int id = nextId == std::numeric_limits<int>::max() ? 1 : nextId;
  nextId = id + 1;
  return id;
}

int CoreRayServer::reserveIds(int n) {
  int first = nextId;
  // Added as unsigned, because the signed sum could overflow. With nextId 2147483640 and n 10 the
  // sum passes the limit, so the block starts over at 1 and the next identifier is 11.
  if (static_cast<uint32_t>(first) + static_cast<uint32_t>(n) >= 0x80000000u) first = 1;
  nextId = first + n;
  return first;
}

void CoreRayServer::setParams(const RayCasterParams&) { nextId = 1; }

void CoreRayServer::testItem(uint32_t item, double entry, const RaycastRecord& rc, NearestTriangle& nearest,
                             ThreadData& thread) {
  const uint32_t index = item & kIndexMask;
  double t, u, v;
  switch (item >> kKindShift) {
    case kStaticItem: {
      const CoreTriangle& tri = triangles[index];
      // skipId keeps a ray from hitting the triangle it has just left. The test uses the full
      // segment; offerStatic decides whether the hit beats the one held.
      if (tri.id != rc.skipId &&
          hitTriangle(rc, tri.p0, tri.e1, tri.e2, nearest.start, nearest.end, false, t, u, v))
        nearest.offerStatic(index, t, u, v);
      break;
    }
    case kMovingItem: {
      const CoreMovingTriangle& tri = movingTriangles[index];
      Vector p, a, b;
      if (tri.id != rc.skipId && tri.at(rc.time, p, a, b) &&
          hitTriangle(rc, p, a, b, nearest.start, nearest.end, true, t, u, v))
        nearest.offerMoving(index, t, u, v);
      break;
    }
    default:
      // Put off until the triangles are done, as a primitive writes into the record itself and
      // must see the nearest triangle hit first.
      thread.pending.push_back({index, entry});
      break;
  }
}

// Triangles are searched first, through the tree and then the loose entries, and their winner goes
// into the record. The primitives follow, each limited by the hit that stands at that moment.
bool CoreRayServer::findNearest(RaycastRecord& rc, ThreadData& thread) {
  NearestTriangle nearest(rc);
  thread.pending.clear();
  if (!nodes.empty()) {
    const RaySlab ray(rc);
    struct Visit {
      uint32_t node;
      double entry;
    };
    std::array<Visit, kStackSize> stack;
    int top = 0;
    double entry;
    if (ray.enter(nodes[0], nearest.low(), nearest.high(), entry)) stack[top++] = {0, entry};
    while (top > 0) {
      const Visit visit = stack[--top];
      // Hits found since this entry was pushed may now lie in front of its box.
      if (visit.entry > nearest.high()) continue;
      const Node& node = nodes[visit.node];
      if (node.count) {
        for (uint32_t i = 0; i < node.count; i++) testItem(items[node.first + i], visit.entry, rc, nearest, thread);
        continue;
      }
      const double low = nearest.low(), high = nearest.high();
      double entries[2];
      bool enters[2];
      for (int child = 0; child < 2; child++)
        enters[child] = ray.enter(nodes[node.first + child], low, high, entries[child]);
      // The nearer child goes on top, so that its hits prune the farther one.
      const int nearer = enters[0] && enters[1] ? (entries[1] < entries[0] ? 1 : 0) : enters[1] ? 1 : 0;
      const int farther = 1 - nearer;
      if (enters[farther]) stack[top++] = {node.first + farther, entries[farther]};
      if (enters[nearer]) stack[top++] = {node.first + nearer, entries[nearer]};
    }
  }
  // Entries without a box get the lowest possible entry distance, so the check before the
  // primitive test never skips them.
  const double everywhere = -std::numeric_limits<double>::infinity();
  for (uint32_t item : unbounded) testItem(item, everywhere, rc, nearest, thread);
  for (size_t i = coveredTriangles; i < triangles.size(); i++)
    testItem(makeItem(kStaticItem, i), everywhere, rc, nearest, thread);
  for (size_t i = coveredMovingTriangles; i < movingTriangles.size(); i++)
    testItem(makeItem(kMovingItem, i), everywhere, rc, nearest, thread);

  clearHit(rc);
  bool found = false;
  const NearestTriangle::Hit& fixed = nearest.fixed;
  const NearestTriangle::Hit& moving = nearest.moving;
  // At one distance the static triangle keeps the hit.
  if (moving.index >= 0 && (fixed.index < 0 || moving.t < fixed.t)) {
    setHit(rc, &movingTriangles[moving.index], moving.t, moving.u, moving.v);
    found = true;
  } else if (fixed.index >= 0) {
    setHit(rc, &triangles[fixed.index], fixed.t, fixed.u, fixed.v);
    found = true;
  }

  // Primitives write their hits themselves, each seeing the hit of everything added before it.
  auto testPrimitive = [&](GeometryGenerator* primitive) {
    if (primitive->id == rc.skipId) return;
    rc.segmentStart = rc.tMin;
    // Ends the segment at the current hit, so that a primitive looks just for something nearer.
    rc.segmentEnd = std::min(rc.tMax, rc.hit.distance);
    if (primitive->intersect(&rc)) found = true;
  };
  // Restores the order of the list: the tree yields primitives in an order that depends on the
  // ray, which could decide ties differently.
  std::sort(thread.pending.begin(), thread.pending.end(),
            [](const PendingPrimitive& a, const PendingPrimitive& b) { return a.index < b.index; });
  for (const PendingPrimitive& pending : thread.pending) {
    const double end = std::min(rc.tMax, rc.hit.distance);
    // The entry is that of the leaf's box, which holds the primitive, so it can only be too early.
    // Backwards segments test all of them, as distance prunes nothing there.
    if (nearest.backwards || pending.entry <= end + widen(end)) testPrimitive(primitives[pending.index]);
  }
  for (size_t i = coveredPrimitives; i < primitives.size(); i++) testPrimitive(primitives[i]);
  return found;
}

// Reports the hits along the ray one after another, nearest first on a forward segment. The
// receiver ends the walk by returning 0; a miss ends it with a last report that carries the number
// of hits. Before build it returns 0 without calling the receiver.
int CoreRayServer::intersect(RaycastRecord& rc, int threadIndex, HitReceiver* receiver, double step) {
  if (!built) return 0;
  ThreadData& thread = threadData[threadIndex];
  rc.rayNumber = static_cast<unsigned>(thread.rays);
  thread.rays++;
  rc.threadIndex = threadIndex;
  rc.heldPrimitive = nullptr;
  int count = 0;
  for (;;) {
    if (!findNearest(rc, thread)) {
      receiver->report(rc, 0, count);
      return count;
    }
    count++;
    // The first hit is reported with number 0, the later ones with their running count, so the
    // second gets 2.
    if (!receiver->report(rc, 1, count == 1 ? 0 : count)) return count;
    rc.skipId = rc.hit.id;
    rc.skipOwner = rc.hit.primitive ? rc.hit.primitive->owner : nullptr;
    // Moves the start past the hit, and max keeps it from going back: a hit at 5 with step 0.01
    // continues from 5.01. Together with skipId this prevents the same surface from being reported
    // again at once.
    rc.tMin = std::max(rc.tMin, rc.hit.distance + step);
    rc.segmentStart = rc.tMin;
  }
}

}  // namespace KUtils
