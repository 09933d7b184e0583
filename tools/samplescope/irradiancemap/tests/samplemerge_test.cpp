// Walking, merging and the sample streams.
#include "samplescope/irradiancemap/defaultirradiancemap.h"

#include "foundation/stream.h"
#include "mapfixtures.h"
#include "samplescope/irradiancemap/samplereadstream.h"
#include "samplescope/irradiancemap/samplewritestream.h"
#include "sobrane/testing/nullprogress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace maptest;
using KUtils::IrradianceMap;

// Samples told apart by their level.
std::vector<IrradianceSample> numbered(int count, int first = 0) {
  std::vector<IrradianceSample> samples;
  // Level and x coordinate both equal first + i, so numbered(5, 100) gives levels 100 to 104 and
  // the expected lists can be written as plain ranges.
  for (int i = 0; i < count; i++)
    samples.push_back(makeSample(Vector(float(first + i), 0.0f, 0.0f), Vector(0, 0, 1), 0, first + i));
  return samples;
}

void addAll(IrradianceMap& map, const std::vector<IrradianceSample>& samples) {
  for (const IrradianceSample& s : samples) map.addSample(&s);
}

std::vector<int> levels(const DefaultIrradianceMap& map) {
  std::vector<int> result;
  // The levels come in store order, so comparing them checks the order of the samples as well as
  // their number.
  for (const IrradianceSample* s : storedSamples(map)) result.push_back(s->level);
  return result;
}

// Records the levels it is handed and stops at the call numbered stopAt (from 1), if any.
class LevelRecorder final : public KUtils::IrradianceSampleCallback {
 public:
  explicit LevelRecorder(int stopAt = 0) : stopAt_(stopAt) {}
  int processSample(const IrradianceSample* sample) override {
    seen.push_back(sample->level);
    // The sample is recorded before this test, so the size is the number of the current call,
    // counted from 1. The default of 0 therefore matches no call and lets the walk run to the end.
    // Returning 0 stops the walk, 1 continues it.
    return static_cast<int>(seen.size()) == stopAt_ ? 0 : 1;
  }
  std::vector<int> seen;

 private:
  int stopAt_;
};

TEST(SampleWalk, IteratesFromAStartUntilTheCallbackStops) {
  DefaultIrradianceMap map;
  addAll(map, numbered(10));
  // The answer is the number of samples handed over, including the one that stopped the walk:
  // start 3 with stopAt 2 hands over levels 3 and 4 and answers 2. A start at the end, past it or
  // below zero answers 0 without a call.
  const struct {
    int start;
    int stopAt;
    int answer;
    std::vector<int> seen;
  } cases[] = {
      {0, 0, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {3, 0, 7, {3, 4, 5, 6, 7, 8, 9}},
      {3, 2, 2, {3, 4}},
      {9, 0, 1, {9}},
      {10, 0, 0, {}},
      {12, 0, 0, {}},
      {-1, 0, 0, {}},
  };
  for (const auto& c : cases) {
    LevelRecorder recorder(c.stopAt);
    EXPECT_EQ(map.iterateSamples(c.start, &recorder), c.answer) << c.start;
    EXPECT_EQ(recorder.seen, c.seen) << c.start;
  }
  // Without a callback the walk only counts, which other tests here use to learn a map's size. A
  // start past the end then answers -2, unlike the 0 it gives with a callback.
  EXPECT_EQ(map.iterateSamples(0, nullptr), 10);
  EXPECT_EQ(map.iterateSamples(12, nullptr), -2);
}

TEST(SampleWalk, StartsInTheRightBlock) {
  DefaultIrradianceMap map;
  // The start is the last sample of the first block, so the walk must cross into the second: one
  // sample from the first block and three from the next make the answer 4.
  addAll(map, numbered(DefaultIrradianceMap::samplesPerBlock + 3));
  LevelRecorder recorder;
  EXPECT_EQ(map.iterateSamples(DefaultIrradianceMap::samplesPerBlock - 1, &recorder), 4);
  const int first = DefaultIrradianceMap::samplesPerBlock - 1;
  EXPECT_EQ(recorder.seen, (std::vector<int>{first, first + 1, first + 2, first + 3}));
}

// Writes every call into one list as text, so that a single comparison checks the values and also
// the order among different operations.
class RecordingProgress final : public NullProgress {
 public:
  void setTotal(unsigned total) override { calls.push_back("total " + std::to_string(total)); }
  void setProgress(unsigned position) override { calls.push_back("progress " + std::to_string(position)); }
  int startTimer() override {
    calls.push_back("start");
    return 0;
  }
  void stopTimer() override { calls.push_back("stop"); }
  std::vector<std::string> calls;
};

TEST(SampleMerge, AppendsTheOtherMapsSamplesUnchanged) {
  DefaultIrradianceMap into, other;
  addAll(into, numbered(3));
  addAll(other, numbered(5, 100));
  IrradianceMapParams params;
  params.setDefaults();
  // Differs from the 20 that the receiving map must still report below, so a merge that also
  // copied parameters would be noticed.
  params.interpSamples = 44;
  other.setParameters(1, &params, 0);

  EXPECT_EQ(into.merge(&other, nullptr), 0);
  EXPECT_EQ(levels(into), (std::vector<int>{0, 1, 2, 100, 101, 102, 103, 104}));
  EXPECT_EQ(into.merge(&other, nullptr), 0);
  EXPECT_EQ(into.sampleCount(), 13);
  // After two merges the map holds 3 + 5 + 5 samples, so index 12 is the second copy of the other
  // map's last sample. All 84 bytes of the record must agree, not just the level.
  EXPECT_EQ(std::memcmp(storedSamples(into)[12], storedSamples(other)[4], 84), 0);
  EXPECT_EQ(other.sampleCount(), 5);
  EXPECT_EQ(into.getParameters()->interpSamples, 20);
  // No buildLookup was called, and merging does not build a tree by itself.
  EXPECT_EQ(into.tree().root(), nullptr);
}

TEST(SampleMerge, ReportsProgressForEverySample) {
  DefaultIrradianceMap into, other;
  addAll(other, numbered(3));
  RecordingProgress progress;
  EXPECT_EQ(into.merge(&other, &progress), 0);
  // The position is set to 0 before the timer starts and then advances after each sample. An empty
  // source still sets the total and starts and stops the timer, so the two stay paired.
  EXPECT_EQ(progress.calls, (std::vector<std::string>{"total 3", "progress 0", "start", "progress 1", "progress 2",
                                                      "progress 3", "stop"}));
  DefaultIrradianceMap empty;
  progress.calls.clear();
  EXPECT_EQ(into.merge(&empty, &progress), 0);
  EXPECT_EQ(progress.calls, (std::vector<std::string>{"total 0", "progress 0", "start", "stop"}));
}

// A walk sees the samples appended behind it, so a map merged into itself would never end: it
// takes the samples it held when the merge began.
TEST(SampleMerge, IntoItselfDoublesTheSamplesOnce) {
  DefaultIrradianceMap map;
  addAll(map, numbered(4));
  EXPECT_EQ(map.merge(&map, nullptr), 0);
  EXPECT_EQ(levels(map), (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3}));
}

TEST(SampleMerge, LoadAndMergeAppendsAFileAndKeepsTheParameters) {
  DefaultIrradianceMap saved;
  addAll(saved, numbered(5, 10));
  IrradianceMapParams params;
  params.setDefaults();
  // The file carries 3 while the loading map keeps 15, so the two checks after the load can tell
  // whose parameters survived.
  params.sizeSamples = 3;
  saved.setParameters(1, &params, 0);
  const std::string path = tempPath("merge.klmap");
  ASSERT_EQ(saved.save(path.c_str()), 0);

  DefaultIrradianceMap map;
  addAll(map, numbered(2));
  EXPECT_EQ(map.loadAndMerge(path.c_str(), 1.0f), 0);
  EXPECT_EQ(levels(map), (std::vector<int>{0, 1, 10, 11, 12, 13, 14}));
  // Index 2 is the first sample from the file, behind the map's own two. The second argument is
  // added to its stamp: 0.5 + 1.0.
  EXPECT_EQ(storedSamples(map)[2]->stamp, 1.5f);  // the fixture's stamp, shifted
  EXPECT_EQ(map.getFileParameters()->sizeSamples, 15);
  EXPECT_EQ(map.getParameters()->sizeSamples, 15);

  Bytes unknown;
  unknown.u32(0x30001).u32(0);
  const std::string bad = tempPath("merge_unknown.klmap");
  writeFile(bad, unknown.data);
  Bytes cut;
  // This file's first word differs from the one that answers -3, and its contents end after 68
  // bytes; that answers -4.
  cut.u32(0x10000).u32(2).fill(60, 0);
  const std::string shortFile = tempPath("merge_cut.klmap");
  writeFile(shortFile, cut.data);
  // Each kind of failure has its own answer: a missing file -2, a null path -1, and the two files
  // written above -3 and -4.
  EXPECT_EQ(map.loadAndMerge(tempPath("merge_missing.klmap").c_str(), 0.0f), -2);
  EXPECT_EQ(map.loadAndMerge(bad.c_str(), 0.0f), -3);
  EXPECT_EQ(map.loadAndMerge(shortFile.c_str(), 0.0f), -4);
  EXPECT_EQ(map.loadAndMerge(nullptr, 0.0f), -1);
  // Still the 2 samples added directly and the 5 from the good file: none of the failed loads left
  // anything behind.
  EXPECT_EQ(map.sampleCount(), 7);
}

std::vector<unsigned char> recordBytes(const std::vector<IrradianceSample>& samples) {
  // A record is the first 84 bytes of the sample as it lies in memory, the same unit both streams
  // work in.
  std::vector<unsigned char> bytes(samples.size() * 84);
  for (size_t i = 0; i < samples.size(); i++) std::memcpy(&bytes[i * 84], &samples[i], 84);
  return bytes;
}

TEST(SampleStreams, ReadStreamYieldsTheRecordsBackToBack) {
  DefaultIrradianceMap map;
  const std::vector<IrradianceSample> samples = numbered(2);
  addAll(map, samples);
  Stream* stream = map.newSampleReadStream();
  char buffer[50];
  int done = -1;
  EXPECT_EQ(stream->read(buffer, 50, &done), -1);  // not open
  ASSERT_EQ(stream->open(), 0);
  EXPECT_EQ(stream->getSize(), 168);
  std::vector<unsigned char> got;
  std::vector<int> chunks;
  // Two records make 168 bytes, read as 50 + 50 + 50 + 18. The second chunk runs over the border
  // between the records at byte 84. Reading at the end succeeds with 0 bytes, so a reader has to
  // look at done and not wait for an error.
  for (int i = 0; i < 5; i++) {
    ASSERT_EQ(stream->read(buffer, 50, &done), 0);
    chunks.push_back(done);
    got.insert(got.end(), buffer, buffer + done);
  }
  EXPECT_EQ(chunks, (std::vector<int>{50, 50, 50, 18, 0}));
  EXPECT_EQ(stream->tell(), 168);
  EXPECT_EQ(stream->isEnd(), 1);
  EXPECT_EQ(got, recordBytes(samples));

  // The calls run while this table is being filled, on a stream that is open and at its end. With
  // seeking refused, closing and opening again is the way back to the start, as shown below.
  const struct {
    const char* name;
    int answer;
  } unsupported[] = {
      {"write", stream->write(buffer, 1, &done)},  {"writeString", stream->writeString("x")},
      {"seek", stream->seek(0)},                   {"seekRelative", stream->seekRelative(1)},
      {"seekEnd", stream->seekEnd(0)},             {"truncate", stream->truncate()},
  };
  for (const auto& u : unsupported) EXPECT_EQ(u.answer, -1) << u.name;
  EXPECT_EQ(stream->flush(), 0);

  EXPECT_EQ(stream->close(), 0);
  // Closing is not repeatable: the second call finds the stream closed and answers -1.
  EXPECT_EQ(stream->close(), -1);
  ASSERT_EQ(stream->open(), 0);  // again from the first sample
  ASSERT_EQ(stream->read(buffer, 10, &done), 0);
  EXPECT_EQ(std::memcmp(buffer, &samples[0], 10), 0);
  map.releaseSampleReadStream(stream);

  DefaultIrradianceMap empty;
  Stream* nothing = empty.newSampleReadStream();
  // An empty map's stream opens normally but is at its end at once, and reading it is a success
  // with 0 bytes.
  ASSERT_EQ(nothing->open(), 0);
  EXPECT_EQ(nothing->isEnd(), 1);
  ASSERT_EQ(nothing->read(buffer, 50, &done), 0);
  EXPECT_EQ(done, 0);
  empty.releaseSampleReadStream(nothing);
}

// Bytes written in pieces; what the map holds after close.
TEST(SampleStreams, WriteStreamTurnsEvery84BytesIntoASample) {
  const std::vector<IrradianceSample> samples = numbered(3, 50);
  const std::vector<unsigned char> bytes = recordBytes(samples);
  // Each case writes a leading part of the same 252 bytes. In the case of 100 bytes, 84 make a
  // sample and the other 16 are lost at close. A flush in mid-record must keep the partial record:
  // 50 bytes, a flush and 34 more still make one sample.
  const struct {
    const char* name;
    std::vector<int> pieces;  // -1 flushes
    int samplesAfter;
  } cases[] = {
      {"two records at once", {168}, 2},
      {"a partial record dropped", {100}, 1},
      {"flush between records", {84, -1, 84}, 2},
      {"flush mid-record", {50, -1, 34}, 1},
      {"byte by byte", std::vector<int>(252, 1), 3},
      {"nothing", {}, 0},
  };
  for (const auto& c : cases) {
    DefaultIrradianceMap map;
    addAll(map, numbered(4));  // emptied by open
    Stream* stream = map.newSampleWriteStream();
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->open(), 0) << c.name;
    EXPECT_EQ(map.sampleCount(), 0) << c.name;
    int at = 0;
    for (int piece : c.pieces) {
      if (piece < 0) {
        EXPECT_EQ(stream->flush(), 0) << c.name;
        continue;
      }
      int done = -1;
      ASSERT_EQ(stream->write(&bytes[at], piece, &done), 0) << c.name;
      EXPECT_EQ(done, piece) << c.name;
      at += piece;
    }
    // Position and size count the bytes accepted, including those of a partial record: 100 in the
    // case that yields a single sample.
    EXPECT_EQ(stream->tell(), at) << c.name;
    EXPECT_EQ(stream->getSize(), at) << c.name;
    EXPECT_EQ(stream->close(), 0) << c.name;
    // Stops the test on a wrong count, because the loop below indexes the stored samples up to
    // that number.
    ASSERT_EQ(map.sampleCount(), c.samplesAfter) << c.name;
    for (int i = 0; i < c.samplesAfter; i++)
      EXPECT_EQ(std::memcmp(storedSamples(map)[i], &samples[i], 84), 0) << c.name << " " << i;
    map.releaseSampleWriteStream(stream);
  }
}

// Both streams add their detach right after the byte stream's own operations.
TEST(SampleStreams, DetachFollowsTheStreamOperations) {
  // Only the distance between the two slots is fixed. A virtual operation added to Stream ahead of
  // isOpen moves both and the test still holds; one added after isOpen pushes detach away and
  // fails it.
  EXPECT_EQ(slotOf(&SampleReadStream::detach), slotOf(&Stream::isOpen) + 1);
  EXPECT_EQ(slotOf(&SampleWriteStream::detach), slotOf(&Stream::isOpen) + 1);
}

TEST(SampleStreams, OneWriteStreamAtATime) {
  DefaultIrradianceMap map;
  Stream* first = map.newSampleWriteStream();
  ASSERT_NE(first, nullptr);
  // The place is taken from the moment a write stream is created, even though the first was never
  // opened. Releasing it is what allows the second one below.
  EXPECT_EQ(map.newSampleWriteStream(), nullptr);
  char byte = 0;
  int done = 0;
  EXPECT_EQ(first->write(&byte, 1, &done), -1);  // not open
  EXPECT_EQ(first->flush(), -1);
  EXPECT_EQ(first->close(), -1);
  EXPECT_EQ(first->read(&byte, 1, &done), -1);
  EXPECT_EQ(first->writeString("x"), -1);
  EXPECT_EQ(first->isEnd(), 1);
  map.releaseSampleWriteStream(first);
  Stream* second = map.newSampleWriteStream();
  EXPECT_NE(second, nullptr);
  map.releaseSampleWriteStream(second);
}

// Several read streams at once, released in any order; a stream still open when its map goes
// answers -1 instead of touching it.
TEST(SampleStreams, StreamsOutlivingTheirMapAreDetached) {
  // Made on the heap because the test destroys the map halfway through, while streams still refer
  // to it.
  IrradianceMap* map = KUtils::newDefaultIrradianceMap();
  addAll(*map, numbered(3));
  std::vector<Stream*> readers;
  for (int i = 0; i < 150; i++) readers.push_back(map->newSampleReadStream());
  // Releases the even-numbered readers and leaves 75 odd ones, so the map has to manage gaps all
  // through its set of streams. The reader used below, number 1, is among those left.
  for (int i = 0; i < 150; i += 2) map->releaseSampleReadStream(readers[i]);
  Stream* reader = readers[1];
  Stream* writer = map->newSampleWriteStream();
  ASSERT_EQ(writer->open(), 0);
  ASSERT_EQ(map->iterateSamples(0, nullptr), 0);  // the write stream emptied it
  char buffer[85] = {};
  int done = 0;
  // One byte more than a record: the first 84 bytes become a sample at once, before any flush or
  // close, and the last byte is still pending when the map is deleted.
  ASSERT_EQ(writer->write(buffer, 85, &done), 0);
  ASSERT_EQ(map->iterateSamples(0, nullptr), 1);
  ASSERT_EQ(reader->open(), 0);
  ASSERT_EQ(reader->isEnd(), 0);

  // From here on both streams are open but have no map. Every operation answers -1 except getSize,
  // which answers 0.
  KUtils::deleteDefaultIrradianceMap(map);
  EXPECT_EQ(reader->read(buffer, 10, &done), -1);
  EXPECT_EQ(reader->getSize(), 0);
  EXPECT_EQ(reader->open(), -1);
  EXPECT_EQ(writer->write(buffer, 10, &done), -1);
  EXPECT_EQ(writer->flush(), -1);
  EXPECT_EQ(writer->close(), -1);
  EXPECT_EQ(writer->open(), -1);
  // The map that would have released these streams is gone, so the test deletes them itself. The
  // loop starts at 1 because the even-numbered ones were already released; it also covers reader.
  delete writer;
  for (int i = 1; i < 150; i += 2) delete readers[i];
}

}  // namespace
