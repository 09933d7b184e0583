// Neighbour searches over the lookup tree and the sample sizes they give, against brute force.
#include "samplescope/irradiancemap/neighboursearch.h"

#include "mapfixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using namespace maptest;

// The squared distances of the k nearest samples that pass the filter within radius2, nearest first.
std::vector<float> bruteNearest(const std::vector<IrradianceSample*>& samples, const Vector& position, int k,
                                float radius2, const SampleFilter& filter) {
  std::vector<float> found;
  for (const IrradianceSample* s : samples) {
    const float d2 = (s->position - position).lengthSqr();
    if (d2 < radius2 && filter.accept(s)) found.push_back(d2);
  }
  std::sort(found.begin(), found.end());
  if (static_cast<int>(found.size()) > k) found.resize(static_cast<size_t>(k));
  return found;
}

std::vector<float> heapDistances(const SampleQuery& query) {
  std::vector<float> found;
  for (int i = 0; i < query.found; i++) found.push_back(query.heap[i].distance2);
  std::sort(found.begin(), found.end());
  return found;
}

TEST(NeighbourSearch, NearestSamplesMatchBruteForce) {
  std::mt19937 random(21);
  std::vector<IrradianceSample> samples = randomSamples(2000, random);
  std::uniform_int_distribution<int> small(0, 3);
  for (IrradianceSample& s : samples) {
    s.level = small(random);
    s.group = small(random);
  }
  DefaultIrradianceMap map;
  fill(map, samples, 0);
  map.buildLookup(DefaultIrradianceMap::buildAll);
  const std::vector<IrradianceSample*> stored = storedSamples(map);

  std::uniform_real_distribution<float> coordinate(-1.2f, 1.2f);
  const Box everywhere(Vector(-1e20f, -1e20f, -1e20f), Vector(1e20f, 1e20f, 1e20f));
  std::vector<SampleHeapItem> heap(40);
  for (int trial = 0; trial < 300; trial++) {
    const Vector normal = stored[static_cast<size_t>(trial)]->normal;
    SampleFilter filter;
    filter.normalRef = filter.directionRef = &normal;
    filter.minDot = trial % 3 == 0 ? -2.0f : 0.2f;
    filter.level = small(random);
    filter.group = small(random);
    SampleQuery query{};
    query.position = Vector(coordinate(random), coordinate(random), coordinate(random));
    query.k = 1 + trial % 40;
    query.heap = heap.data();
    const float start = trial % 2 ? 1e18f : 0.3f;
    query.radius2 = start;
    map.findNearestSamples(0, &query, &filter, &everywhere);

    const std::vector<float> expected = bruteNearest(stored, query.position, query.k, start, filter);
    EXPECT_EQ(heapDistances(query), expected) << "trial " << trial;
    EXPECT_EQ(query.radius2, expected.empty() ? start : expected.back()) << "trial " << trial;
    for (int i = 0; i < query.found; i++) EXPECT_TRUE(filter.accept(query.heap[i].sample));
    // A max-heap: item 0 is the farthest kept.
    for (int i = 1; i < query.found; i++) EXPECT_LE(query.heap[i].distance2, query.heap[(i - 1) / 2].distance2);
  }
}

TEST(NeighbourSearch, TheRadiusIsStrictAndTheFirstOfEqualsStays) {
  DefaultIrradianceMap map;
  fill(map, {makeSample(Vector(1, 0, 0)), makeSample(Vector(-1, 0, 0)), makeSample(Vector(0, 3, 0))}, 0);
  map.buildLookup(DefaultIrradianceMap::buildAll);
  const Vector up(0, 0, 1);
  SampleFilter filter;
  filter.normalRef = filter.directionRef = &up;
  const Box everywhere(Vector(-1e20f, -1e20f, -1e20f), Vector(1e20f, 1e20f, 1e20f));
  SampleHeapItem heap[1];

  SampleQuery atRadius{Vector(0, 0, 0), 1, 1.0f, heap, 0, Box()};
  map.findNearestSamples(0, &atRadius, &filter, &everywhere);
  EXPECT_EQ(atRadius.found, 0);
  EXPECT_EQ(atRadius.radius2, 1.0f);

  // Seen from x = 0 the right child (x >= split) comes first.
  SampleQuery equal{Vector(0, 0, 0), 1, 1e18f, heap, 0, Box()};
  map.findNearestSamples(0, &equal, &filter, &everywhere);
  ASSERT_EQ(equal.found, 1);
  EXPECT_EQ(equal.radius2, 1.0f);
  const IrradianceSample* first = equal.heap[0].sample;
  const SampleTreeNode* root = map.tree().root();
  ASSERT_EQ(root->axis(), 1);
  const auto* lower = static_cast<const SampleTreeNode*>(root->left);
  EXPECT_EQ(first, 0.0f >= lower->split ? lower->right : lower->left);
}

TEST(NeighbourSearch, FilterTestsLevelNormalDirectionAndGroup) {
  const Vector up(0, 0, 1);
  const Vector side(1, 0, 0);
  SampleFilter filter;
  filter.normalRef = &up;
  filter.directionRef = &side;
  filter.minDot = 0.5f;
  filter.level = 2;
  filter.group = 4;
  IrradianceSample s = makeSample(Vector(0, 0, 0), up, 4, 2);
  s.directionCode = DirectionCode::encode(side);
  EXPECT_TRUE(filter.accept(&s));
  s.level = 3;
  EXPECT_FALSE(filter.accept(&s));
  s.level = -5;
  EXPECT_TRUE(filter.accept(&s));
  s.group = 5;
  EXPECT_FALSE(filter.accept(&s));
  filter.group = 0;
  EXPECT_TRUE(filter.accept(&s));
  s.normal = Vector(0, 1, 0);
  EXPECT_FALSE(filter.accept(&s));
  s.normal = Vector(std::numeric_limits<float>::quiet_NaN(), 0, 0);
  EXPECT_FALSE(filter.accept(&s));
  s.normal = up;
  filter.directionThreshold = 0.9f;
  EXPECT_TRUE(filter.accept(&s));
  s.directionCode = DirectionCode::encode(up);
  EXPECT_FALSE(filter.accept(&s));
  filter.directionThreshold = 0.0f;
  EXPECT_TRUE(filter.accept(&s));
}

TEST(NeighbourSearch, TangentFrameIsOrthonormalAndTakesTheSecondAxisWhenNeeded) {
  std::mt19937 random(2);
  std::vector<Vector> normals;
  for (const IrradianceSample& s : randomSamples(200, random)) normals.push_back(s.normal);
  const Vector first = KUtils::normalize(Vector(0.643782f, 0.98432f, 0.324632f));
  normals.push_back(first);
  normals.push_back(-first);
  for (const Vector& n : normals) {
    QuadrantQuery query{};
    query.setFrame(n);
    EXPECT_NEAR(query.t1.length(), 1.0f, 1e-5f);
    EXPECT_NEAR(query.t2.length(), 1.0f, 1e-5f);
    EXPECT_NEAR(query.t1 * n, 0.0f, 1e-5f);
    EXPECT_NEAR(query.t2 * n, 0.0f, 1e-5f);
    EXPECT_NEAR(query.t1 * query.t2, 0.0f, 1e-5f);
    EXPECT_EQ(query.t1Opposite, 7 - query.t1Sign);
  }
  QuadrantQuery parallel{};
  parallel.setFrame(first);
  const Vector c = first ^ Vector(0.432902f, 0.43223f, 0.908953f);
  EXPECT_NEAR(parallel.t1 * (c / c.length()), 1.0f, 1e-6f);
}

// Density-based sizes: sqrt(R / n) of the n nearest samples, R the squared distance of the
// farthest of them.
TEST(SampleSizes, DensityBasedSizesMatchBruteForce) {
  std::mt19937 random(17);
  for (int sizeSamples : {15, 4}) {
    std::vector<IrradianceSample> samples = randomSamples(400, random);
    DefaultIrradianceMap map;
    fill(map, samples, IrradianceMapParams::densityBased, sizeSamples);
    map.buildLookup(DefaultIrradianceMap::buildAll);
    int i = 0;
    for (const IrradianceSample* s : storedSamples(map)) {
      std::vector<float> d2;
      for (const IrradianceSample& other : samples) d2.push_back((other.position - samples[i].position).lengthSqr());
      std::sort(d2.begin(), d2.end());
      EXPECT_FLOAT_EQ(s->size, std::sqrt(d2[static_cast<size_t>(sizeSamples - 1)] / sizeSamples));
      i++;
    }
  }
}

TEST(SampleSizes, DensityBasedEdgeCounts) {
  std::mt19937 random(19);
  const std::vector<IrradianceSample> samples = randomSamples(10, random);

  DefaultIrradianceMap all;
  fill(all, samples, IrradianceMapParams::densityBased, 15);
  all.buildLookup(DefaultIrradianceMap::buildAll);
  for (const IrradianceSample* s : storedSamples(all)) {
    float farthest = 0.0f;
    for (const IrradianceSample& other : samples) farthest = std::max(farthest, (other.position - s->position).lengthSqr());
    EXPECT_FLOAT_EQ(s->size, std::sqrt(farthest / 10.0f));
  }

  DefaultIrradianceMap self;
  fill(self, samples, IrradianceMapParams::densityBased, 1);
  for (IrradianceSample* s : storedSamples(self)) s->size = 7.0f;
  self.buildLookup(DefaultIrradianceMap::buildAll);
  for (const IrradianceSample* s : storedSamples(self)) EXPECT_EQ(s->size, 0.0f);

  // No neighbour asked for: nothing is found and the sizes stay (instead of writing a heap of no
  // items). A count far past the samples finds what room for all of them finds.
  for (int asked : {0, -3, std::numeric_limits<int>::max()}) {
    for (int type : {IrradianceMapParams::densityBased, IrradianceMapParams::overlapping}) {
      DefaultIrradianceMap map;
      fill(map, samples, type, asked);
      for (IrradianceSample* s : storedSamples(map)) s->size = 7.0f;
      map.buildLookup(DefaultIrradianceMap::buildAll);
      DefaultIrradianceMap reference;
      fill(reference, samples, type, 4 * 11);
      for (IrradianceSample* s : storedSamples(reference)) s->size = 7.0f;
      reference.buildLookup(DefaultIrradianceMap::buildAll);
      const std::vector<IrradianceSample*> got = storedSamples(map), want = storedSamples(reference);
      for (size_t i = 0; i < got.size(); i++)
        EXPECT_EQ(got[i]->size, asked < 1 ? 7.0f : want[i]->size) << "asked " << asked << " type " << type;
    }
  }
}

// Which samples count: a higher level never, another group never when groups are separate. The
// density-based sizes equal those of a map without the excluded samples. The quadrant search
// depends on the order in which it meets samples once a quadrant fills; with room for every
// sample none fills, and each size is interpSamples * 1e18 over the number of samples counted.
TEST(SampleSizes, LevelsAndGroupsConfineTheNeighbours) {
  std::mt19937 random(23);
  std::vector<IrradianceSample> mine = randomSamples(60, random);
  std::vector<IrradianceSample> others = randomSamples(60, random);
  for (IrradianceSample& s : mine) s.group = 2;
  const int roomForAll = 4 * 121;
  for (int type : {IrradianceMapParams::densityBased, IrradianceMapParams::overlapping}) {
    const int sizeSamples = type == IrradianceMapParams::densityBased ? 8 : roomForAll;
    DefaultIrradianceMap alone;
    fill(alone, mine, type, sizeSamples, 1);
    alone.buildLookup(DefaultIrradianceMap::buildAll);

    std::vector<IrradianceSample> grouped = mine, leveled = mine;
    for (IrradianceSample s : others) {
      s.group = 5;
      grouped.push_back(s);
      s.group = 2;
      s.level = 1;
      leveled.push_back(s);
    }
    DefaultIrradianceMap separate, higher;
    fill(separate, grouped, type, sizeSamples, 1);
    fill(higher, leveled, type, sizeSamples, 0);
    separate.buildLookup(DefaultIrradianceMap::buildAll);
    higher.buildLookup(DefaultIrradianceMap::buildAll);

    const std::vector<IrradianceSample*> want = storedSamples(alone);
    const std::vector<IrradianceSample*> bySeparate = storedSamples(separate), byLevel = storedSamples(higher);
    for (size_t i = 0; i < want.size(); i++) {
      EXPECT_EQ(bySeparate[i]->size, want[i]->size) << "type " << type;
      EXPECT_EQ(byLevel[i]->size, want[i]->size) << "type " << type;
      if (type == IrradianceMapParams::overlapping) {
        int facing = 0;
        for (const IrradianceSample& s : mine) facing += s.normal * want[i]->normal >= 1e-6f;
        EXPECT_FLOAT_EQ(want[i]->size, 20.0f * 1e18f / static_cast<float>(facing));
      }
    }
  }
}

// A sample of group 0 takes neighbours of every group, but only from tree nodes that overlap the
// box of group 0.
TEST(SampleSizes, GroupZeroSearchesOnlyNodesOverlappingItsBox) {
  std::vector<IrradianceSample> samples = {makeSample(Vector(0, 0, 0), Vector(0, 0, 1), 0),
                                           makeSample(Vector(1, 0, 0), Vector(0, 0, 1), 0),
                                           makeSample(Vector(1.5f, 0, 0), Vector(0, 0, 1), 3),
                                           makeSample(Vector(10, 0, 0), Vector(0, 0, 1), 3),
                                           makeSample(Vector(11, 0, 0), Vector(0, 0, 1), 3)};
  DefaultIrradianceMap map;
  fill(map, samples, IrradianceMapParams::densityBased, 15, 1);
  map.buildLookup(DefaultIrradianceMap::buildAll);
  const std::vector<IrradianceSample*> stored = storedSamples(map);
  // The root splits x at 5.5; its left node bounds x 0 to 1.5 and overlaps group 0's box [0, 1],
  // its right node (x 10 to 11) does not. Sample 0 counts 0, 1 and the group-3 sample at 1.5.
  EXPECT_FLOAT_EQ(stored[0]->size, std::sqrt(2.25f / 3.0f));
  // A group-3 sample counts only its own group, from anywhere in its box.
  EXPECT_FLOAT_EQ(stored[3]->size, std::sqrt(8.5f * 8.5f / 3.0f));
}

// Overlapping sizes: interpSamples * R / n over the neighbours kept in the four quadrants of the
// tangent plane, with the distance along the normal counted twice.
TEST(SampleSizes, OverlappingSizesOnAGridMatchTheQuadrantNearest) {
  constexpr int side = 12;
  std::vector<IrradianceSample> samples;
  for (int y = 0; y < side; y++)
    for (int x = 0; x < side; x++)
      samples.push_back(makeSample(Vector(x + 0.1f * ((x * 7 + y * 3) % 5), y + 0.1f * ((x * 3 + y * 5) % 4), 0.0f)));
  DefaultIrradianceMap map;
  fill(map, samples, IrradianceMapParams::overlapping, 15);
  map.buildLookup(DefaultIrradianceMap::buildAll);
  const std::vector<IrradianceSample*> stored = storedSamples(map);

  const int kq = 4;
  int checked = 0;
  for (int y = 3; y < side - 3; y++) {
    for (int x = 3; x < side - 3; x++) {
      const IrradianceSample& s = samples[static_cast<size_t>(y * side + x)];
      QuadrantQuery frame{};
      frame.setFrame(s.normal);
      std::vector<float> quadrant[4];
      for (const IrradianceSample& other : samples) {
        const Vector d = other.position - s.position;
        const Vector dn = d + (s.normal * d) * s.normal;
        quadrant[(frame.t1 * dn < 0 ? 1 : 0) + (frame.t2 * dn < 0 ? 2 : 0)].push_back(dn.lengthSqr());
      }
      float radius[4];
      for (int q = 0; q < 4; q++) {
        std::sort(quadrant[q].begin(), quadrant[q].end());
        radius[q] = quadrant[q][kq - 1];
      }
      // Away from the border no quadrant's cap binds, and the search keeps the kq nearest of each.
      const float largest = *std::max_element(radius, radius + 4);
      ASSERT_LT(largest, 5.0f * *std::min_element(radius, radius + 4));
      EXPECT_FLOAT_EQ(stored[static_cast<size_t>(y * side + x)]->size, 20.0f * largest / (4 * kq));
      checked++;
    }
  }
  EXPECT_EQ(checked, 36);

  // A corner sample has its neighbours on one side: the empty quadrants are capped at five times
  // a full one's radius, so its size stays finite.
  EXPECT_LT(stored[0]->size, 20.0f * 5.0f * 2.0f * side * side);
  EXPECT_GT(stored[0]->size, 0.0f);
}

// Samples facing away (dot below 1e-6) never count in the overlapping type. Two coincident sheets
// facing opposite ways: with room for every sample in each quadrant, each sample counts exactly
// its own sheet; with the default count, a sheet's samples keep finite sizes of their own scale.
TEST(SampleSizes, OverlappingIgnoresSamplesFacingAway) {
  std::mt19937 random(29);
  std::uniform_real_distribution<float> coordinate(0.0f, 4.0f);
  std::vector<IrradianceSample> both;
  for (int i = 0; i < 150; i++) {
    const Vector at(coordinate(random), coordinate(random), 0.0f);
    both.push_back(makeSample(at));
    both.push_back(makeSample(at + Vector(0, 0, 0.01f), Vector(0, 0, -1)));
  }
  DefaultIrradianceMap map;
  fill(map, both, IrradianceMapParams::overlapping, 4 * 301);
  map.buildLookup(DefaultIrradianceMap::buildAll);
  for (const IrradianceSample* s : storedSamples(map)) EXPECT_FLOAT_EQ(s->size, 20.0f * 1e18f / 150.0f);

  DefaultIrradianceMap usual;
  fill(usual, both, IrradianceMapParams::overlapping);
  usual.buildLookup(DefaultIrradianceMap::buildAll);
  for (const IrradianceSample* s : storedSamples(usual)) {
    EXPECT_GT(s->size, 0.0f);
    EXPECT_LT(s->size, 20.0f * 5.0f * 32.0f);
  }
}

TEST(SampleSizes, OtherLimitsAndLookupTypesLeaveSizesAlone) {
  std::mt19937 random(31);
  const std::vector<IrradianceSample> samples = randomSamples(30, random);
  struct Case {
    int type, limit;
  };
  for (const Case& c : {Case{3, 0}, Case{2, 1}, Case{0, 0x7fff}, Case{1, 0x7fff}, Case{4, 0x7fff}}) {
    DefaultIrradianceMap map;
    fill(map, samples, c.type);
    for (IrradianceSample* s : storedSamples(map)) s->size = 7.0f;
    map.buildLookup(c.limit);
    for (const IrradianceSample* s : storedSamples(map)) EXPECT_EQ(s->size, 7.0f) << c.type << " " << c.limit;
    EXPECT_NE(map.tree().root(), nullptr);
  }
}

// Searches inside the build take read locks of slot 0 when the map is threaded: the sizes are
// those of a single-threaded map.
TEST(SampleSizes, AThreadedMapSizesAsASingleOne) {
  std::mt19937 random(37);
  const std::vector<IrradianceSample> samples = randomSamples(200, random);
  for (int type : {IrradianceMapParams::densityBased, IrradianceMapParams::overlapping}) {
    DefaultIrradianceMap single, threaded;
    fill(single, samples, type);
    fill(threaded, samples, type);
    IrradianceMapParams params = *threaded.getParameters();
    threaded.setParameters(6, &params, 0);
    single.buildLookup(DefaultIrradianceMap::buildAll);
    threaded.buildLookup(DefaultIrradianceMap::buildAll);
    const std::vector<IrradianceSample*> want = storedSamples(single), got = storedSamples(threaded);
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(got[i]->size, want[i]->size);
    EXPECT_EQ(threaded.lock().readers(0), 0);
  }
}

}  // namespace
