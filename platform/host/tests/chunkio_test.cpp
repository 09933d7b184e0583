// Chunked scene-file I/O: nested chunks as the host lays them out, bounded reads, failed writes,
// post-load callbacks, and the remap directory of clones.
#include "host/iload.h"
#include "host/isave.h"
#include "host/reference.h"
#include "host/remapdir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives 24 bytes whose layout the tests below rely on: a header takes 6 bytes, so 0x100 with its 4
// bytes ends at 10 and 0x200 fills the other 14. The expected bytes, the skipped cut and the
// patched length byte must change with it.
std::vector<uint8_t> nested() {
  ISave isave;
  isave.BeginChunk(0x100);
  writeU32(&isave, 0x11223344);
  isave.EndChunk();
  isave.BeginChunk(0x200);
  isave.BeginChunk(0x201);
  writeU16(&isave, 7);
  isave.EndChunk();
  isave.EndChunk();
  return isave.bytes();
}

TEST(ChunkIO, WritesIdsAndLengthsLittleEndian) {
  const std::vector<uint8_t> want = {0x00, 0x01, 4, 0, 0, 0, 0x44, 0x33, 0x22, 0x11,  // 0x100: 4 bytes
                                     0x00, 0x02, 8, 0, 0, 0,                          // 0x200: one chunk
                                     0x01, 0x02, 2, 0, 0, 0, 7, 0};                   // 0x201: 2 bytes
  EXPECT_EQ(nested(), want);
}

TEST(ChunkIO, ReadsNestedChunksAndStopsAtTheirEnds) {
  const std::vector<uint8_t> bytes = nested();
  ILoad iload(bytes.data(), bytes.size());
  EXPECT_EQ(iload.PeekNextChunkID(), 0x100);
  ASSERT_EQ(iload.OpenChunk(), IO_OK);
  EXPECT_EQ(iload.CurChunkID(), 0x100);
  EXPECT_EQ(iload.CurChunkLength(), 4u);
  uint8_t buffer[8];
  // Starts at a value no read here could give, so the 4 below must have been stored by Read: asked
  // for 8 bytes in a chunk of 4, it hands over what there is and still reports an error.
  ULONG read = 99;
  EXPECT_EQ(iload.Read(buffer, 8, &read), IO_ERROR);
  EXPECT_EQ(read, 4u);
  // The chunk is used up, so this gives IO_END although 0x200 follows in the data; a sibling opens
  // only after the close.
  EXPECT_EQ(iload.OpenChunk(), IO_END);
  EXPECT_EQ(iload.CloseChunk(), IO_OK);

  ASSERT_EQ(iload.OpenChunk(), IO_OK);
  EXPECT_EQ(iload.CurChunkID(), 0x200);
  ASSERT_EQ(iload.OpenChunk(), IO_OK);
  uint16_t value = 0;
  EXPECT_EQ(readU16(&iload, value), IO_OK);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(readU16(&iload, value), IO_ERROR);
  EXPECT_EQ(value, 7);
  iload.CloseChunk();
  iload.CloseChunk();
  EXPECT_EQ(iload.PeekNextChunkID(), 0);
  EXPECT_EQ(iload.OpenChunk(), IO_END);
  EXPECT_EQ(iload.CloseChunk(), IO_ERROR);
}

TEST(ChunkIO, RefusesHeadersAndLengthsPastTheEnclosingChunk) {
  const std::vector<uint8_t> bytes = nested();
  for (size_t size = 1; size < bytes.size(); ++size) {
    // A cut right after the first chunk leaves whole chunks: the scene file's checksum finds it.
    if (size == 10)
      continue;
    ILoad iload(bytes.data(), size);
    IOResult result = IO_OK;
    // Walk everything that opens; somewhere the cut must show as an error, never as a read past
    // the end.
    bool failed = false;
    while ((result = iload.OpenChunk()) != IO_END) {
      // A refused chunk stays unread, as the peek at the end of this test shows, so going on would
      // meet the same header for ever.
      if (result == IO_ERROR) {
        failed = true;
        break;
      }
      if (iload.CurChunkID() == 0x200) {
        if (iload.OpenChunk() == IO_ERROR)
          failed = true;
        else
          iload.CloseChunk();
      }
      iload.CloseChunk();
    }
    EXPECT_TRUE(failed) << size;
  }
  // A length beyond the data, and a header cut inside a chunk.
  std::vector<uint8_t> longer = bytes;
  // Byte 2 is the low byte of the first length: 4 becomes 200, while only 18 bytes follow the
  // header.
  longer[2] = 200;
  ILoad tooLong(longer.data(), longer.size());
  EXPECT_EQ(tooLong.OpenChunk(), IO_ERROR);
  EXPECT_EQ(tooLong.PeekNextChunkID(), 0x100);
}

TEST(ChunkIO, AWriteBeyondTheMediumFailsTheSave) {
  // Room for 12 bytes: the header's 6 and the number's 4 leave 2, so the next 4 do not fit and
  // none of them is counted as written.
  ISave isave(12);
  isave.BeginChunk(1);
  EXPECT_EQ(writeU32(&isave, 1), IO_OK);
  ULONG written = 99;
  const uint8_t data[4] = {};
  EXPECT_EQ(isave.Write(data, 4, &written), IO_ERROR);
  EXPECT_EQ(written, 0u);
  isave.EndChunk();
  EXPECT_FALSE(isave.ok());
  // One byte would fit in the 2 left, but a failed save stays failed.
  EXPECT_EQ(writeU8(&isave, 1), IO_ERROR);
}

TEST(ChunkIO, TextAndFloatsRoundTrip) {
  ISave isave;
  isave.BeginChunk(5);
  writeText(&isave, "c:/kelolog.txt");
  writeF32(&isave, -1.25f);
  isave.EndChunk();
  ILoad iload(isave.bytes().data(), isave.bytes().size());
  ASSERT_EQ(iload.OpenChunk(), IO_OK);
  std::string text;
  float f = 0.0f;
  // The values carry no names or types, so they are read in the order written. The float compares
  // exactly because -1.25 has an exact binary form.
  EXPECT_EQ(readText(&iload, text), IO_OK);
  EXPECT_EQ(readF32(&iload, f), IO_OK);
  EXPECT_EQ(text, "c:/kelolog.txt");
  EXPECT_EQ(f, -1.25f);
}

TEST(ChunkIO, ATextLengthPastTheChunkIsRefused) {
  ISave isave;
  isave.BeginChunk(5);
  // Taken as a text length, this asks for almost 4 GiB where 4 bytes remain.
  writeU32(&isave, 0xfffffff0u);
  writeU32(&isave, 0);
  isave.EndChunk();
  ILoad iload(isave.bytes().data(), isave.bytes().size());
  ASSERT_EQ(iload.OpenChunk(), IO_OK);
  std::string text = "kept";
  EXPECT_EQ(readText(&iload, text), IO_ERROR);
  EXPECT_EQ(text, "kept");
}

// Notes its id when run and then frees itself. It keeps only a reference to the vector, which must
// outlive the load.
class Recorded : public PostLoadCallback {
public:
  Recorded(std::vector<int> &order, int id, int priority) : order_(order), id_(id), priority_(priority) {}
  void proc(ILoad *) override {
    order_.push_back(id_);
    delete this;
  }
  int Priority() override { return priority_; }

private:
  std::vector<int> &order_;
  int id_, priority_;
};

// Counts destructions, not runs. Its proc does not free it, unlike Recorded's, so the one death
// counted below comes from the end of the load.
class Counted : public PostLoadCallback {
public:
  explicit Counted(int &deaths) : deaths_(deaths) {}
  ~Counted() override { ++deaths_; }
  void proc(ILoad *) override {}

private:
  int &deaths_;
};

TEST(PostLoadCallbacks, RunOnceLowestPriorityFirstInRegistrationOrder) {
  std::vector<int> order;
  {
    ILoad iload(nullptr, 0);
    iload.RegisterPostLoadCallback(new Recorded(order, 1, 5));
    iload.RegisterPostLoadCallback(new Recorded(order, 2, 0));
    iload.RegisterPostLoadCallback(new Recorded(order, 3, 5));
    EXPECT_TRUE(order.empty());
    iload.runPostLoadCallbacks();
    // The first run has used up the callbacks, so this one must add nothing. Id 2 leads with
    // priority 0, then 1 and 3 share priority 5 and keep their order.
    iload.runPostLoadCallbacks();
  }
  EXPECT_EQ(order, (std::vector<int>{2, 1, 3}));

  int deaths = 0;
  {
    ILoad iload(nullptr, 0);
    iload.RegisterPostLoadCallback(new Counted(deaths));
  }
  EXPECT_EQ(deaths, 1) << "a callback that never ran is freed with the load";
}

class Cloneable : public ReferenceTarget {
public:
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int) override { return ref; }
  void SetReference(int, RefTargetHandle target) override { ref = target; }
  ReferenceTarget *Clone(RemapDir &remap) override {
    auto *copy = new Cloneable;
    BaseClone(this, copy, remap);
    // The target is copied through the same directory, which returns the copy it already made if
    // another object refers to it too. A null ref stays null.
    copy->ReplaceReference(0, remap.CloneRef(ref));
    return copy;
  }
  RefTargetHandle ref = nullptr;
};

TEST(RemapDir, CopiesASharedTargetOnce) {
  auto *shared = new Cloneable;
  auto *a = new Cloneable, *b = new Cloneable;
  a->ReplaceReference(0, shared);
  b->ReplaceReference(0, shared);
  RemapDir remap;
  auto *copyA = static_cast<Cloneable *>(remap.CloneRef(a));
  auto *copyB = static_cast<Cloneable *>(remap.CloneRef(b));
  EXPECT_NE(copyA->ref, shared);
  EXPECT_EQ(copyA->ref, copyB->ref);
  EXPECT_EQ(remap.FindMapping(a), copyA);
  EXPECT_EQ(remap.CloneRef(a), copyA);
  EXPECT_EQ(remap.CloneRef(nullptr), nullptr);
  auto *plain = new ReferenceTarget;
  EXPECT_EQ(remap.CloneRef(plain), nullptr) << "a class without Clone";
  plain->DeleteThis();
  for (Cloneable *c : {a, b, copyA, copyB})
    c->DeleteThis();
}

} // namespace
