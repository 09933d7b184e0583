// The G-buffer layers of an image while it renders: for every pixel a list of records, each a
// pointer to the pixel's next record and the payload of the requested host G-buffer channels for
// one fragment, written into the host G-buffer when the image ends. Records come from blocks of
// 2 MiB on huge pages, kept from image to image until the render ends; a region's records travel
// between render hosts as a layer block:
//   x0, y0, x1, y1 (x1 and y1 exclusive), payload size: five little-endian int32s, then for each
//   row y0 .. y1 - 1 and column x0 .. x1 - 1 a uint32 record count and that many payloads in list
//   order.
#pragma once

#include "foundation/hugepagearray.h"
#include "foundation/sequence.h"
#include "foundation/threadslot.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

class GBuffer;
namespace KUtils {
class ShadeFragment;
class ThreadManager;
}  // namespace KUtils

// The positions of the frame-buffer channels that a payload reads, in the fragment's layout;
// -1 where the frame has none.
struct LayerChannels {
  int nodeId = -1, materialId = -1, materialColor = -1, materialTransparency = -1;
  int unclampedColor = -1, velocity = -1, subPixelWeight = -1, uvCoords = -1;
};

class GBufferLayerStore {
public:
  static constexpr int blockCapacity = 1 << 21;
  static constexpr size_t blockHeaderSize = 20;

  GBufferLayerStore() = default;
  GBufferLayerStore(const GBufferLayerStore&) = delete;
  GBufferLayerStore& operator=(const GBufferLayerStore&) = delete;

  // The bytes that the channels of a host G-buffer mask take in a payload.
  static int payloadSizeOf(ULONG channelMask);

  // Ready for an image of width x height pixels with the channels of channelMask, to be written
  // into gbuffer (may be null) at the end; the previous records are dropped. The pixels' lists are
  // emptied in row ranges on threads' workers when threads is given.
  void prepare(GBuffer* gbuffer, ULONG channelMask, int width, int height,
               KUtils::ThreadManager* threads = nullptr);
  // Drops every record and forgets the G-buffer. The memory of the records and of the pixels'
  // lists stays for the next image: memory written for the first time costs more than the
  // records written into it.
  void clear();
  // Clears and frees that memory, at the end of a render.
  void release();
  GBuffer* getGBuffer() const { return gbuffer; }
  int getPayloadSize() const { return payloadSize; }

  // A thread's run of records, so that adding a pixel takes no lock; a run taken before the last
  // prepare or clear is dropped. Runs are claimed by an atomic step in the current record block,
  // the lock held only to move on to the next block: threads that start an image together claim
  // together, and a lock would put all but one of them to sleep each time. Each run of an image
  // is twice as long as the one before, from 4 to 64 KiB: small images leave little unused, large
  // images claim seldom.
  struct RecordRun {
    unsigned char* next = nullptr;
    int left = 0;
    int length = 0;  // the records of the last run taken
    unsigned generation = 0;
  };

  // Pushes a record of the fragment at the front of pixel (x, y)'s list, taken from run (null:
  // one record under the lock). Nothing outside the store, before prepare or for a weight below
  // 1e-12. Pixels of different threads may be added concurrently, each thread with its own run;
  // one pixel is added by one thread.
  void addFragment(int x, int y, const KUtils::ShadeFragment& fragment, const LayerChannels& channels,
                   RecordRun* run = nullptr);
  // The records of pixel (x, y), nearest to the list head first.
  int countRecords(int x, int y) const;
  // The payload of record index of pixel (x, y); null when there is none.
  const unsigned char* getPayload(int x, int y, int index) const;

  // Writes every pixel's records as layers into the G-buffer (fieldMask 1 or 2 writes the store's
  // rows to every second G-buffer row, from row 0 or 1), then drops the records. Without a
  // G-buffer or payload nothing is written.
  void writeLayers(int fieldMask);

  // The bytes of the layer block of a rectangle (pixels outside the store have no records).
  size_t blockSize(int x0, int y0, int x1, int y1) const;
  // Writes the block into out, which has room for blockSize bytes.
  void saveBlock(int x0, int y0, int x1, int y1, unsigned char* out) const;
  // Appends the records of a layer block to the pixels whose lists are empty; the bytes read, or
  // 0 for a block that is malformed (short, a rectangle or a count that does not fit the bytes,
  // another payload size), which leaves the store as it is.
  size_t loadBlock(const unsigned char* block, size_t size);

private:
  // Record blocks on huge pages: a block written for the first time faults once, not 512 times.
  struct HugePageBlocks {
    static void* allocate(size_t bytes);
    static void release(void* block);
  };

  // A record from run (null: one record under the lock); a new run holds at most needed records.
  unsigned char* newRecord(RecordRun* run, size_t needed = SIZE_MAX);
  // count records claimed as a run; every claim of the store is one of these. Not inlined, so
  // that the claim's registers are not saved for every record that a run hands out.
  [[gnu::noinline]] unsigned char* newRecords(int count);
  // Whether loadBlock takes records for the pixel: one inside the store whose list is empty.
  bool takesLoaded(int x, int y) const;
  void pushFront(int x, int y, unsigned char* record);
  bool prepared() const { return headCount > 0; }
  unsigned char*& head(int x, int y) { return heads[static_cast<size_t>(y) * width + x]; }
  unsigned char* head(int x, int y) const { return heads[static_cast<size_t>(y) * width + x]; }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }

  GBuffer* gbuffer = nullptr;
  ULONG channelMask = 0;
  int payloadSize = 0;
  size_t recordSize = 0;  // the next-record pointer and the payload
  int width = 0, height = 0;
  // Each pixel's list head, on 2 MiB pages; left unset when allocated, so that the threads that
  // empty the lists fault their pages in. Kept over images of no more pixels.
  HugePageArray<unsigned char*> heads;
  size_t headCount = 0;
  unsigned generation = 1;  // advanced by every clear, so that older runs are dropped
  // On cache lines of its own: taking a run writes them, the fields above are read for every
  // pixel.
  alignas(cacheLineSize) Sequence<unsigned char, HugePageBlocks> records{blockCapacity};
};
