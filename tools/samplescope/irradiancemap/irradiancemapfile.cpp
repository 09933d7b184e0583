/*
 * Translates between a map's samples and the bytes of a map file. Reading takes the version word
 * first, looks up that version's row in a table of layouts, and passes records in batches through
 * convert into the map's addSample. The differences between the float and packed versions lie in
 * the table's offsets, so one conversion path serves them all. Writing puts out one header and
 * then the store block by block, and relies on the sample count not changing meanwhile.
 */
#include "samplescope/irradiancemap/irradiancemapfile.h"

#include "foundation/packedcolor.h"
#include "foundation/stream.h"
#include "samplescope/irradiancemap/defaultirradiancemap.h"
#include "samplescope/irradiancemap/samplerecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using KUtils::IrradianceMap;
using KUtils::IrradianceSample;

// Where an earlier record keeps what the current one holds. Every record starts with position,
// normal and size as seven floats and has its colour at 28; -1 marks a field the version lacks.
struct RecordLayout {
  enum Form {
    floatColors,   // colours and the direction as three floats each, packed and coded on the way in
    packedColors,  // colours packed and the direction coded already
    earlierRecord, // the current layout with normalCode, group and stamp of no use
    currentRecord,
  };
  uint32_t version;
  int bytes;
  Form form;
  int color2;
  int direction;
  int extraColors[6];
  int level;
  int distance;
};

constexpr int none = -1;
// Offsets count bytes from the record's start, and gaps are bytes that nobody reads. In 0x50000
// the second colour is at 40, the direction at 52 to 63, the extra colours at 68, 80 and 92 and
// the level at 104, which leaves 64 to 67 and 108 to 111 unused. The last two rows have
// extraColors of 0 instead of none, but convert decodes their records through SampleRecord and
// does not look at these offsets.
constexpr RecordLayout layouts[] = {
    {0x10000, 56, RecordLayout::floatColors, none, 40, {none, none, none, none, none, none}, none, none},
    {0x20000, 92, RecordLayout::floatColors, none, 40, {56, 68, 80, none, none, none}, none, none},
    {0x30000, 96, RecordLayout::floatColors, none, 40, {56, 68, 80, none, none, none}, 92, none},
    {0x40000, 100, RecordLayout::floatColors, none, 40, {56, 68, 80, none, none, none}, 92, none},
    {0x50000, 112, RecordLayout::floatColors, 40, 52, {68, 80, 92, none, none, none}, 104, none},
    {0x60000, 148, RecordLayout::floatColors, 40, 52, {68, 80, 92, 104, 116, 128}, 140, 144},
    {0x70000, 148, RecordLayout::floatColors, 40, 52, {68, 80, 92, 104, 116, 128}, 140, 144},
    {0x80000, 76, RecordLayout::packedColors, 32, 36, {44, 48, 52, 56, 60, 64}, 68, 72},
    {0x90000, 80, RecordLayout::packedColors, 32, 36, {44, 48, 52, 56, 60, 64}, 68, 72},
    {0xA0000, 84, RecordLayout::earlierRecord, none, none, {}, none, none},
    {IrradianceMapFile::currentVersion, 84, RecordLayout::currentRecord, none, none, {}, none, none},
};

// Records read per pass: few reads for large maps, a small buffer for any count a file states.
constexpr uint32_t recordsPerRead = 1024;

const RecordLayout* layoutOf(uint32_t version) {
  for (const RecordLayout& layout : layouts)
    if (layout.version == version) return &layout;
  return nullptr;
}

KUtils::Vector getVector(const unsigned char* at) {
  return KUtils::Vector(SampleRecord::getFloat(at), SampleRecord::getFloat(at + 4), SampleRecord::getFloat(at + 8));
}

// A non-finite component has no packed form: it reads as 0.
float finiteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

uint32_t packedColor(const RecordLayout& layout, const unsigned char* at) {
  if (layout.form == RecordLayout::packedColors) return SampleRecord::getWord(at);
  const KUtils::Vector c = getVector(at);
  return packColor(KUtils::Color(finiteOrZero(c.x), finiteOrZero(c.y), finiteOrZero(c.z)));
}

IrradianceSample convert(const RecordLayout& layout, const unsigned char* record, float stampOffset) {
  if (layout.form == RecordLayout::currentRecord) {
    IrradianceSample s = SampleRecord::decode(record);
    s.stamp += stampOffset;
    return s;
  }
  // Fields that the version lacks keep the values of a default-constructed sample, except
  // distance, which is set to noDistance.
  IrradianceSample s;
  if (layout.form == RecordLayout::earlierRecord) {
    s = SampleRecord::decode(record);
  } else {
    s.position = getVector(record);
    s.normal = getVector(record + 12);
    s.size = SampleRecord::getFloat(record + 24);
    s.color = packedColor(layout, record + 28);
    if (layout.color2 != none) s.color2 = packedColor(layout, record + layout.color2);
    s.directionCode = layout.form == RecordLayout::packedColors
                          ? SampleRecord::getDirectionCode(record + layout.direction)
                          : KUtils::DirectionCode::encode(getVector(record + layout.direction));
    for (int i = 0; i < 6; i++)
      if (layout.extraColors[i] != none) s.extraColors[i] = packedColor(layout, record + layout.extraColors[i]);
    if (layout.level != none) s.level = static_cast<int32_t>(SampleRecord::getWord(record + layout.level));
    s.distance = layout.distance != none ? SampleRecord::getFloat(record + layout.distance) : IrradianceSample::noDistance;
  }
  // Done for every earlier version: an 0xA0000 record does carry these three fields, but what it
  // stores there is replaced. stampOffset is not applied to converted samples.
  s.normalCode = KUtils::DirectionCode::encode(s.normal);
  s.group = 0;
  s.stamp = 0.0f;
  return s;
}

bool readWord(Stream& in, uint32_t& word) {
  unsigned char bytes[4];
  int done = 0;
  if (in.read(bytes, 4, &done) != 0 || done != 4) return false;
  word = SampleRecord::getWord(bytes);
  return true;
}

// The words that the block holds whole and the stream gives; the others keep their values.
void readParameters(Stream& in, uint32_t blockBytes, KUtils::IrradianceMapParams& params) {
  unsigned char block[IrradianceMapFile::parameterBytes];
  int done = 0;
  // The cap keeps a longer block from overrunning the buffer and also bounds k below: 76 bytes are
  // 19 words, the length of storedWords.
  in.read(block, static_cast<int>(std::min(blockBytes, IrradianceMapFile::parameterBytes)), &done);
  uint32_t words[22];
  std::memcpy(words, &params, sizeof words);
  // Counts whole words only: with done at 10, words 0 and 1 are set and the last two bytes
  // dropped. File word 17 goes to parameter word 19, so words 17, 18 and 21 keep their defaults.
  for (int k = 0; 4 * (k + 1) <= done; k++) words[IrradianceMapFile::storedWords[k]] = SampleRecord::getWord(block + 4 * k);
  std::memcpy(&params, words, sizeof words);
}

int readRecords(Stream& in, const RecordLayout& layout, uint32_t count, DefaultIrradianceMap& map, float stampOffset) {
  std::vector<unsigned char> buffer;
  for (uint32_t left = count; left > 0;) {
    // A count of 2500 is read in passes of 1024, 1024 and 452 records; a count of 0 reads nothing
    // and succeeds.
    const uint32_t asked = std::min(left, recordsPerRead);
    buffer.resize(asked * static_cast<size_t>(layout.bytes));
    int done = 0;
    const int result = in.read(buffer.data(), static_cast<int>(buffer.size()), &done);
    // A negative done would turn into a huge unsigned count, hence the floor at 0. With 84-byte
    // records, 200 bytes give 2 whole records and the other 32 bytes are ignored.
    const uint32_t whole = static_cast<uint32_t>(std::max(done, 0)) / static_cast<uint32_t>(layout.bytes);
    for (uint32_t i = 0; i < whole && i < asked; i++) {
      const IrradianceSample s = convert(layout, buffer.data() + i * static_cast<size_t>(layout.bytes), stampOffset);
      map.addSample(&s);
    }
    // Tested after the whole records have been added, so that those before the break stay in the
    // map.
    if (result != 0 || whole < asked) return IrradianceMap::fileReadError;
    left -= asked;
  }
  return IrradianceMap::noError;
}

bool writeAll(Stream& out, const unsigned char* bytes, size_t length) {
  int done = 0;
  return out.write(bytes, static_cast<int>(length), &done) == 0 && done == static_cast<int>(length);
}

}  // namespace

int IrradianceMapFile::recordBytes(uint32_t version) {
  const RecordLayout* layout = layoutOf(version);
  return layout ? layout->bytes : 0;
}

int IrradianceMapFile::read(Stream& in, DefaultIrradianceMap& map, float stampOffset) {
  map.getFileParameters()->setDefaults();
  uint32_t version = 0;
  if (!readWord(in, version)) return IrradianceMap::fileReadError;
  const RecordLayout* layout = layoutOf(version);
  if (!layout) return IrradianceMap::fileFormatError;
  // Waits until the version is known, so that a foreign file leaves the samples alone. From here
  // on they are gone: a file that ends after its version word leaves an empty map.
  map.freeMem();
  uint32_t count = 0;
  if (!readWord(in, count)) return IrradianceMap::fileReadError;
  if (version == currentVersion) {
    uint32_t blockBytes = 0;
    if (!readWord(in, blockBytes)) return IrradianceMap::fileReadError;
    readParameters(in, blockBytes, *map.getFileParameters());
    // Counted from the stream's start, past three header words and the stated block, whatever part
    // of it was read. A block of 100 bytes has 76 of them read, and the records begin at 112. The
    // 64-bit sum cannot wrap for a large blockBytes.
    if (in.seek(12 + static_cast<int64_t>(blockBytes)) != 0) return IrradianceMap::fileReadError;
  }
  return readRecords(in, *layout, count, map, stampOffset);
}

int IrradianceMapFile::write(Stream& out, DefaultIrradianceMap& map) {
  // The header with the block's size in place: the same bytes as a placeholder patched later.
  unsigned char head[12 + parameterBytes];
  SampleRecord::putWord(head, currentVersion);
  SampleRecord::putWord(head + 4, static_cast<uint32_t>(map.sampleCount()));
  SampleRecord::putWord(head + 8, parameterBytes);
  uint32_t words[22];
  // These are the working values, so after setParameters the file holds the derived thresholds,
  // not the ones the caller gave.
  std::memcpy(words, map.getParameters(), sizeof words);
  int k = 0;
  // k is the place in the file and word the place in the parameters: parameter word 19 is file
  // word 17, at byte 80.
  for (int word : storedWords) SampleRecord::putWord(head + 12 + 4 * k++, words[word]);
  if (!writeAll(out, head, sizeof head)) return IrradianceMap::fileWriteError;

  std::vector<unsigned char> bytes;
  for (const _SequenceBlock<IrradianceSample>* block = map.firstSampleBlock(); block; block = block->next) {
    if (block->used == 0) continue;
    // Each block is encoded whole and written at once; 20000 samples make 1,680,000 bytes.
    bytes.resize(static_cast<size_t>(block->used) * SampleRecord::bytes);
    for (int i = 0; i < block->used; i++)
      SampleRecord::encode(block->elements[i], bytes.data() + static_cast<size_t>(i) * SampleRecord::bytes);
    if (!writeAll(out, bytes.data(), bytes.size())) return IrradianceMap::fileWriteError;
  }
  return IrradianceMap::noError;
}
