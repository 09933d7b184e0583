/*
 * Keeps, for each pixel, a linked list of packed fragment records until they are written to the
 * host's G-buffer as layers. prepare() fixes the channel mask and with it the record size,
 * addFragment() pushes records to the front of a pixel's list, and writeLayers() hands them to the
 * host and empties the store. saveBlock() and loadBlock() carry a rectangle of lists as bytes from
 * one store to another with the same payload size. Threads may take records from runs of their
 * own, and a generation number makes runs from before a clear() invalid. Adding to a list is not
 * locked, so one pixel must not be filled by two threads at once.
 */
#include "renderer/gbufferlayerstore.h"

#include "foundation/hugepagearray.h"
#include "foundation/parallelranges.h"
#include "host/gbuffer.h"
#include "sobrane/color.h"
#include "sobrane/shadefragment.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// The channels of a payload in payload order, with their bytes.
struct PayloadChannel {
  ULONG bit;
  int width;
};

constexpr PayloadChannel payloadOrder[] = {
    {BMM_CHAN_Z, 4},        {BMM_CHAN_NODE_ID, 2},         {BMM_CHAN_MTL_ID, 1},
    {BMM_CHAN_COLOR, 3},    {BMM_CHAN_TRANSP, 3},          {BMM_CHAN_REALPIX, 4},
    {BMM_CHAN_VELOC, 8},    {BMM_CHAN_NODE_RENDER_ID, 2},  {BMM_CHAN_COVERAGE, 1},
    {BMM_CHAN_WEIGHT, 3},   {BMM_CHAN_NORMAL, 4},          {BMM_CHAN_UV, 8},
};

static_assert(std::size(payloadOrder) == 12, "the payload loops below unroll every channel");

constexpr float minimumWeight = 1e-12f;

// Rows of list heads that one thread empties at least: about 1 MB of heads at 1280 pixels a row.
constexpr int minimumRowsPerChunk = 96;

// The bytes of a thread's first and longest runs of records in an image.
constexpr int firstRunBytes = 4096, longestRunBytes = 65536;

BYTE colorByte(float c) {
  // Written as a negated test so that NaN gives 0 as well, as negative values do.
  if (!(c > 0.0f)) return 0;
  // Scaling by 256 gives each byte value an equal share of the range: 0.5 becomes 128, and 1.0 or
  // more is held at 255, since 256 would not fit a byte.
  return c * 256.0f >= 256.0f ? 255 : static_cast<BYTE>(c * 256.0f);
}

Color24 colorBytes(const KUtils::Color& c) { return {colorByte(c.r), colorByte(c.g), colorByte(c.b)}; }

template <class T>
T channelValue(const KUtils::ShadeFragment& fragment, int index) {
  T value{};
  fragment.getChannelValue(index, &value);
  return value;
}

// The field of a G-buffer record that a payload channel holds; its size is the channel's width.
void* fieldOf(GBufData& data, ULONG bit) {
  switch (bit) {
    case BMM_CHAN_Z: return &data.z;
    case BMM_CHAN_NODE_ID: return &data.node_id;
    case BMM_CHAN_MTL_ID: return &data.mtl_id;
    case BMM_CHAN_COLOR: return &data.color;
    case BMM_CHAN_TRANSP: return &data.transp;
    case BMM_CHAN_REALPIX: return &data.realpix;
    case BMM_CHAN_VELOC: return &data.vel;
    case BMM_CHAN_NODE_RENDER_ID: return &data.rend_id;
    case BMM_CHAN_COVERAGE: return &data.coverage;
    case BMM_CHAN_WEIGHT: return &data.weight;
    case BMM_CHAN_NORMAL: return &data.normal;
    default: return &data.uv;
  }
}

// A record with the defaults of the empty pixel replaced by zeros, as payloads start.
GBufData zeroedRecord() {
  GBufData data;
  data.z = 0.0f;
  data.node_id = 0;
  data.rend_id = 0;
  return data;
}

// The two floats of a channel value over the weight.
Point2 perWeight(const KUtils::ShadeFragment& fragment, int index, float weight) {
  Point2 value;
  fragment.getChannelValue(index, &value);
  return Point2(value.x / weight, value.y / weight);
}

// Sets the field of channel bit from a fragment of at least the minimum weight; only the requested
// channels are worked out.
void setField(GBufData& value, ULONG bit, const KUtils::ShadeFragment& fragment,
              const LayerChannels& channels) {
  const float weight = fragment.weight;
  switch (bit) {
    // Depth is a weighted sum, so 50 at weight 0.5 means depth 100. A negative render id takes the
    // far value -1e30 instead.
    case BMM_CHAN_Z: value.z = fragment.renderId < 0 ? -1e30f : fragment.depth / weight; break;
    case BMM_CHAN_NODE_ID:
      // An id is one sample's value and not a sum, so it is not divided by the weight. The cast
      // keeps the low 16 bits: -1 becomes 65535.
      value.node_id = static_cast<WORD>(channelValue<int>(fragment, channels.nodeId));
      break;
    case BMM_CHAN_MTL_ID:
      value.mtl_id = static_cast<BYTE>(channelValue<int>(fragment, channels.materialId));
      break;
    case BMM_CHAN_COLOR:
      value.color =
          colorBytes(channelValue<KUtils::Color>(fragment, channels.materialColor) / weight);
      break;
    case BMM_CHAN_TRANSP:
      value.transp =
          colorBytes(channelValue<KUtils::Color>(fragment, channels.materialTransparency) / weight);
      break;
    case BMM_CHAN_REALPIX: {
      const KUtils::Color real =
          channelValue<KUtils::Color>(fragment, channels.unclampedColor) / weight;
      value.realpix = MakeRealPixel(real.r, real.g, real.b);
      break;
    }
    case BMM_CHAN_VELOC: value.vel = perWeight(fragment, channels.velocity, weight); break;
    case BMM_CHAN_NODE_RENDER_ID: value.rend_id = static_cast<WORD>(fragment.renderId); break;
    case BMM_CHAN_COVERAGE:
      // The fragment's weight serves as its coverage: 0.5 gives 128, and a full weight of 1 gives
      // 256, which the clamp brings to 255.
      value.coverage = static_cast<BYTE>(std::clamp(static_cast<int>(weight * 256.0f), 0, 255));
      break;
    case BMM_CHAN_WEIGHT:
      // Not divided by the fragment's weight, unlike the other colours: here the accumulated
      // weight itself is the value.
      value.weight = colorBytes(channelValue<KUtils::Color>(fragment, channels.subPixelWeight));
      break;
    case BMM_CHAN_NORMAL: {
      const KUtils::Vector n = fragment.normal / weight;
      value.normal = CompressNormal(Point3(n.x, n.y, n.z));
      break;
    }
    default: value.uv = perWeight(fragment, channels.uvCoords, weight);
  }
}

int32_t readInt(const unsigned char* at) {
  // Lowest byte first, whatever the machine's own byte order. The top byte is widened to unsigned
  // before the shift, so it does not run into the sign bit of an int.
  uint32_t v = at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
  return static_cast<int32_t>(v);
}

void writeInt(unsigned char*& at, uint32_t v) {
  // Advances the caller's pointer by four bytes; 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; i++) *at++ = static_cast<unsigned char>(v >> (8 * i));
}

unsigned char* nextOf(const unsigned char* record) {
  unsigned char* next;
  // Records lie packed without padding, so the link at a record's start may be unaligned and has
  // to be copied bytewise.
  std::memcpy(&next, record, sizeof next);
  return next;
}

void setNext(unsigned char* record, unsigned char* next) { std::memcpy(record, &next, sizeof next); }

}  // namespace

static_assert(sizeof(Color24) == 3 && sizeof(RealPixel) == 4 && sizeof(Point2) == 8,
              "payload widths are the record fields' sizes");

// Adds up the widths of the requested channels; bits outside the table add nothing. Z, node id and
// coverage give 4 + 2 + 1 = 7 bytes.
int GBufferLayerStore::payloadSizeOf(ULONG channelMask) {
  int size = 0;
  for (const PayloadChannel& channel : payloadOrder)
    if (channelMask & channel.bit) size += channel.width;
  return size;
}

void GBufferLayerStore::prepare(GBuffer* target, ULONG mask, int newWidth, int newHeight,
                                KUtils::ThreadManager* threads) {
  // Drops the old records first and moves to a new generation, so no thread's run from the last
  // frame is used with the new record size.
  clear();
  gbuffer = target;
  channelMask = mask;
  width = std::max(newWidth, 0);
  height = std::max(newHeight, 0);
  payloadSize = payloadSizeOf(mask);
  recordSize = sizeof(unsigned char*) + static_cast<size_t>(payloadSize);
  const size_t pixels = static_cast<size_t>(width) * height;
  heads.resize(pixels);
  auto emptyRows = [this](int y0, int y1) {
    // The heads lie row by row: at width 1280, rows 96 up to 192 are the heads from 122880 up to,
    // but not including, 245760.
    std::fill(heads.data() + static_cast<size_t>(y0) * width, heads.data() + static_cast<size_t>(y1) * width, nullptr);
  };
  runChunks(threads, height, threads ? chunkCount(height, minimumRowsPerChunk) : 1, emptyRows);
  headCount = pixels;
}

void GBufferLayerStore::clear() {
  gbuffer = nullptr;
  // heads keeps its storage and its old pointers, which now lead to dropped records; prepare()
  // nulls them before they are used again.
  headCount = 0;
  records.clear();
  channelMask = 0;
  payloadSize = 0;
  recordSize = 0;
  width = height = 0;
  // Threads hold their runs outside the store, so they cannot be reset here; newRecord() compares
  // this number instead.
  generation++;
}

void GBufferLayerStore::release() {
  clear();
  heads = {};
  records.freeMem();
}

void* GBufferLayerStore::HugePageBlocks::allocate(size_t bytes) {
  size_t capacity = 0;
  try {
    return allocateHugePageStorage(bytes, alignof(std::max_align_t), capacity);
  } catch (const std::bad_alloc&) {
    // Running out of memory is reported to the caller as null and not as an exception.
    return nullptr;
  }
}

void GBufferLayerStore::HugePageBlocks::release(void* block) { freeHugePageStorage(block); }

unsigned char* GBufferLayerStore::newRecords(int count) {
  return records.newRunShared(count * static_cast<int>(recordSize));
}

unsigned char* GBufferLayerStore::newRecord(RecordRun* run, size_t needed) {
  // Without a run every record is taken singly under the lock.
  if (!run) {
    CriticalSectionLock guard(records.lock);
    return newRecords(1);
  }
  // A run of an older generation is dropped even when it has records left, because their memory no
  // longer belongs to it.
  if (run->left == 0 || run->generation != generation) {
    const int size = static_cast<int>(recordSize);
    // Runs start small and double, so a thread with few fragments wastes little. With 16-byte
    // records they hold 256, 512, 1024, 2048 and then 4096 records, unless needed is smaller.
    const int length = run->generation != generation
                           ? std::max(firstRunBytes / size, 1)
                           : std::min(2 * run->length, std::max(longestRunBytes / size, 1));
    run->length =
        static_cast<int>(std::min(static_cast<size_t>(length), std::max<size_t>(needed, 1)));
    run->next = newRecords(run->length);
    run->left = run->length;
    run->generation = generation;
  }
  unsigned char* record = run->next;
  run->next += recordSize;
  run->left--;
  return record;
}

void GBufferLayerStore::pushFront(int x, int y, unsigned char* record) {
  // The link must be set before the head changes, or the rest of the list would be lost. The
  // newest record thus comes first.
  setNext(record, head(x, y));
  head(x, y) = record;
}

void GBufferLayerStore::addFragment(int x, int y, const KUtils::ShadeFragment& fragment,
                                    const LayerChannels& channels, RecordRun* run) {
  // The negated comparison also turns away a NaN weight. The minimum keeps the divisions by weight
  // in setField() away from zero.
  if (!prepared() || !inside(x, y) || !(fragment.weight >= minimumWeight)) return;
  GBufData value;
  unsigned char* record = newRecord(run);
  unsigned char* at = record + sizeof(unsigned char*);
  // Unrolled, so that each channel's field and width are constants: its copy is a plain store,
  // not a call.
#pragma GCC unroll 12
  for (const PayloadChannel& channel : payloadOrder) {
    // A channel that is not requested takes no room, so the position moves only for requested
    // ones; writeLayers() must skip in the same way.
    if (!(channelMask & channel.bit)) continue;
    setField(value, channel.bit, fragment, channels);
    std::memcpy(at, fieldOf(value, channel.bit), static_cast<size_t>(channel.width));
    at += channel.width;
  }
  pushFront(x, y, record);
}

int GBufferLayerStore::countRecords(int x, int y) const {
  if (!prepared() || !inside(x, y)) return 0;
  int count = 0;
  for (const unsigned char* record = head(x, y); record; record = nextOf(record)) count++;
  return count;
}

const unsigned char* GBufferLayerStore::getPayload(int x, int y, int index) const {
  if (!prepared() || !inside(x, y) || index < 0) return nullptr;
  const unsigned char* record = head(x, y);
  // Index 0 is the front of the list. Going past the end gives null, which saveBlock() uses to end
  // its loop.
  for (int i = 0; record && i < index; i++) record = nextOf(record);
  return record ? record + sizeof(unsigned char*) : nullptr;
}

void GBufferLayerStore::writeLayers(int fieldMask) {
  if (gbuffer && payloadSize > 0 && prepared()) {
    if (GBufWriter* writer = gbuffer->CreateWriter()) {
      const int rows = fieldMask == 3 ? height : height / 2;
      for (int row = 0; row < rows; row++) {
        writer->StartLine(fieldMask == 3 ? row : fieldMask == 1 ? 2 * row : 2 * row + 1);
        for (int x = 0; x < width; x++) {
          writer->StartPixel(x);
          for (const unsigned char* record = head(x, row); record; record = nextOf(record)) {
            writer->StartNextLayer();
            GBufData data = zeroedRecord();
            const unsigned char* at = record + sizeof(unsigned char*);
            // Unrolled as in addFragment.
#pragma GCC unroll 12
            for (const PayloadChannel& channel : payloadOrder) {
              if (!(channelMask & channel.bit)) continue;
              std::memcpy(fieldOf(data, channel.bit), at, static_cast<size_t>(channel.width));
              at += channel.width;
            }
            writer->WriteAllData(data);
          }
        }
        writer->EndLine();
      }
      gbuffer->DestroyWriter(writer);
    }
  }
  // Done even when no layer was written, as long as there is a G-buffer.
  if (gbuffer) gbuffer->UpdateChannelMask();
  // The store is empty and detached afterwards; another frame needs prepare() first.
  clear();
}

size_t GBufferLayerStore::blockSize(int x0, int y0, int x1, int y1) const {
  size_t size = blockHeaderSize;
  // Must count exactly what saveBlock() writes: two pixels with one and no record of 7 bytes take
  // the header plus 4 + 7 + 4 = 15 bytes.
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++)
      size += 4 + static_cast<size_t>(countRecords(x, y)) * static_cast<size_t>(payloadSize);
  return size;
}

// out needs room for blockSize() bytes of the same rectangle, and the lists must not change
// between the two calls. x1 and y1 are exclusive. Only payloads are written, since links mean
// nothing in another store.
void GBufferLayerStore::saveBlock(int x0, int y0, int x1, int y1, unsigned char* out) const {
  for (int v : {x0, y0, x1, y1, payloadSize}) writeInt(out, static_cast<uint32_t>(v));
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) {
      writeInt(out, static_cast<uint32_t>(countRecords(x, y)));
      for (int i = 0; const unsigned char* payload = getPayload(x, y, i); i++) {
        std::memcpy(out, payload, static_cast<size_t>(payloadSize));
        out += payloadSize;
      }
    }
}

bool GBufferLayerStore::takesLoaded(int x, int y) const {
  // Records without a payload carry nothing to write.
  return payloadSize > 0 && prepared() && inside(x, y) && !head(x, y);
}

// Works in two passes: the first checks the whole block and counts the records to take, the second
// builds the lists. A malformed block therefore returns 0 with the store unchanged; otherwise the
// result is the number of bytes used.
size_t GBufferLayerStore::loadBlock(const unsigned char* block, size_t size) {
  if (!block || size < blockHeaderSize) return 0;
  const int x0 = readInt(block), y0 = readInt(block + 4), x1 = readInt(block + 8),
            y1 = readInt(block + 12), blockPayload = readInt(block + 16);
  // With another payload size the records could not be told apart in the bytes.
  if (blockPayload != payloadSize || x1 < x0 || y1 < y0) return 0;
  // The rectangle and every count are checked against the bytes before a record is taken.
  const long long columns = static_cast<long long>(x1) - x0, rows = static_cast<long long>(y1) - y0;
  const size_t available = size - blockHeaderSize;
  // Every pixel needs at least its 4-byte count. Dividing avoids an overflowing product: 400 bytes
  // hold 100 counts, so 10 columns allow at most 10 rows.
  if (columns > 0 && rows > static_cast<long long>(available / 4) / columns) return 0;
  size_t at = blockHeaderSize;
  // The records taken, so that the runs taken for them hold no more.
  size_t wanted = 0;
  for (long long p = 0; p < columns * rows; p++) {
    if (size - at < 4) return 0;
    // Read as unsigned, so a negative count becomes a huge one and fails the size check.
    const uint32_t count = static_cast<uint32_t>(readInt(block + at));
    at += 4;
    // A record counts for at least one byte whatever the payload, so no count outruns the block.
    if (count > (size - at) / std::max<size_t>(static_cast<size_t>(payloadSize), 1)) return 0;
    at += static_cast<size_t>(count) * static_cast<size_t>(payloadSize);
    // p runs row by row: with 4 columns, p = 6 is column 2 of row 1. Zero columns never get here,
    // so the division is defined.
    if (takesLoaded(static_cast<int>(x0 + p % columns), static_cast<int>(y0 + p / columns)))
      wanted += count;
  }
  const size_t end = at;
  RecordRun run;
  // The second pass starts over without bounds checks, as the first has shown that every read
  // stays inside the block.
  at = blockHeaderSize;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) {
      const uint32_t count = static_cast<uint32_t>(readInt(block + at));
      at += 4;
      // Asked before this pixel's head changes, so the answer matches the first pass. A pixel that
      // already has records keeps them, and the block's are stepped over.
      if (!takesLoaded(x, y)) {
        at += static_cast<size_t>(count) * static_cast<size_t>(payloadSize);
        continue;
      }
      unsigned char* tail = nullptr;
      for (uint32_t i = 0; i < count; i++, at += static_cast<size_t>(payloadSize)) {
        // wanted still includes this record when it is passed, so a new run is never longer than
        // what remains to be loaded.
        unsigned char* record = newRecord(&run, wanted--);
        setNext(record, nullptr);
        std::memcpy(record + sizeof(unsigned char*), block + at, static_cast<size_t>(payloadSize));
        if (tail)
          setNext(tail, record);
        else
          head(x, y) = record;
        // Appending at the tail keeps the order of the block; pushFront() would reverse the
        // layers.
        tail = record;
      }
    }
  return end;
}
