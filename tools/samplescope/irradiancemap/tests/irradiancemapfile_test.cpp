// The map file: the current version byte for byte, every earlier version's conversion, and files
// that are missing, cut short or garbled.
#include "samplescope/irradiancemap/defaultirradiancemap.h"

#include "mapfixtures.h"
#include "sobrane/testing/recordwords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace {

using namespace maptest;
using KUtils::IrradianceMap;

// The parameter words a file holds, in file order. Words 17, 18 and 21 are left out, so 19 words
// of 4 bytes make the 76-byte block of the current version.
constexpr int storedWords[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 19, 20};

// The copy through memcpy keeps the exact bit pattern, so a test can pin a float to the last bit.
uint32_t bitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Puts v in the low half and u in the high half: v = 100 and u = 200 give 0x00C80064. In a
// little-endian file v therefore comes first.
uint32_t codeWord(const DirectionCode& code) { return uint32_t(code.v) | uint32_t(code.u) << 16; }

// The 84-byte record of a sample, field by field in file order.
Bytes record(const IrradianceSample& s) {
  // The order of the calls is the layout: 36 bytes up to color2, 12 for the two codes and the
  // group, 24 for the six extra colours and 12 for level, distance and stamp, 84 together.
  Bytes b;
  b.f32s(s.position).f32s(s.normal).f32(s.size).u32(s.color).u32(s.color2);
  b.u32(codeWord(s.normalCode)).u32(codeWord(s.directionCode)).u32(static_cast<uint32_t>(s.group));
  for (uint32_t extra : s.extraColors) b.u32(extra);
  return b.u32(static_cast<uint32_t>(s.level)).f32(s.distance).f32(s.stamp);
}

// A current-version file with a parameter block of blockBytes bytes (words 0, 1, 2 ... as far as
// they fit, then filler) and the samples.
Bytes currentFile(const std::vector<IrradianceSample>& samples, uint32_t blockBytes) {
  Bytes b;
  b.u32(0xB0000).u32(static_cast<uint32_t>(samples.size())).u32(blockBytes);
  // The value 1000 + i tells a reader's words apart by their place in the block. Words past the
  // nineteenth have no meaning to the reader and get a filler that would show up if it were read.
  for (uint32_t i = 0; i < blockBytes / 4; i++) b.u32(i < 19 ? 1000 + i : 0xEEEEEEEE);
  // A size that is no multiple of 4 ends in loose bytes: a block of 6 is the word 1000 and two
  // filler bytes.
  b.fill(blockBytes % 4, 0xEE);
  for (const IrradianceSample& s : samples) b.append(record(s));
  return b;
}

// Samples that differ in position, size and stamp, so a swapped or shifted record shows. Sample 3
// lies at (3, 6, -1) with size 0.75 and stamp 4.5; such quarters and halves are exact in a float,
// which lets tests compare stamps with plain equality.
std::vector<IrradianceSample> someSamples(int count) {
  std::vector<IrradianceSample> samples;
  for (int i = 0; i < count; i++) {
    IrradianceSample s = makeSample(Vector(float(i), 2.0f * i, -1.0f), Vector(0.0f, 1.0f, 0.0f), i % 3, i);
    s.size = 0.25f * i;
    s.stamp = 1.5f + i;
    samples.push_back(s);
  }
  return samples;
}

// Compares the samples as records rather than field by field, so floats must match in their bits:
// 0 and -0 differ here, and equal NaN patterns match.
void expectSameBits(const IrradianceSample& got, const IrradianceSample& expected, const std::string& where) {
  EXPECT_EQ(record(got).data, record(expected).data) << where;
}

TEST(IrradianceMapFile, SaveWritesTheCurrentVersionFieldByField) {
  DefaultIrradianceMap map;
  IrradianceMapParams params;
  params.setDefaults();
  params.interpSamples = 33;
  params.separateGroups = 1;
  params.param20 = 7;
  params.param21 = 99;  // not stored
  // Comes before the samples are added, because a last argument of 1 empties the map.
  map.setParameters(1, &params, 1);
  const std::vector<IrradianceSample> samples = someSamples(2);
  for (const IrradianceSample& s : samples) map.addSample(&s);

  const std::string path = tempPath("saved.klmap");
  ASSERT_EQ(map.save(path.c_str()), 0);

  // The expected file is built by hand from the header up and not by currentFile, since the block
  // must carry the map's own parameters.
  Bytes expected;
  expected.u32(0xB0000).u32(2).u32(76);
  // The working words, derived values in place.
  for (int word : storedWords) expected.u32(recordWord(*map.getParameters(), word));
  for (const IrradianceSample& s : samples) expected.append(record(s));
  EXPECT_EQ(readFile(path), expected.data);
  // Saving leaves the samples in the map.
  EXPECT_EQ(map.sampleCount(), 2);

  // An empty map writes its header and block alone.
  DefaultIrradianceMap empty;
  // Writes over the longer file from above, 12 + 76 + 2 * 84 = 256 bytes, so the size check below
  // also shows that nothing of the old contents stays behind.
  ASSERT_EQ(empty.save(path.c_str()), 0);
  EXPECT_EQ(readFile(path).size(), 12u + 76u);
}

TEST(IrradianceMapFile, RoundTripKeepsSamplesOrderAndParameterWords) {
  std::mt19937 random(11);
  // Five samples more than a block holds, so the order is also checked across a block boundary.
  std::vector<IrradianceSample> samples = randomSamples(DefaultIrradianceMap::samplesPerBlock + 5, random);
  // The level is the sample's own index, so two samples that change places cannot compare equal.
  // The stamps are multiples of an eighth and exact in a float.
  for (size_t i = 0; i < samples.size(); i++) {
    samples[i].level = static_cast<int>(i);
    samples[i].group = static_cast<int>(i % 5);
    samples[i].stamp = 0.125f * static_cast<float>(i % 100);
  }
  DefaultIrradianceMap saved;
  IrradianceMapParams params;
  params.setDefaults();
  params.colorThreshold = 0.3f;
  // A pattern that uses the high bits as well, to show that the word passes through unchanged.
  params.param4 = 0xDEADBEEF;
  params.maxRate = 2;
  params.param20 = 5;
  params.param21 = 6;
  saved.setParameters(1, &params, 1);
  for (const IrradianceSample& s : samples) saved.addSample(&s);
  const std::string path = tempPath("roundtrip.klmap");
  ASSERT_EQ(saved.save(path.c_str()), 0);

  DefaultIrradianceMap loaded;
  // A sample from before the load, which must be gone afterwards; if load appended instead of
  // replacing, the count below would be one too high.
  const IrradianceSample stale = makeSample(Vector(9.0f, 9.0f, 9.0f));
  loaded.addSample(&stale);
  ASSERT_EQ(loaded.load(path.c_str(), 0, 0.0f), 0);
  const std::vector<IrradianceSample*> stored = storedSamples(loaded);
  ASSERT_EQ(stored.size(), samples.size());
  // Compares the 84 bytes in memory, so this also relies on the sample's layout being that of its
  // record.
  for (size_t i = 0; i < samples.size(); i++) ASSERT_EQ(std::memcmp(stored[i], &samples[i], 84), 0) << i;

  IrradianceMapParams defaults;
  defaults.setDefaults();
  // The file carries the working values, already derived by setParameters, and load hands them
  // back as they are. Deriving them a second time would change the thresholds.
  for (int word : storedWords)
    EXPECT_EQ(recordWord(*loaded.getFileParameters(), word), recordWord(*saved.getParameters(), word)) << word;
  // These words are not in the file and come from the defaults, so the 6 saved as param21 does not
  // return.
  for (int word : {17, 18, 21})
    EXPECT_EQ(recordWord(*loaded.getFileParameters(), word), recordWord(defaults, word)) << word;
  // A load never touches the working parameters.
  for (int word = 0; word < 22; word++)
    EXPECT_EQ(recordWord(*loaded.getParameters(), word), recordWord(defaults, word)) << word;
}

TEST(IrradianceMapFile, ParameterBlockOfAnySize) {
  // wordsRead is blockBytes / 4 rounded down, at most 19. A block of 6 gives one word and two
  // skipped bytes; a block of 200 holds 50 words, of which 31 are skipped.
  const struct {
    uint32_t blockBytes;
    int wordsRead;
  } cases[] = {{0, 0}, {3, 0}, {6, 1}, {40, 10}, {68, 17}, {72, 18}, {76, 19}, {200, 19}};
  const std::vector<IrradianceSample> samples = someSamples(3);
  IrradianceMapParams defaults;
  defaults.setDefaults();
  for (const auto& c : cases) {
    const std::string path = tempPath("block.klmap");
    writeFile(path, currentFile(samples, c.blockBytes).data);
    DefaultIrradianceMap map;
    ASSERT_EQ(map.load(path.c_str(), 0, 0.0f), 0) << c.blockBytes;
    for (int k = 0; k < 19; k++) {
      // Words the block does not reach keep their defaults. With 72 bytes k stops at 17, which is
      // word 19, so word 20 stays at its default while word 19 reads 1017.
      const uint32_t expected = k < c.wordsRead ? 1000u + k : recordWord(defaults, storedWords[k]);
      EXPECT_EQ(recordWord(*map.getFileParameters(), storedWords[k]), expected) << c.blockBytes << " word " << k;
    }
    const std::vector<IrradianceSample*> stored = storedSamples(map);
    ASSERT_EQ(stored.size(), 3u) << c.blockBytes;
    // The samples are right only if load skips exactly the rest of the block, however long it is,
    // before the first record.
    for (size_t i = 0; i < 3; i++) expectSameBits(*stored[i], samples[i], "block " + std::to_string(c.blockBytes));
  }
}

TEST(IrradianceMapFile, StampOffsetShiftsOnlyCurrentSamples) {
  const std::vector<IrradianceSample> samples = someSamples(4);
  const std::string current = tempPath("stamp_current.klmap");
  writeFile(current, currentFile(samples, 76).data);
  DefaultIrradianceMap map;
  // The last argument is added to each stamp of a current file: sample 0 goes from 1.5 to 4.
  ASSERT_EQ(map.load(current.c_str(), 0, 2.5f), 0);
  const std::vector<IrradianceSample*> stored = storedSamples(map);
  ASSERT_EQ(stored.size(), 4u);
  for (size_t i = 0; i < 4; i++) EXPECT_EQ(stored[i]->stamp, samples[i].stamp + 2.5f);

  // Files before 0xB0000 have no block size and no block; the records start right after the count,
  // at byte 8.
  Bytes earlier;
  earlier.u32(0xA0000).u32(4);
  for (const IrradianceSample& s : samples) earlier.append(record(s));
  const std::string old = tempPath("stamp_old.klmap");
  writeFile(old, earlier.data);
  // Loads into the same map, which replaces the four samples from above. Their stamps in the file
  // are not zero, so the zeros below show that neither the stored stamp nor the offset is taken
  // over.
  ASSERT_EQ(map.load(old.c_str(), 0, 2.5f), 0);
  for (const IrradianceSample* s : storedSamples(map)) EXPECT_EQ(s->stamp, 0.0f);
}

// An earlier version's record: every field the version has is set to a value of its own, unused
// bytes to 0xEE, and the sample it converts to.
struct EarlierCase {
  uint32_t version;
  // The whole record, with the 28 bytes of position, normal and size that come before the
  // version's own fields.
  int bytes;
  std::function<void(Bytes&)> fields;  // writes bytes 28 onwards, up to the record size
  IrradianceSample expected;           // besides position, normal, size, normalCode
};

// Colours whose packed forms are known: (1, 0.5, 0.25) * 2^k has the mantissas 64, 32, 16 and the
// exponent byte 129 + k.
const Vector colorK[] = {{1.0f, 0.5f, 0.25f}, {2.0f, 1.0f, 0.5f}, {4.0f, 2.0f, 1.0f}, {8.0f, 4.0f, 2.0f},
                         {16.0f, 8.0f, 4.0f}, {32.0f, 16.0f, 8.0f}, {64.0f, 32.0f, 16.0f}, {128.0f, 64.0f, 32.0f}};
// The mantissas sit in the low three bytes, 0x40, 0x20 and 0x10, and the exponent in the top one:
// k = 2 gives 0x83102040.
uint32_t packedK(int k) { return 0x00102040u | uint32_t(129 + k) << 24; }
const Vector direction(1.0f, 0.0f, 0.0f);  // codes as v = 32767, u = 32767
const DirectionCode directionCode{32767, 32767};

// Fields not given here, such as group and stamp, stay as a new sample has them, and so do the
// extra colours past the end of the list.
IrradianceSample expectedSample(uint32_t color, uint32_t color2, DirectionCode code, std::vector<uint32_t> extras,
                                int level, float distance) {
  IrradianceSample s;
  s.color = color;
  s.color2 = color2;
  s.directionCode = code;
  for (size_t i = 0; i < extras.size(); i++) s.extraColors[i] = extras[i];
  s.level = level;
  s.distance = distance;
  return s;
}

std::vector<EarlierCase> earlierCases() {
  // Expected for the versions whose records carry no distance.
  const float none = IrradianceSample::noDistance;
  // After the 28 shared bytes come colour, direction and filler, which makes 56. Three extra
  // colours bring it to 92 and the level to 96. The extras start at colorK[2], so none can be
  // mistaken for color or color2.
  auto floatsABC = [](int extras, bool level) {
    return [=](Bytes& b) {
      b.f32s(colorK[0]).f32s(direction).fill(4, 0xEE);
      for (int i = 0; i < extras; i++) b.f32s(colorK[2 + i]);
      if (level) b.u32(7);
    };
  };
  // The second colour makes the fixed part 28 + 40 = 68 bytes. Three extras, a level and filler
  // give 112; six extras, a level and a distance give 148.
  auto floatsDE = [](int extras, bool tail) {
    return [=](Bytes& b) {
      b.f32s(colorK[0]).f32s(colorK[1]).f32s(direction).fill(4, 0xEE);
      for (int i = 0; i < extras; i++) b.f32s(colorK[2 + i]);
      if (!tail) b.u32(7).fill(4, 0xEE);
      if (tail) b.u32(7).f32(3.5f);
    };
  };
  // Colours and direction are already packed here, so load must copy the words and not encode them
  // again. Each word is different, to catch two that are exchanged.
  auto packedF = [](Bytes& b) {
    b.u32(0x11223344).u32(0x55667788).u32(codeWord(DirectionCode{100, 200})).fill(4, 0xEE);
    for (uint32_t i = 0; i < 6; i++) b.u32(0xA0000000u + i);
    b.u32(9).f32(4.5f);
  };
  std::vector<EarlierCase> cases = {
      {0x10000, 56, floatsABC(0, false), expectedSample(packedK(0), 0, directionCode, {}, 0, none)},
      {0x20000, 92, floatsABC(3, false),
       expectedSample(packedK(0), 0, directionCode, {packedK(2), packedK(3), packedK(4)}, 0, none)},
      {0x30000, 96, floatsABC(3, true),
       expectedSample(packedK(0), 0, directionCode, {packedK(2), packedK(3), packedK(4)}, 7, none)},
      {0x40000, 100, [&](Bytes& b) { floatsABC(3, true)(b); b.fill(4, 0xEE); },
       expectedSample(packedK(0), 0, directionCode, {packedK(2), packedK(3), packedK(4)}, 7, none)},
      {0x50000, 112, floatsDE(3, false),
       expectedSample(packedK(0), packedK(1), directionCode, {packedK(2), packedK(3), packedK(4)}, 7, none)},
  };
  // Both versions have the same 148-byte layout and convert to the same sample.
  for (uint32_t version : {0x60000u, 0x70000u})
    cases.push_back({version, 148, floatsDE(6, true),
                     expectedSample(packedK(0), packedK(1), directionCode,
                                    {packedK(2), packedK(3), packedK(4), packedK(5), packedK(6), packedK(7)}, 7, 3.5f)});
  const IrradianceSample packed = expectedSample(0x11223344, 0x55667788, DirectionCode{100, 200},
                                                 {0xA0000000, 0xA0000001, 0xA0000002, 0xA0000003, 0xA0000004, 0xA0000005}, 9, 4.5f);
  cases.push_back({0x80000, 76, packedF, packed});
  cases.push_back({0x90000, 80, [&](Bytes& b) { packedF(b); b.fill(4, 0xEE); }, packed});
  return cases;
}

TEST(IrradianceMapFile, EarlierVersionsConvertEveryField) {
  const Vector position(1.0f, -2.0f, 3.0f), normal(0.0f, 0.0f, 1.0f);
  for (const EarlierCase& c : earlierCases()) {
    Bytes one;
    one.f32s(position).f32s(normal).f32(0.75f);
    c.fields(one);
    // Checks the test's own record first; a wrong size here would otherwise look like a fault in
    // the conversion.
    ASSERT_EQ(one.size(), size_t(c.bytes)) << std::hex << c.version;
    Bytes file;
    // Two equal records, because a converter that steps by the wrong size can still get the first
    // one right but not the second.
    file.u32(c.version).u32(2).append(one).append(one);
    const std::string path = tempPath("earlier.klmap");
    writeFile(path, file.data);

    DefaultIrradianceMap map;
    // The offset of 1 must leave no trace, as the expected stamp is that of a new sample.
    ASSERT_EQ(map.load(path.c_str(), 0, 1.0f), 0) << std::hex << c.version;
    const std::vector<IrradianceSample*> stored = storedSamples(map);
    ASSERT_EQ(stored.size(), 2u) << std::hex << c.version;
    IrradianceSample expected = c.expected;
    expected.position = position;
    expected.normal = normal;
    expected.size = 0.75f;
    // The code load computes from the normal (0, 0, 1), since these records hold no normal code of
    // their own.
    expected.normalCode = DirectionCode{65535, 32767};
    for (const IrradianceSample* s : stored) expectSameBits(*s, expected, "version " + std::to_string(c.version >> 16));
  }
}

TEST(IrradianceMapFile, EarliestRecordMatchesItsDocumentedSample) {
  Bytes file;
  file.u32(0x10000).u32(1).f32s(Vector(0, 0, 0)).f32s(Vector(0, 0, 1)).f32(0.0f);
  file.f32s(Vector(1.0f, 0.5f, 0.25f)).f32s(Vector(0, 0, 1)).fill(4, 0);
  const std::string path = tempPath("earliest.klmap");
  writeFile(path, file.data);
  DefaultIrradianceMap map;
  ASSERT_EQ(map.load(path.c_str(), 0, 0.0f), 0);
  const IrradianceSample& s = *storedSamples(map).at(0);
  // In file order the mantissas come first and the exponent last: (1, 0.5, 0.25) packs as 64, 32,
  // 16 and 129.
  const unsigned char colorBytes[4] = {64, 32, 16, 129};
  EXPECT_EQ(std::memcmp(&s.color, colorBytes, 4), 0);
  EXPECT_EQ(s.normalCode.v, 65535);
  EXPECT_EQ(s.normalCode.u, 32767);
  // The bits of the float 1e18, which stands for a missing distance. It is pinned here as a
  // number, so a changed noDistance constant would not go unnoticed.
  EXPECT_EQ(bitsOf(s.distance), 0x5D5E0B6Bu);
  EXPECT_EQ(s.color2, 0u);
  for (uint32_t extra : s.extraColors) EXPECT_EQ(extra, 0u);
  EXPECT_EQ(s.group, 0);
  EXPECT_EQ(s.level, 0);
  EXPECT_EQ(s.stamp, 0.0f);
}

// A colour component that is not a finite number has no packed form and packs as 0.
TEST(IrradianceMapFile, NonFiniteColourComponentsPackAsZero) {
  const float infinity = std::numeric_limits<float>::infinity();
  Bytes file;
  file.u32(0x10000).u32(1).f32s(Vector(0, 0, 0)).f32s(Vector(0, 0, 1)).f32(0.0f);
  file.f32s(Vector(infinity, 1.0f, std::numeric_limits<float>::quiet_NaN())).f32s(Vector(0, 0, 1)).fill(4, 0);
  const std::string path = tempPath("nonfinite.klmap");
  writeFile(path, file.data);
  DefaultIrradianceMap map;
  ASSERT_EQ(map.load(path.c_str(), 0, 0.0f), 0);
  // The exponent comes from the finite component alone: 1.0 gives the mantissa 64 with 129, just
  // as it does beside ordinary values.
  const unsigned char colorBytes[4] = {0, 64, 0, 129};
  EXPECT_EQ(std::memcmp(&storedSamples(map).at(0)->color, colorBytes, 4), 0);
}

TEST(IrradianceMapFile, VersionTenKeepsItsFieldsButRecodesTheNormal) {
  IrradianceSample s = makeSample(Vector(1, 2, 3), Vector(0.0f, 1.0f, 0.0f), 4, 6);
  // Does not belong to the normal (0, 1, 0), so it can be seen whether load keeps the stored code
  // or computes a new one.
  s.normalCode = DirectionCode{1, 2};
  s.distance = 12.0f;
  s.stamp = 9.0f;
  Bytes file;
  file.u32(0xA0000).u32(1).append(record(s));
  const std::string path = tempPath("version10.klmap");
  writeFile(path, file.data);
  DefaultIrradianceMap map;
  ASSERT_EQ(map.load(path.c_str(), 0, 0.0f), 0);
  // Distance, level and colours come through unchanged. Normal code, group and stamp do not: the
  // code is made from the normal, the other two become 0.
  IrradianceSample expected = s;
  expected.normalCode = DirectionCode{32767, 49151};
  expected.group = 0;
  expected.stamp = 0.0f;
  expectSameBits(*storedSamples(map).at(0), expected, "version 10");
}

// Files that fail: the answer, and the samples the map holds afterwards (it held three before).
TEST(IrradianceMapFile, FailuresAnswerTheirCodes) {
  const std::vector<IrradianceSample> samples = someSamples(3);
  const Bytes good = currentFile(samples, 76);
  auto cut = [&](size_t length) { return std::vector<unsigned char>(good.data.begin(), good.data.begin() + length); };
  Bytes unknown;
  // One off the known version 0x30000, with enough bytes for a record of that version, so only the
  // version number can be the reason for the refusal.
  unknown.u32(0x30001).u32(1).fill(96, 0);
  Bytes old;
  // States five records but holds two of 56 bytes.
  old.u32(0x10000).u32(5).fill(2 * 56, 0);
  // The samples survive as long as the version is not accepted: a file too short for it, or an
  // unknown one, leaves all three. After that the map is emptied, and a later failure leaves just
  // the records read whole, as with the cut in the third record, which leaves two.
  const struct {
    const char* name;
    std::vector<unsigned char> contents;
    int answer;
    int samplesAfter;
  } cases[] = {
      {"empty", {}, -4, 3},
      {"short version", cut(3), -4, 3},
      {"no count", cut(4), -4, 0},
      {"no block size", cut(8), -4, 0},
      {"cut in the block", cut(40), -4, 0},
      {"cut in the third record", cut(12 + 76 + 2 * 84 + 50), -4, 2},
      {"unknown version", unknown.data, -3, 3},
      {"more records stated than held", old.data, -4, 2},
  };
  for (const auto& c : cases) {
    const std::string path = tempPath("failing.klmap");
    writeFile(path, c.contents);
    DefaultIrradianceMap map;
    for (const IrradianceSample& s : samples) map.addSample(&s);
    map.getFileParameters()->param21 = 99;  // never stored: only the reset to defaults clears it
    // Asks for the lookup to be built as well, which must not change the answer of a load that
    // fails.
    EXPECT_EQ(map.load(path.c_str(), 1, 0.0f), c.answer) << c.name;
    EXPECT_EQ(map.sampleCount(), c.samplesAfter) << c.name;
    EXPECT_EQ(map.getFileParameters()->param21, 0) << c.name;
  }

  DefaultIrradianceMap map;
  // No name answers -1, a file that cannot be opened -2, for load and save alike.
  EXPECT_EQ(map.load(nullptr, 0, 0.0f), -1);
  EXPECT_EQ(map.load(tempPath("missing.klmap").c_str(), 0, 0.0f), -2);
  EXPECT_EQ(map.save(nullptr), -1);
  EXPECT_EQ(map.save(tempPath("no_such_folder/a.klmap").c_str()), -2);
}

TEST(IrradianceMapFile, LoadBuildsTheLookupOnRequest) {
  std::mt19937 random(2);
  DefaultIrradianceMap saved;
  for (const IrradianceSample& s : randomSamples(40, random)) saved.addSample(&s);
  const std::string path = tempPath("build.klmap");
  ASSERT_EQ(saved.save(path.c_str()), 0);

  DefaultIrradianceMap map;
  ASSERT_EQ(map.load(path.c_str(), 0, 0.0f), 0);
  // Without the request the samples are there but the tree has no root until something builds it.
  EXPECT_EQ(map.tree().root(), nullptr);
  ASSERT_EQ(map.load(path.c_str(), 1, 0.0f), 0);
  EXPECT_NE(map.tree().root(), nullptr);
  // The density-based default sized every sample.
  for (const IrradianceSample* s : storedSamples(map)) EXPECT_GT(s->size, 0.0f);
}

// Garbled files of every known version: the load answers a code, and the map holds no more
// samples than the file has whole records.
TEST(IrradianceMapFile, GarbledFilesNeverHoldMoreThanTheyCarry) {
  const uint32_t versions[] = {0x10000, 0x20000, 0x30000, 0x40000, 0x50000, 0x60000,
                               0x70000, 0x80000, 0x90000, 0xA0000, 0xB0000};
  // Runs parallel to versions: entry v is the record size of versions[v].
  const int recordBytes[] = {56, 92, 96, 100, 112, 148, 148, 76, 80, 84, 84};
  // A fixed seed, so a failing trial number leads to the same file on the next run.
  std::mt19937 random(17);
  std::uniform_int_distribution<int> byte(0, 255);
  const std::string path = tempPath("garbled.klmap");
  for (int trial = 0; trial < 300; trial++) {
    const int v = trial % 11;
    Bytes file;
    file.u32(versions[v]);
    // Counts and block sizes from tiny to huge.
    file.u32(trial % 3 == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(byte(random)));
    // Only the current version has a block size. The huge value lies far beyond the end of the
    // file.
    if (versions[v] == 0xB0000) file.u32(trial % 5 == 0 ? 0xFFFFFFF0u : static_cast<uint32_t>(byte(random)));
    const size_t headerEnd = file.size();
    file.fill(static_cast<size_t>(byte(random) * 7), 0);
    // Leaves the header alone, so the version stays a known one and the load gets as far as the
    // records.
    for (size_t i = headerEnd; i < file.size(); i++) file.data[i] = static_cast<unsigned char>(byte(random));
    writeFile(path, file.data);
    DefaultIrradianceMap map;
    const int answer = map.load(path.c_str(), 1, 0.0f);
    // A known version in a file that opens leaves only two answers, success or a read error.
    EXPECT_TRUE(answer == 0 || answer == -4) << trial;
    // For the 56-byte version, a file of 200 bytes may leave at most three samples, whatever count
    // it states.
    EXPECT_LE(static_cast<size_t>(map.sampleCount()) * recordBytes[v], file.size()) << trial;
  }
}

}  // namespace
