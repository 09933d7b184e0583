#include "displacement/displacedtriangle.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "displacement/displacedgrid.h"
#include "displacement/displacedprism.h"
#include "displacement/displacementevaluator.h"
#include "displacement/displacementpools.h"
#include "sobrane/raycastrecord.h"

using KUtils::Box;
using KUtils::GeometryCollector;
using KUtils::GeometryGenerator;
using KUtils::RaycastRecord;
using KUtils::Vector;
using displacedgrid::weighted;

namespace {

// A sub-triangle this many cuts deep that still needs this many segments on an edge becomes a
// displaced triangle of its own, compiled when a ray reaches it.
constexpr int kInnerDepth = 6;
constexpr int kInnerSegments = 512;

// The weights (1 - w1 - w2, w1, w2).
void fullWeights(float w1, float w2, float out[3]) {
  out[0] = 1.0f - w1 - w2;
  out[1] = w1;
  out[2] = w2;
}

// Pops the title however the presampling ends.
class TitleScope {
public:
  TitleScope(DisplacementEvaluator* evaluator, const char* title) : evaluator(evaluator) { evaluator->pushTitle(title); }
  ~TitleScope() { evaluator->popTitle(); }
  TitleScope(const TitleScope&) = delete;
  TitleScope& operator=(const TitleScope&) = delete;

private:
  DisplacementEvaluator* evaluator;
};

// A displaced grid point with its height, blended as a whole along coarser edges.
struct GridVertex {
  Vector point;
  float height;
  GridVertex operator*(float f) const { return {point * f, height * f}; }
  GridVertex operator+(const GridVertex& other) const { return {point + other.point, height + other.height}; }
};

// An undisplaced grid point with its first base weight, as the evaluator's call takes them.
struct GridPosition {
  Vector point;
  float b1;
};

// Four floats in one register: a vector in the first three lanes, or one value of four points.
using Float4 = float __attribute__((vector_size(16)));

Float4 widen(const Vector& v) { return Float4{v.x, v.y, v.z, 0.0f}; }
Vector narrow(Float4 v) { return Vector(v[0], v[1], v[2]); }
Float4 broadcast(float f) { return Float4{f, f, f, f}; }

// Stores the values a, b, c and d of four points as four records of four floats.
template <class Record>
void storeGroup(Float4 a, Float4 b, Float4 c, Float4 d, Record* out) {
  static_assert(sizeof(Record) == sizeof(Float4));
  const Float4 ab01 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
  const Float4 ab23 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
  const Float4 cd01 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
  const Float4 cd23 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
  const Float4 records[4] = {
      __builtin_shufflevector(ab01, cd01, 0, 1, 4, 5), __builtin_shufflevector(ab01, cd01, 2, 3, 6, 7),
      __builtin_shufflevector(ab23, cd23, 0, 1, 4, 5), __builtin_shufflevector(ab23, cd23, 2, 3, 6, 7)};
  std::memcpy(static_cast<void*>(out), records, sizeof(records));
}

// Rows are sampled in groups of four points; a row buffer holds whole groups.
constexpr int kRowGroups = (kLeafMaxSegments + 1 + 3) / 4;
constexpr int kRowCapacity = 4 * kRowGroups;
static_assert(kLeafMaxSegments + 1 < 32, "a row's points fit a 32-bit mask");
static_assert((kLeafMaxSegments + 1) % 4 != 0, "a full row leaves room for the group of lanes cleared past it");

// A leaf's direct samples on one thread, with what a compile does not change worked out once:
// the base face, the steps of the base weights along the leaf's edges, and the corners and
// normals as registers, also component by component for four points at once. Sums of three
// weighted vectors take weighted's order of operations in every lane, so every point is exactly
// the one weighted gives.
class LeafSampler {
public:
  LeafSampler(const DisplacedTriangleLeaf& leaf, int threadIndex)
      : leaf(leaf), threadIndex(threadIndex), face(leaf.baseFace()) {
    for (int y = 0; y < 2; y++) {
      origin[y] = leaf.baseBary[0][y + 1];
      step1[y] = leaf.baseBary[1][y + 1] - leaf.baseBary[0][y + 1];
      step2[y] = leaf.baseBary[2][y + 1] - leaf.baseBary[0][y + 1];
    }
    for (int k = 0; k < 3; k++) {
      corners[k] = widen(leaf.corners[k]);
      normals[k] = widen(leaf.normals[k]);
      for (int c = 0; c < 3; c++) {
        cornerLanes[k][c] = broadcast(leaf.corners[k][c]);
        normalLanes[k][c] = broadcast(leaf.normals[k][c]);
      }
    }
  }

  // What the sums of a group of four points take from its column alone, in a grid of resolution
  // g: 1 - w1, and the products of w1 with the second corner's and normal's components and with
  // the base weights' steps, the latter added to their origin.
  struct Columns {
    Float4 rest[kRowGroups];
    Float4 corner[kRowGroups][3], normal[kRowGroups][3];
    Float4 base[kRowGroups][2];
  };

  void columns(int g, Columns& out) const {
    const float perG = 1.0f / static_cast<float>(g);
    for (int group = 0; group < kRowGroups; group++) {
      const Float4 w1 = groupFirstWeights(4 * group, perG);
      out.rest[group] = 1.0f - w1;
      for (int c = 0; c < 3; c++) {
        out.corner[group][c] = cornerLanes[1][c] * w1;
        out.normal[group][c] = normalLanes[1][c] * w1;
      }
      for (int y = 0; y < 2; y++) out.base[group][y] = origin[y] + w1 * step1[y];
    }
  }

  // The evaluator's sample at the leaf's weights (w1, w2), at position.
  Vector sample(float w1, float w2, const Vector& position) const {
    const float b1 = origin[0] + w1 * step1[0] + w2 * step2[0];
    const float b2 = origin[1] + w1 * step1[1] + w2 * step2[1];
    Vector out;
    leaf.evaluator->evalDisplacement(&out, threadIndex, face, b1, b2, position);
    return out;
  }

  // The displaced point at the leaf's weights (w1, w2).
  GridVertex vertex(float w1, float w2) const {
    float w[3];
    fullWeights(w1, w2, w);
    const Float4 position = sum(corners, w);
    const float h = sample(w1, w2, narrow(position)).z;
    return {narrow(position + sum(normals, w) * h), h};
  }

  // Fills row j of the grid of resolution g, row[0 .. g - j], with the displaced points of
  // sampleGrid, and answers how many it filled: with poll set, the abort flag is asked before each
  // point and the row ends where it is up. row holds kRowCapacity points, those past the filled
  // ones being scratch; columns are those of g. Four points at a time get their positions and
  // base weights before the evaluator's calls and move along their normals after them, each lane
  // with sample's and vertex's operations.
  int sampleRow(int j, int g, bool poll, const Columns& columns, GridVertex* row) const {
    const int count = g - j + 1;
    const float perG = 1.0f / static_cast<float>(g);
    const float w2 = static_cast<float>(j) * perG;
    const uint32_t blended = displacedgrid::blendedRowPoints(leaf.edgeLevels, j, g);
    // The row's own parts of the sums: w2 times the third corner's and normal's components and
    // times the base weights' steps.
    Float4 rowCorner[3], rowNormal[3];
    for (int c = 0; c < 3; c++) {
      rowCorner[c] = cornerLanes[2][c] * w2;
      rowNormal[c] = normalLanes[2][c] * w2;
    }
    const float rowBase[2] = {w2 * step2[0], w2 * step2[1]};
    Float4 position[kRowGroups][3];
    GridPosition at[kRowCapacity];
    alignas(16) float b2[kRowCapacity];
    for (int i = 0; i < count; i += 4) {
      const int group = i / 4;
      const Float4 w0 = columns.rest[group] - w2;
      Float4* p = position[group];
      groupSum(cornerLanes[0], w0, columns.corner[group], rowCorner, p);
      storeGroup(p[0], p[1], p[2], columns.base[group][0] + rowBase[0], at + i);
      const Float4 second = columns.base[group][1] + rowBase[1];
      std::memcpy(b2 + i, &second, sizeof(second));
    }
    // Blended points take their own vertices below; they and the lanes past the last point
    // filled move by nothing here.
    alignas(16) float height[kRowCapacity];
    const Float4 none = {};
    std::memcpy(height + (count & ~3), &none, sizeof(none));
    GridVertex edge[kRowCapacity];
    DisplacementEvaluator* const evaluator = leaf.evaluator;
    int filled = 0;
    for (; filled < count; filled++) {
      if (poll && evaluator->checkAbort()) break;
      const int i = filled;
      if (blended >> i & 1u) {
        edge[i] = displacedgrid::continuousSample(leaf.edgeLevels, i, j, g, [&](float a, float b) { return vertex(a, b); });
        height[i] = 0.0f;
      } else {
        Vector out;
        evaluator->evalDisplacement(&out, threadIndex, face, at[i].b1, b2[i], at[i].point);
        height[i] = out.z;
      }
    }
    if (filled < count)
      for (int i = filled; i % 4; i++) height[i] = 0.0f;
    for (int i = 0; i < filled; i += 4) {
      const int group = i / 4;
      Float4 normal[3];
      groupSum(normalLanes[0], columns.rest[group] - w2, columns.normal[group], rowNormal, normal);
      const Float4* p = position[group];
      Float4 h;
      std::memcpy(&h, height + i, sizeof(h));
      storeGroup(p[0] + normal[0] * h, p[1] + normal[1] * h, p[2] + normal[2] * h, h, row + i);
    }
    for (uint32_t rest = blended & ((1u << filled) - 1); rest; rest &= rest - 1) row[__builtin_ctz(rest)] = edge[__builtin_ctz(rest)];
    return filled;
  }

private:
  static Float4 sum(const Float4 v[3], const float w[3]) { return v[0] * w[0] + v[1] * w[1] + v[2] * w[2]; }

  // The first weights of grid points i .. i + 3 of a row, one point per lane. Whole numbers this
  // small add exactly, so i + lane gives each lane its own index.
  static Float4 groupFirstWeights(int i, float perG) {
    return (Float4{0.0f, 1.0f, 2.0f, 3.0f} + static_cast<float>(i)) * perG;
  }

  // Σ w_k v_k of four points, x, y and z apart, in weighted's order: first holds each component
  // of the first vector in all lanes, to be weighted by w0, and second and third the other two
  // terms already weighted.
  static void groupSum(const Float4 first[3], Float4 w0, const Float4 second[3], const Float4 third[3], Float4 out[3]) {
    for (int c = 0; c < 3; c++) out[c] = first[c] * w0 + second[c] + third[c];
  }

  const DisplacedTriangleLeaf& leaf;
  int threadIndex;
  int face;
  float origin[2], step1[2], step2[2];
  Float4 corners[3], normals[3];
  Float4 cornerLanes[3][3], normalLanes[3][3];  // [corner][component] in every lane
};

template <class Record>
void freeList(Record*& head, Record*& tail, GeometryCollector* collector, int threadIndex, int& count) {
  while (Record* child = head) {
    head = child->next;
    if (collector) collector->releasePrimitive(threadIndex, child);
    BlockPool::deleteObject(child, 1);
    count++;
  }
  tail = nullptr;
}

}  // namespace

int edgeLevel(int segments) {
  int level = 0;
  while (level < 30 && (1 << level) < segments) level++;
  return level;
}

DisplacedTriangle::DisplacedTriangle() : baseBary{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}, base(this) {}

void DisplacedTriangle::initStatic(DisplacementEvaluator* function, const Vector faceCorners[3],
                                   const Vector faceNormals[3], int threadIndex, GeometryGenerator* faceOwner,
                                   int faceId) {
  static constexpr float identity[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  init(function, faceCorners, faceNormals, identity, threadIndex, faceOwner, faceId, this);
}

void DisplacedTriangle::init(DisplacementEvaluator* function, const Vector partCorners[3],
                             const Vector partNormals[3], const float partBaseBary[3][3], int,
                             GeometryGenerator* parent, int partId, DisplacedTriangle* baseTriangle) {
  evaluator = function;
  owner = parent;
  id = partId;
  firstChildId = -1;
  base = baseTriangle;
  for (int k = 0; k < 3; k++) {
    corners[k] = partCorners[k];
    normals[k] = partNormals[k];
    std::copy(partBaseBary[k], partBaseBary[k] + 3, baseBary[k]);
  }
}

template <class Add>
void DisplacedTriangle::walkSubTriangles(Add add) {
  static constexpr float whole[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  // A weighted point lies within a few float spacings of the face's largest coordinate, so an
  // edge's computed length is only known to about that much.
  float largest = 0.0f;
  for (const Vector& corner : corners)
    largest = std::max({largest, std::fabs(corner.x), std::fabs(corner.y), std::fabs(corner.z)});
  subdivide(add, whole, 0, 16.0f * FLT_EPSILON * largest);
}

template <class Add>
void DisplacedTriangle::subdivide(Add& add, const float b[3][3], int depth, float shortestCut) {
  Vector p[3];
  for (int m = 0; m < 3; m++) p[m] = weighted(corners, b[m]);
  int segments[3];
  float lengths[3];
  for (int k = 0; k < 3; k++) {
    segments[k] = evaluator->getEdgeSegments(p[k], p[(k + 1) % 3]);
    lengths[k] = (p[(k + 1) % 3] - p[k]).length();
  }
  const int most = std::max({segments[0], segments[1], segments[2]});
  if (most <= kLeafMaxSegments) return add(segments, b, true);
  if (depth >= kInnerDepth && most >= kInnerSegments) return add(segments, b, false);
  int cut = -1;
  for (int k = 0; k < 3; k++)
    if (segments[k] > kLeafMaxSegments && (cut < 0 || lengths[k] > lengths[cut])) cut = k;
  // Far from the origin an edge can ask for more than a leaf's segments while it is no longer
  // than the rounding of its ends: cuts there make no progress and would recurse without end.
  // The leaf caps its edges' levels.
  if (lengths[cut] <= shortestCut) return add(segments, b, true);
  const int from = cut, to = (cut + 1) % 3, opposite = (cut + 2) % 3;
  float middle[3];
  for (int x = 0; x < 3; x++) middle[x] = (b[from][x] + b[to][x]) * 0.5f;
  float half[3][3];
  for (int x = 0; x < 3; x++) half[0][x] = b[from][x], half[1][x] = middle[x], half[2][x] = b[opposite][x];
  subdivide(add, half, depth + 1, shortestCut);
  for (int x = 0; x < 3; x++) half[0][x] = middle[x], half[1][x] = b[to][x], half[2][x] = b[opposite][x];
  subdivide(add, half, depth + 1, shortestCut);
}

void DisplacedTriangle::getBBox(Box& out) {
  Vector p[6];
  displacedprism::points(corners, normals, evaluator->getMinDisplacement(), evaluator->getMaxDisplacement(), p);
  out.init();
  for (const Vector& point : p) out += point;
}

void DisplacedTriangle::splitBox(int code, float value, Box& below, Box& above) {
  Vector p[6];
  displacedprism::points(corners, normals, evaluator->getMinDisplacement(), evaluator->getMaxDisplacement(), p);
  displacedprism::splitBox(p, code & 3, value, below, above);
}

int DisplacedTriangle::compile(GeometryCollector* collector, int threadIndex) {
  if (firstChildId == -1) {
    int count = 0;
    walkSubTriangles([&](const int*, const float(*)[3], bool) { count++; });
    firstChildId = collector->reserveIds(count);
  }
  int made = 0;
  try {
    walkSubTriangles([&](const int segments[3], const float b[3][3], bool isLeaf) {
      Vector partCorners[3], partNormals[3];
      float partBase[3][3];
      for (int m = 0; m < 3; m++) {
        partCorners[m] = weighted(corners, b[m]);
        partNormals[m] = weighted(normals, b[m]);
        for (int y = 0; y < 3; y++)
          partBase[m][y] = b[m][0] * baseBary[0][y] + b[m][1] * baseBary[1][y] + b[m][2] * baseBary[2][y];
      }
      const int childId = firstChildId + made++;
      if (isLeaf)
        allocDisplacedTriangleLeaf(this)->init(evaluator, segments, partCorners, partNormals, partBase, threadIndex,
                                               this, childId);
      else
        allocDisplacedTriangle(this)->init(evaluator, partCorners, partNormals, partBase, threadIndex, this, childId,
                                           base);
    });
  } catch (...) {
    // Nothing reached the collector yet: the children made so far simply go back.
    int freed = 0;
    freeList(leavesHead, leavesTail, nullptr, threadIndex, freed);
    freeList(innersHead, innersTail, nullptr, threadIndex, freed);
    throw;
  }
  for (DisplacedTriangleLeaf* leaf = leavesHead; leaf; leaf = leaf->next) collector->add(threadIndex, leaf, this, leaf->id);
  for (DisplacedTriangle* inner = innersHead; inner; inner = inner->next)
    collector->add(threadIndex, inner, this, inner->id);
  return made * static_cast<int>(displacedChildBytes());
}

int DisplacedTriangle::releaseCompiled(GeometryCollector* collector, int threadIndex) {
  int freed = 0;
  freeList(leavesHead, leavesTail, collector, threadIndex, freed);
  freeList(innersHead, innersTail, collector, threadIndex, freed);
  return freed * static_cast<int>(displacedChildBytes());
}

void DisplacedTriangleLeaf::init(DisplacementEvaluator* function, const int segments[3], const Vector leafCorners[3],
                                 const Vector leafNormals[3], const float leafBaseBary[3][3], int threadIndex,
                                 GeometryGenerator* parent, int leafId) {
  owner = parent;
  id = leafId;
  evaluator = function;
  firstMicroId = -1;
  for (int k = 0; k < 3; k++) {
    corners[k] = leafCorners[k];
    normals[k] = leafNormals[k];
    std::copy(leafBaseBary[k], leafBaseBary[k] + 3, baseBary[k]);
    edgeLevels[k] = static_cast<uint8_t>(std::min(edgeLevel(segments[k]), kLeafMaxLevel));
  }
  if (!evaluator->useTightBounds()) {
    minHeight = evaluator->getMinDisplacement();
    maxHeight = evaluator->getMaxDisplacement();
  } else {
    const TitleScope title(evaluator, "Presampling displacement...");
    minHeight = 1e20f;
    maxHeight = -1e20f;
    const int g = gridSize();
    for (int j = 0; j <= g && !evaluator->checkAbort(); j++)
      for (int i = 0; i <= g - j; i++) {
        const float h = sampleGrid(threadIndex, i, j, g).z;
        minHeight = std::min(minHeight, h);
        maxHeight = std::max(maxHeight, h);
      }
  }
  if (!(maxHeight - minHeight >= 1e-6f)) std::fill(edgeLevels, edgeLevels + 3, uint8_t{0});
  minHeight -= (std::fabs(minHeight) + 1.0f) * 1e-5f;
  maxHeight += (std::fabs(maxHeight) + 1.0f) * 1e-5f;
}

int DisplacedTriangleLeaf::gridSize() const { return 1 << std::max({edgeLevels[0], edgeLevels[1], edgeLevels[2]}); }

Vector DisplacedTriangleLeaf::sampleGrid(int threadIndex, int i, int j, int g) {
  return displacedgrid::continuousSample(edgeLevels, i, j, g,
                                         [&](float w1, float w2) { return sampleAt(threadIndex, w1, w2); });
}

Vector DisplacedTriangleLeaf::sampleAt(int threadIndex, float w1, float w2) {
  float w[3];
  fullWeights(w1, w2, w);
  return sampleAtPosition(threadIndex, w1, w2, weighted(corners, w));
}

Vector DisplacedTriangleLeaf::sampleAtPosition(int threadIndex, float w1, float w2, const Vector& position) {
  return LeafSampler(*this, threadIndex).sample(w1, w2, position);
}

Vector DisplacedTriangleLeaf::gridPoint(int threadIndex, int i, int j, int g, float* height) {
  const LeafSampler sampler(*this, threadIndex);
  const GridVertex vertex = displacedgrid::continuousSample(
      edgeLevels, i, j, g, [&](float w1, float w2) { return sampler.vertex(w1, w2); });
  *height = vertex.height;
  return vertex.point;
}

int DisplacedTriangleLeaf::baseFace() const {
  const DisplacedTriangle* parent = static_cast<const DisplacedTriangle*>(owner);
  DisplacedTriangle* base = parent ? parent->base : nullptr;
  return base && base->owner ? base->owner->getFaceIndex(base) : 0;
}

Vector* DisplacedTriangleLeaf::getGNormal(Vector* out, RaycastRecord* rc) {
  return rc->hit.primitive->getGNormal(out, rc);
}

Vector* DisplacedTriangleLeaf::getNormal(Vector* out, RaycastRecord* rc) {
  float l[3];
  getLocalBary(l, rc);
  float b[3];
  getBaseBary(b, rc);
  const int face = baseFace();
  Vector n;
  evaluator->getSmoothNormal(&n, nullptr, face, b[1], b[2]);
  const int thread = rc->threadIndex;
  const bool made = displacedgrid::shadingNormal(
      l, weighted(corners, l), corners[1] - corners[0], corners[2] - corners[0], n,
      [&](float w1, float w2, const Vector& p) { return sampleAtPosition(thread, w1, w2, p).z; }, *out);
  return made ? out : getGNormal(out, rc);
}

int DisplacedTriangleLeaf::getFaceIndex(GeometryGenerator* hitPrimitive) { return hitPrimitive->id - firstMicroId; }

void DisplacedTriangleLeaf::getLocalBary(float out[3], const RaycastRecord* rc) const {
  displacedgrid::localBary(rc->hit.id - firstMicroId, gridSize(), rc->hit.bary, out);
}

void DisplacedTriangleLeaf::getBaseBary(float out[3], const RaycastRecord* rc) const {
  float l[3];
  getLocalBary(l, rc);
  for (int y = 0; y < 3; y++) out[y] = l[0] * baseBary[0][y] + l[1] * baseBary[1][y] + l[2] * baseBary[2][y];
}

void DisplacedTriangleLeaf::getBBox(Box& out) {
  Vector p[6];
  displacedprism::points(corners, normals, minHeight, maxHeight, p);
  out.init();
  for (const Vector& point : p) out += point;
}

void DisplacedTriangleLeaf::splitBox(int code, float value, Box& below, Box& above) {
  Vector p[6];
  displacedprism::points(corners, normals, minHeight, maxHeight, p);
  displacedprism::splitBox(p, code & 3, value, below, above);
}

int DisplacedTriangleLeaf::compile(GeometryCollector* collector, int threadIndex) {
  if (evaluator->checkAbort()) return 0;
  const float water = evaluator->getWaterLevel(threadIndex);
  const int g = gridSize();
  if (firstMicroId == -1) firstMicroId = collector->reserveIds(microIdRun(g));
  const int firstId = firstMicroId;
  const LeafSampler sampler(*this, threadIndex);
  LeafSampler::Columns columns;
  sampler.columns(g, columns);
  GridVertex rows[2][kRowCapacity];
  BlockPool::Local pool(MicroTriangle::pool());
  int made = 0;
  try {
    MicroTriangleSet<MicroTriangle>::Run run(microTriangles);
    displacedgrid::walkTriangles(
        g, rows[0], rows[1], [&](int j, GridVertex* row) { return sampler.sampleRow(j, g, j > 0, columns, row); },
        [&](const GridVertex& a, const GridVertex& b, const GridVertex& c, int offset) {
          if (water > a.height && water > b.height && water > c.height) return;
          run.add(collector, threadIndex, new (pool) MicroTriangle(this, firstId + offset, &a, &b, &c), this);
          made++;
        });
  } catch (...) {
    microTriangles.abandon(collector, threadIndex, this);
    throw;
  }
  return made * static_cast<int>(sizeof(MicroTriangle));
}

int DisplacedTriangleLeaf::releaseCompiled(GeometryCollector* collector, int threadIndex) {
  return microTriangles.release(collector, threadIndex) * static_cast<int>(sizeof(MicroTriangle));
}
