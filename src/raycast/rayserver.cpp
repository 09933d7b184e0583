#include "raycast/rayserver.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "foundation/parallelranges.h"
#include "foundation/sequenceruns.h"
#include "raycast/rayserverthreaddata.h"
#include "sobrane/box.h"
#include "sobrane/kelorenderer.h"
#include "sobrane/progresscallback.h"

using KUtils::Box;
using KUtils::DynamicGeometryManager;
using KUtils::GeometryGenerator;
using KUtils::ProgressCallback;
using KUtils::RayCasterParams;
using KUtils::ThreadManager;
using KUtils::TriangleSource;

namespace {

// |e1 x e2|^2 of the corners in double precision: the square of twice the area.
template <class Coordinate>
double squaredDoubledArea(const Coordinate c[9]) {
  double e1[3], e2[3];
  for (int i = 0; i < 3; i++) {
    e1[i] = static_cast<double>(c[3 + i]) - c[i];
    e2[i] = static_cast<double>(c[6 + i]) - c[i];
  }
  double x = e1[1] * e2[2] - e1[2] * e2[1];
  double y = e1[2] * e2[0] - e1[0] * e2[2];
  double z = e1[0] * e2[1] - e1[1] * e2[0];
  return x * x + y * y + z * z;
}

constexpr double kMinDoubledArea = static_cast<double>(1e-12f);

// The least square whose rounded root reaches kMinDoubledArea. The rounded root never falls as its
// argument grows, so comparing a square with this decides as comparing its root with the minimum.
const double kMinSquaredDoubledArea = [] {
  double square = kMinDoubledArea * kMinDoubledArea;
  while (std::sqrt(square) < kMinDoubledArea) square = std::nextafter(square, HUGE_VAL);
  while (std::sqrt(std::nextafter(square, 0.0)) >= kMinDoubledArea) square = std::nextafter(square, 0.0);
  return square;
}();

// Whether the static tree takes a triangle: finite and not degenerate (NaN fails both tests).
bool keepsStatic(const float corners[9]) {
  double square = squaredDoubledArea(corners);
  return square >= kMinSquaredDoubledArea && square <= DBL_MAX;
}

// Triangles added together are shared by threads only from this many on, in chunks of at least
// the minimum.
constexpr int kThreadedTriangles = 1 << 15;
constexpr int kMinTriangleChunk = 1 << 13;

void addGenerator(KUtils::Table<GeometryGenerator*, 1000>& table, GeometryGenerator* generator,
                  GeometryGenerator* owner, int id) {
  generator->owner = owner;
  generator->id = id;
  table.append(generator);
}

// Empties a generator tree for this build and adds the frozen generators whole, on thread 0.
template <class Bounds>
void plant(NDTreeCore<Bounds>& tree, RayServer* server, const RayCasterParams& params, DynamicGeometryManager* manager,
           int threadCount, GeometryGenerator* const* generators, int count) {
  tree.start(manager, threadCount);
  tree.server = server;
  tree.maxLevels = params.maxLevels;
  tree.faceLevelCoeff = params.faceLevelCoeff;
  for (int i = 0; i < count; i++) tree.add(0, generators[i], generators[i]->owner, generators[i]->id);
}

// Widens box by bounds; a moving tree's bounds sweep from the base box at time 0 to time 1.
void widen(Box& box, const Box& bounds) { box += bounds; }
void widen(Box& box, const KUtils::MovingBox& bounds) {
  box += bounds.box[0];
  box += bounds.at(1.0f);
}

std::unique_ptr<GeometryGenerator*[]> freeze(const KUtils::Table<GeometryGenerator*, 1000>& table) {
  std::unique_ptr<GeometryGenerator*[]> frozen(new GeometryGenerator*[table.count]);
  std::copy(table.elements, table.elements + table.count, frozen.get());
  return frozen;
}

}  // namespace

RayServer* newRayServer() { return new RayServer(); }

void registerRayServer() {
  KUtils::setRayServerFactory([]() -> KUtils::RayServerInterface* { return newRayServer(); });
}

void withdrawRayServer() { KUtils::setRayServerFactory(nullptr); }

RayServer::RayServer(const SDTreeSettings& settings, const MBTreeSettings& movingSettings)
    : sdTree_(settings), mbTree_(movingSettings), params_{60, 2.0f, 0.0f} {
  setParams(RayCasterParams{40, 2.0f, 0.0f});
}

RayServer::~RayServer() { freeAll(); }

int RayServer::addStaticTriangle(GeometryGenerator* owner, int id, const float corners[9]) {
  if (keepsStatic(corners)) new (sdTree_.faces.newElementLocked()) StaticTriangle(owner, id, corners);
  return 1;
}

int RayServer::addStaticTriangles(GeometryGenerator* owner, int firstId, int count, const TriangleSource& source,
                                  ThreadManager* threads) {
  if (count <= 0) return 1;
  const int pieces = threads && count >= kThreadedTriangles ? pieceCount(count, kMinTriangleChunk) : 1;
  Sequence<StaticTriangle>& store = sdTree_.faces;
  CriticalSectionLock held(store.lock);
  if (count >= kThreadedTriangles) store.expectLarge();
  // One pass reads each triangle once: the store takes room for all of them, and each piece puts
  // the ones it keeps at the front of its own places. Triangles dropped (rare) leave gaps, closed
  // afterwards in piece order; the blocks then left empty go, so that the store (which never
  // keeps empty blocks behind its last element) holds what adding the kept ones alone gives it.
  const int before = store.count;
  SequenceRuns<StaticTriangle> runs;
  store.appendElements(count, [&runs](StaticTriangle* run, int length) { runs.add(run, length); });
  std::vector<int> kept(static_cast<size_t>(pieces), 0);
  try {
    runNumberedPieces(threads, count, pieces, [&](int piece, int begin, int end) {
      SequenceRuns<StaticTriangle>::Cursor place(runs, begin);
      float corners[9];
      int n = 0;
      for (int i = begin; i < end; i++)
        if (source.corners(i, corners) && keepsStatic(corners)) {
          new (place.next()) StaticTriangle(owner, firstId + i, corners);
          n++;
        }
      kept[static_cast<size_t>(piece)] = n;
    });
  } catch (...) {
    store.truncateBlocks(before);
    throw;
  }
  int packed = 0;
  for (int piece = 0; piece < pieces; piece++) {
    const int begin = pieceStart(count, pieces, piece);
    const int n = kept[static_cast<size_t>(piece)];
    if (packed < begin) {
      // Forward, one by one: each place written lies before every one still to be read.
      SequenceRuns<StaticTriangle>::Cursor from(runs, begin);
      SequenceRuns<StaticTriangle>::Cursor to(runs, packed);
      for (int k = 0; k < n; k++) new (to.next()) StaticTriangle(*from.next());
    }
    packed += n;
  }
  if (packed < count) store.truncateBlocks(before + packed);
  return 1;
}

int RayServer::addMovingTriangle(GeometryGenerator* owner, int id, const float start[9],
                                 const float end[9], float t0, float t1) {
  double startSquare = squaredDoubledArea(start);
  double endSquare = squaredDoubledArea(end);
  if (!(startSquare <= DBL_MAX) || !(endSquare <= DBL_MAX)) return 1;
  // The normal is quadratic in time: a triangle without area at both ends may have some between
  // them (one that turns), but not one without area at the middle too.
  double middle[9];
  for (int i = 0; i < 9; i++) middle[i] = 0.5 * (static_cast<double>(start[i]) + end[i]);
  if (startSquare < kMinSquaredDoubledArea && endSquare < kMinSquaredDoubledArea &&
      squaredDoubledArea(middle) < kMinSquaredDoubledArea)
    return 1;
  new (mbTree_.faces.newElementLocked()) MovingTriangle(owner, id, start, end, t0, t1);
  return 1;
}

int RayServer::addOutsideGenerator(GeometryGenerator* generator, GeometryGenerator* owner, int id) {
  addGenerator(outsideGenerators_, generator, owner, id);
  return 1;
}

int RayServer::addStaticGenerator(GeometryGenerator* generator, GeometryGenerator* owner, int id) {
  addGenerator(staticGenerators_, generator, owner, id);
  return 1;
}

int RayServer::addMovingGenerator(GeometryGenerator* generator, GeometryGenerator* owner, int id) {
  addGenerator(movingGenerators_, generator, owner, id);
  return 1;
}

int RayServer::build(int threadCount, DynamicGeometryManager* manager, ProgressCallback* progress,
                     ThreadManager* threads) {
  manager_ = manager;
  sdTree_.maxLevels = params_.maxLevels;
  sdTree_.faceLevelCoeff = params_.faceLevelCoeff;
  sdTree_.minLeafSize = params_.minLeafSize;
  sdTree_.multithreaded = threadCount > 1;
  mbTree_.maxLevels = params_.maxLevels;
  mbTree_.faceLevelCoeff = params_.faceLevelCoeff;
  mbTree_.minLeafSize = params_.minLeafSize;
  releaseBuild();
  if (progress) progress->setTitle("Building static raycast accelerator...");
  sdTree_.build(progress, threads, threadCount);
  if (progress) progress->setTitle("Building motion blur raycast accelerator...");
  mbTree_.multithreaded = threadCount > 1;
  mbTree_.build(progress, threads);

  threadCount_ = std::max(threadCount, 0);
  threadData_ = std::make_unique<RayServerThreadData[]>(threadCount_);
  frozenStatic_ = freeze(staticGenerators_);
  frozenMoving_ = freeze(movingGenerators_);
  frozenOutside_ = freeze(outsideGenerators_);
  frozenOutsideCount_ = outsideGenerators_.count;
  plant(staticNDTree_, this, params_, manager, threadCount_, frozenStatic_.get(), staticGenerators_.count);
  plant(movingNDTree_, this, params_, manager, threadCount_, frozenMoving_.get(), movingGenerators_.count);
  return 1;
}

KUtils::Box* RayServer::getBBox(Box* out) {
  *out = sdTree_.sceneBox;
  *out += Box(mbTree_.rootCell.lo, mbTree_.rootCell.hi);
  widen(*out, staticNDTree_.rootBounds());
  widen(*out, movingNDTree_.rootBounds());
  return out;
}

int RayServer::freeFrameData() {
  primitiveCount_ = static_cast<uint64_t>(sdTree_.faces.count) + static_cast<uint64_t>(mbTree_.faces.count) +
                    static_cast<uint64_t>(outsideGenerators_.count);
  sdTree_.freeStores();
  mbTree_.freeStores();
  primitiveCount_ += static_cast<uint64_t>(staticNDTree_.primitiveCount() + movingNDTree_.primitiveCount());
  staticNDTree_.reset();
  movingNDTree_.reset();
  idCounter_ = 1;
  manager_ = nullptr;
  return 0;
}

void RayServer::freeAll() {
  sdTree_.freeStores();
  mbTree_.freeStores();
  staticNDTree_.reset();
  movingNDTree_.reset();
  releaseBuild();
  staticGenerators_.freeMem();
  movingGenerators_.freeMem();
  outsideGenerators_.freeMem();
  idCounter_ = 1;
}

uint64_t RayServer::getPrimitiveCount() { return primitiveCount_; }

uint64_t RayServer::getRaycastCount() {
  uint64_t count = 0;
  for (int i = 0; i < threadCount_; i++) count += threadData_[i].rayCount;
  return count;
}

int RayServer::newId() {
  int id = idCounter_;
  if (id == INT_MAX) id = 1;
  idCounter_ = id + 1;
  return id;
}

int RayServer::reserveIds(int n) {
  int first = idCounter_;
  if (static_cast<uint32_t>(first) + static_cast<uint32_t>(n) >= 0x80000000u) first = 1;
  idCounter_ = first + n;
  return first;
}

void RayServer::setParams(const RayCasterParams& params) {
  params_ = params;
  releaseBuild();
  manager_ = nullptr;
  idCounter_ = 1;
}

void RayServer::releaseBuild() {
  threadData_.reset();
  threadCount_ = 0;
  frozenStatic_.reset();
  frozenMoving_.reset();
  frozenOutside_.reset();
  frozenOutsideCount_ = 0;
}
