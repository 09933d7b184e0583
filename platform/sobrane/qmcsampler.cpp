#include "sobrane/qmcsampler.h"

#include "sobrane/kelocontext.h"
#include "sobrane/samplecallback.h"

#include <algorithm>
#include <array>

#include <immintrin.h>

namespace KUtils {

namespace {

constexpr int sobolDimensions = 4;

// Direction numbers of the first four Sobol dimensions from their primitive polynomials (degree s,
// coefficients a, initial numbers m).
constexpr std::array<uint32_t, 32> sobolDirections(int s, uint32_t a, std::array<uint32_t, 3> m) {
  std::array<uint32_t, 32> v{};
  for (int k = 0; k < 32; k++) {
    if (k < s) {
      v[k] = m[k] << (31 - k);
      continue;
    }
    v[k] = v[k - s] ^ (v[k - s] >> s);
    for (int j = 1; j < s; j++)
      if ((a >> (s - 1 - j)) & 1) v[k] ^= v[k - j];
  }
  return v;
}

constexpr std::array<uint32_t, 32> vanDerCorput() {
  std::array<uint32_t, 32> v{};
  for (int k = 0; k < 32; k++) v[k] = 1u << (31 - k);
  return v;
}

constexpr std::array<std::array<uint32_t, 32>, sobolDimensions> directions = {
    vanDerCorput(), sobolDirections(1, 0, {1, 0, 0}), sobolDirections(2, 1, {1, 3, 0}),
    sobolDirections(3, 1, {1, 3, 1})};

uint32_t reverseBits(uint32_t x) {
  x = __builtin_bswap32(x);
  x = ((x >> 4) & 0x0f0f0f0fu) | ((x & 0x0f0f0f0fu) << 4);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  return ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
}

constexpr uint32_t reverseBitsConstant(uint32_t x) {
  uint32_t r = 0;
  for (int bit = 0; bit < 32; bit++)
    if (x & (1u << bit)) r |= 1u << (31 - bit);
  return r;
}

// The hash of a nested uniform scramble (Laine and Karras): higher bits depend only on lower ones,
// so applied to reversed bits it keeps the points' stratification.
uint32_t scrambleHash(uint32_t x, uint32_t seed) {
  x += seed;
  x ^= x * 0x6c50b47cu;
  x ^= x * 0xb82f1e52u;
  x ^= x * 0xc7afe638u;
  x ^= x * 0x8d22f6e6u;
  return x;
}

// The reversed bits of the Sobol point of the reversed index h, one byte of h at a time:
// entry [dimension][byte][value] is the XOR of the reversed direction numbers that the set bits of
// that byte select. Working in reversed bits throughout spares the reversals between the index
// scramble, the point and the point scramble.
using ByteTables = std::array<std::array<std::array<uint32_t, 256>, 4>, sobolDimensions>;

constexpr ByteTables makeByteTables() {
  ByteTables t{};
  for (int d = 0; d < sobolDimensions; d++)
    for (int byte = 0; byte < 4; byte++)
      for (uint32_t value = 0; value < 256; value++)
        for (int bit = 0; bit < 8; bit++)
          if (value & (1u << bit)) t[d][byte][value] ^= reverseBitsConstant(directions[d][31 - (8 * byte + bit)]);
  return t;
}

constexpr ByteTables byteTables = makeByteTables();

uint32_t reversedSobolOfReversed(uint32_t h, int dimension) {
  const auto& t = byteTables[dimension];
  return t[0][h & 0xffu] ^ t[1][(h >> 8) & 0xffu] ^ t[2][(h >> 16) & 0xffu] ^ t[3][h >> 24];
}

uint32_t combine(uint32_t seed, uint32_t value) {
  uint32_t h = seed ^ (value + 0x9e3779b9u + (seed << 6) + (seed >> 2));
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  h ^= h >> 16;
  return h;
}

// The place of point index in the set that setSeed selects: its reversed bits shuffled.
inline uint32_t shuffledIndex(uint32_t index, uint32_t setSeed) { return scrambleHash(reverseBits(index), setSeed); }

// The bits of every 12-bit number reversed.
using TwelveBitReversals = std::array<uint16_t, 4096>;

constexpr TwelveBitReversals makeTwelveBitReversals() {
  TwelveBitReversals t{};
  for (uint32_t x = 0; x < 4096; x++) t[x] = static_cast<uint16_t>(reverseBitsConstant(x) >> 20);
  return t;
}

constexpr TwelveBitReversals twelveBitReversals = makeTwelveBitReversals();

// reverseBits(x) >> 8: the low 24 bits of x reversed, in two look-ups.
inline uint32_t reversedLow24(uint32_t x) {
  return static_cast<uint32_t>(twelveBitReversals[x & 0xfffu]) << 12 | twelveBitReversals[(x >> 12) & 0xfffu];
}

// Coordinate dimension of the point at a shuffled place, its points scrambled by pointSeed.
inline float pointValue(uint32_t shuffled, int dimension, uint32_t pointSeed) {
  // 24 bits, so that the float never rounds up to 1.
  const uint32_t x = reversedLow24(scrambleHash(reversedSobolOfReversed(shuffled, dimension % sobolDimensions), pointSeed));
  return static_cast<float>(x) * (1.0f / 16777216.0f);
}

// The point of index in dimension of the set that setSeed selects, its points scrambled by pointSeed.
float setValue(uint32_t index, int dimension, uint32_t setSeed, uint32_t pointSeed) {
  return pointValue(shuffledIndex(index, setSeed), dimension, pointSeed);
}

}  // namespace

uint32_t hashCombine(uint32_t seed, uint32_t value) { return combine(seed, value); }

float qmcValue(uint32_t index, int dimension, uint32_t seed) {
  // Every four dimensions form their own shuffled, scrambled point set.
  uint32_t setSeed = combine(seed, static_cast<uint32_t>(dimension / sobolDimensions));
  return setValue(index, dimension, setSeed, combine(setSeed, static_cast<uint32_t>(dimension)));
}

namespace {

using PointSeeds = std::array<uint32_t, sobolDimensions>;

// The hashes of qmcValue for the first set of seed.
uint32_t firstSetHashes(uint32_t seed, PointSeeds& pointSeeds) {
  const uint32_t setSeed = combine(seed, 0);
  for (int d = 0; d < sobolDimensions; d++) pointSeeds[d] = combine(setSeed, static_cast<uint32_t>(d));
  return setSeed;
}

// The cache made for the first set of seed, no point in it yet.
void makeSet(QMCPointCache& cache, uint32_t seed) {
  static_assert(QMCPointCache::hoistedDimensions == sobolDimensions);
  cache.seed = seed;
  cache.index = QMCPointCache::none;
  cache.setSeed = firstSetHashes(seed, cache.pointSeeds);
}

// Where point index of a set lies and its first two coordinates.
struct PointStart {
  uint32_t shuffledIndex;
  float first, second;
};

// The same from the index's reversed bits.
inline PointStart pointOfReversed(const QMCPointCache& set, uint32_t reversedIndex) {
  const uint32_t shuffled = scrambleHash(reversedIndex, set.setSeed);
  return {shuffled, pointValue(shuffled, 0, set.pointSeeds[0]), pointValue(shuffled, 1, set.pointSeeds[1])};
}

inline PointStart pointOf(const QMCPointCache& set, uint32_t index) { return pointOfReversed(set, reverseBits(index)); }

// The reversed bits of index + 1 from those of index: adding 1 flips bit 0 up to the lowest bit
// that index + 1 has set, which reversed are the top bits.
inline uint32_t nextReversed(uint32_t reversedIndex, uint32_t followingIndex) {
  return reversedIndex ^ (~0u << (31 - __builtin_ctz(followingIndex)));
}

// Eight points at a time on processors with AVX2, without the byte tables, which the tracing
// between shading points has moved out of the first-level cache. Integer work alone, so the
// points are the same bit for bit.
[[gnu::target("avx2")]] __m256i reversedLanes(__m256i x) {
  // Bytes swapped within each lane and each byte's two nibbles reversed and swapped.
  const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5,
                                        4, 11, 10, 9, 8, 15, 14, 13, 12);
  const __m256i low = _mm256_setr_epi8(0x00, 0x80, 0x40, 0xc0, 0x20, 0xa0, 0x60, 0xe0, 0x10, 0x90, 0x50, 0xd0,
                                       0x30, 0xb0, 0x70, 0xf0, 0x00, 0x80, 0x40, 0xc0, 0x20, 0xa0, 0x60, 0xe0,
                                       0x10, 0x90, 0x50, 0xd0, 0x30, 0xb0, 0x70, 0xf0);
  const __m256i high = _mm256_srli_epi16(low, 4);
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  x = _mm256_shuffle_epi8(x, swap);
  return _mm256_or_si256(_mm256_shuffle_epi8(low, _mm256_and_si256(x, nibble)),
                         _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble)));
}

[[gnu::target("avx2")]] __m256i scrambleHashLanes(__m256i x, uint32_t seed) {
  x = _mm256_add_epi32(x, _mm256_set1_epi32(static_cast<int>(seed)));
  for (uint32_t factor : {0x6c50b47cu, 0xb82f1e52u, 0xc7afe638u, 0x8d22f6e6u})
    x = _mm256_xor_si256(x, _mm256_mullo_epi32(x, _mm256_set1_epi32(static_cast<int>(factor))));
  return x;
}

// pointValue's float of a scrambled reversed Sobol coordinate.
[[gnu::target("avx2")]] __m256 valueLanes(__m256i reversedSobol, uint32_t pointSeed) {
  const __m256i x = _mm256_srli_epi32(reversedLanes(scrambleHashLanes(reversedSobol, pointSeed)), 8);
  return _mm256_mul_ps(_mm256_cvtepi32_ps(x), _mm256_set1_ps(1.0f / 16777216.0f));
}

[[gnu::target("avx2")]] void makePointsWide(const QMCPointCache& set, uint32_t first, int count, float (*pairs)[2]) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  for (int i = 0; i < count; i += 8) {
    const __m256i index =
        _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(first + static_cast<uint32_t>(i))), lanes);
    const __m256i shuffled = scrambleHashLanes(reversedLanes(index), set.setSeed);
    // The first dimension's reversed Sobol coordinate of a reversed index h is h's bits reversed.
    const __m256i firstSobol = reversedLanes(shuffled);
    // The second's (Pascal's matrix) has bit m the parity of the bits k of firstSobol whose set bits
    // hold m's: summed over one bit of the positions at a time.
    __m256i secondSobol = firstSobol;
    for (int b = 0; b < 5; b++) {
      static constexpr uint32_t clear[5] = {0x55555555u, 0x33333333u, 0x0f0f0f0fu, 0x00ff00ffu, 0x0000ffffu};
      const __m256i above = _mm256_srl_epi32(secondSobol, _mm_cvtsi32_si128(1 << b));
      const __m256i mask = _mm256_set1_epi32(static_cast<int>(clear[b]));
      secondSobol = _mm256_xor_si256(secondSobol, _mm256_and_si256(above, mask));
    }
    const __m256 u = valueLanes(firstSobol, set.pointSeeds[0]), v = valueLanes(secondSobol, set.pointSeeds[1]);
    const __m256 low = _mm256_unpacklo_ps(u, v), high = _mm256_unpackhi_ps(u, v);
    const __m256 firstFour = _mm256_permute2f128_ps(low, high, 0x20);
    const __m256 lastFour = _mm256_permute2f128_ps(low, high, 0x31);
    if (count - i >= 8) {
      _mm256_storeu_ps(pairs[i], firstFour);
      _mm256_storeu_ps(pairs[i + 4], lastFour);
      continue;
    }
    float made[8][2];
    _mm256_storeu_ps(made[0], firstFour);
    _mm256_storeu_ps(made[4], lastFour);
    std::copy(made[0], made[count - i], pairs[i]);
  }
}

bool wideIntegers() {
  static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return avx2;
}

// The first pairs of count points of a set from point first on.
void makePoints(const QMCPointCache& set, uint32_t first, int count, float (*pairs)[2]) {
  if (wideIntegers()) {
    makePointsWide(set, first, count, pairs);
    return;
  }
  uint32_t reversed = reverseBits(first);
  for (int i = 0; i < count; i++) {
    if (i > 0) reversed = nextReversed(reversed, first + static_cast<uint32_t>(i));
    const PointStart point = pointOfReversed(set, reversed);
    pairs[i][0] = point.first;
    pairs[i][1] = point.second;
  }
}

// Makes cache, which holds a set, hold point index of it. Field by field: a copy of the whole
// would read back stores just made in pieces, which the processor cannot forward.
void takePoint(QMCPointCache& cache, uint32_t index, const PointStart& point) {
  cache.index = index;
  cache.shuffledIndex = point.shuffledIndex;
  cache.firstPair[0] = point.first;
  cache.firstPair[1] = point.second;
}

}  // namespace

void QMCSampler::runSamples(Color& result, SampleCallback* callback, KeloContext& context,
                            KeloContext* spawned, int count, int patternId, bool firstCoordinate) {
  int n = count > 0 ? count : defaultCount;
  uint32_t seed = hashCombine(hashCombine(context.qmcSeed, context.qmcIndex),
                              hashCombine(static_cast<uint32_t>(patternId),
                                          static_cast<uint32_t>(context.qmcDimension++)));
  // Kept apart from spawned's cache, which a callback's own run on spawned replaces.
  QMCPointCache set;
  makeSet(set, seed);
  QMCPointCache& cache = spawned->qmcPoint;
  // The next sample's point, made while the callback traces this one: its hashes are a long chain
  // that the callback would otherwise wait for.
  uint32_t reversedNext = 0;
  PointStart next = firstCoordinate ? pointOfReversed(set, reversedNext) : PointStart{0, 0.0f, 0.0f};
  Color sum(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < n; i++) {
    if ((i & 63) == 63 && abortSource && abortSource->aborted(context.threadIndex)) {
      n = i;
      break;
    }
    spawned->qmcSeed = seed;
    spawned->qmcIndex = static_cast<uint32_t>(i);
    spawned->qmcDimension = 1;
    // Every direction leaves the parent's hit, whatever the previous one passed through.
    spawned->skipId = context.hitId;
    spawned->skipOwner = context.hitOwner;
    if (cache.seed != seed) cache = set;
    const float u = next.first;
    if (firstCoordinate) {
      takePoint(cache, static_cast<uint32_t>(i), next);
      if (i + 1 < n) {
        reversedNext = nextReversed(reversedNext, static_cast<uint32_t>(i + 1));
        next = pointOfReversed(set, reversedNext);
      }
    }
    int valid = 1;
    sum += callback->sample(context, *spawned, u, valid);
  }
  float scale = 1.0f / static_cast<float>(n);
  callback->scaleResult(scale);
  result = sum * scale;
}

void QMCSampler::firstPairs(const KeloContext& spawned, int count, float (*pairs)[2]) {
  const QMCPointCache& cache = spawned.qmcPoint;
  if (cache.seed == spawned.qmcSeed) {
    makePoints(cache, spawned.qmcIndex, count, pairs);
    return;
  }
  QMCPointCache set;
  makeSet(set, spawned.qmcSeed);
  makePoints(set, spawned.qmcIndex, count, pairs);
}

float QMCSampler::uncachedValue(const KeloContext& spawned, int dimension) {
  if (dimension < 0 || dimension >= sobolDimensions) return qmcValue(spawned.qmcIndex, dimension, spawned.qmcSeed);
  QMCPointCache& cache = spawned.qmcPoint;
  if (cache.seed != spawned.qmcSeed) makeSet(cache, spawned.qmcSeed);
  if (cache.index != spawned.qmcIndex) takePoint(cache, spawned.qmcIndex, pointOf(cache, spawned.qmcIndex));
  if (dimension < 2) return cache.firstPair[dimension];
  return pointValue(cache.shuffledIndex, dimension, cache.pointSeeds[dimension]);
}

}  // namespace KUtils
