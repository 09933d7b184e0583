// The store that reads a proxy mesh file: round trips through files written whole and voxel by
// voxel, opening by the table alone, loads on first use and frees with the last user, several
// threads at once, and files that are damaged or not proxy mesh files at all.
#include "proxy/meshvoxelstore.h"

#include "proxytestvoxels.h"
#include "winhooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// A source of three voxels with every channel kind, saved whole.
class MeshVoxelStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source.add(6, 1, meshVoxelGeometry);
    source.add(2, 4, meshVoxelPreview);
    source.add(9, 7, meshVoxelGeometry | 0x40);
    ASSERT_EQ(1, source.saveToFile(path.c_str()));
  }

  // The file's bytes with the 32-bit field at `at` replaced.
  void patchU32(size_t at, uint32_t value) {
    std::vector<unsigned char> bytes = readBytes(path);
    putU32(bytes, at, value);
    writeBytes(path, bytes);
  }

  TestVoxelSource source;
  std::string path = proxyTempPath(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".klmesh";
  MeshVoxelStore store;
};

// Expects the store to hold the source's voxels, boxes and flags, with the channels in id order.
void expectStoreHolds(TestVoxelSource& source, MeshVoxelStore& store) {
  ASSERT_EQ(source.getNumVoxels(), store.getNumVoxels());
  for (int i = 0; i < store.getNumVoxels(); ++i) {
    SCOPED_TRACE(i);
    KUtils::Box box;
    store.getVoxelBBox(box, i);
    EXPECT_EQ(source.boxes[i].pmin.x, box.pmin.x);
    EXPECT_EQ(source.boxes[i].pmax.z, box.pmax.z);
    EXPECT_EQ(source.flags[i], store.getVoxelFlags(i));
    MeshVoxel* voxel = store.getVoxel(i, nullptr);
    EXPECT_EQ(nullptr, voxel->getReadError());
    EXPECT_EQ(i, voxel->getIndex());
    const std::vector<uint16_t> sorted = {0, 1, 3, 4, 5, 6, 1001, 2001};
    EXPECT_EQ(sorted, channelIds(*voxel));
    for (uint16_t id : sorted) {
      const VoxelChannel* a = source.voxels[i].findChannel(id);
      const VoxelChannel* b = voxel->findChannel(id);
      ASSERT_TRUE(a && b) << id;
      EXPECT_EQ(a->linkedId, b->linkedId);
      EXPECT_EQ(a->flags, b->flags);
      ASSERT_EQ(a->byteSize(), b->byteSize());
      EXPECT_EQ(0, std::memcmp(a->data, b->data, a->byteSize())) << id;
    }
    EXPECT_EQ(source.voxels[i].getNumFaces(), voxel->getNumFaces());
    store.releaseVoxel(voxel, nullptr);
  }
}

}  // namespace

TEST_F(MeshVoxelStoreTest, RoundTripsFilesWrittenWholeAndVoxelByVoxel) {
  ASSERT_EQ(1, store.open(path.c_str()));
  EXPECT_EQ(nullptr, store.getOpenError());
  expectStoreHolds(source, store);
  KUtils::Box box;
  store.getBBox(box);
  EXPECT_EQ(1.0f, box.pmin.x);
  EXPECT_EQ(17.0f, box.pmax.x);

  // A store is a source too: it writes the voxels it read (with their channels now in id order).
  const std::string copy = proxyTempPath("copy.klmesh");
  ASSERT_EQ(1, store.saveToFile(copy.c_str()));
  MeshVoxelStore copied;
  ASSERT_EQ(1, copied.open(copy.c_str()));
  expectStoreHolds(source, copied);

  const std::string pieces = proxyTempPath("pieces.klmesh");
  {
    Win32FileStream file;
    ASSERT_EQ(0, file.openWrite(pieces.c_str(), 0));
    VoxelWriteState* state = source.beginFile(&file);
    for (int i = 0; i < source.getNumVoxels(); ++i)
      EXPECT_EQ(1, source.appendVoxel(&source.voxels[i], source.boxes[i], source.flags[i], state));
    EXPECT_EQ(1, source.endFile(state));
    EXPECT_EQ(0, file.close());
  }
  EXPECT_EQ(readBytes(path), readBytes(pieces));
  MeshVoxelStore second;
  ASSERT_EQ(1, second.open(pieces.c_str()));
  expectStoreHolds(source, second);
}

TEST_F(MeshVoxelStoreTest, OpensByTheTableAloneAndLoadsOnFirstUse) {
  ASSERT_EQ(1, store.open(path.c_str()));
  // Blocks are read when first used: a block changed after open is read as it is then.
  std::vector<unsigned char> bytes = readBytes(path);
  const size_t vertexData = 12 + 4 + 8 * 16;  // the first block's first data: channel 2001's faces
  bytes[vertexData] = 0x5a;
  writeBytes(path, bytes);
  MeshVoxel* voxel = store.getVoxel(0, nullptr);
  EXPECT_EQ(0x5a, static_cast<const unsigned char*>(voxel->findChannel(2001)->data)[0]);
  store.releaseVoxel(voxel, nullptr);
  // Damaged blocks do not stop the file from opening; only their own load sees the damage.
  putU32(bytes, 12, 0x7fffffff);
  writeBytes(path, bytes);
  MeshVoxelStore reopened;
  ASSERT_EQ(1, reopened.open(path.c_str()));
  EXPECT_EQ(3, reopened.getNumVoxels());
  EXPECT_EQ(meshVoxelPreview, reopened.getVoxelFlags(1));
  kwin32::hooks::clearDebugOutput();
  MeshVoxel* damaged = reopened.getVoxel(0, nullptr);
  EXPECT_STREQ("the voxel block's channel count does not fit the file", damaged->getReadError());
  EXPECT_EQ(0, damaged->getNumChannels());
  EXPECT_EQ(nullptr, damaged->getVertices());
  EXPECT_EQ(0, damaged->getNumFaces());
  EXPECT_NE(std::string::npos, kwin32::hooks::debugOutput().find("[MeshVoxelStore] voxel 0 of \"" + path +
                                                                  "\" is damaged: the voxel block's channel count"));
  reopened.releaseVoxel(damaged, nullptr);
  MeshVoxel* whole = reopened.getVoxel(1, nullptr);
  EXPECT_EQ(nullptr, whole->getReadError());
  EXPECT_EQ(2, whole->getNumFaces());
  reopened.releaseVoxel(whole, nullptr);
}

TEST_F(MeshVoxelStoreTest, VoxelIsLoadedOnceAndFreedWithItsLastUser) {
  ASSERT_EQ(1, store.open(path.c_str()));
  int64_t loaded = -1, again = -1, freed = -1, freedLast = -1;
  MeshVoxel* first = store.getVoxel(2, &loaded);
  MeshVoxel* second = store.getVoxel(2, &again);
  EXPECT_EQ(first, second);
  EXPECT_EQ(int64_t(first->getMemUsage()), loaded);
  EXPECT_GT(loaded, 32 + 8 * 20);
  EXPECT_EQ(0, again);
  store.releaseVoxel(first, &freed);
  EXPECT_EQ(0, freed);
  EXPECT_EQ(9, second->getNumFaces()) << "still held once";
  store.releaseVoxel(second, &freedLast);
  EXPECT_EQ(loaded, freedLast);
  EXPECT_EQ(0, second->getNumChannels()) << "freed with the last user";
  // Taken again, it is read again.
  int64_t reloaded = -1;
  MeshVoxel* third = store.getVoxel(2, &reloaded);
  EXPECT_EQ(loaded, reloaded);
  EXPECT_EQ(9, third->getNumFaces());
  // Voxels still held when the store closes are freed with it.
  store.getVoxel(0, nullptr);
  EXPECT_EQ(0, store.close());
  EXPECT_EQ(0, store.getNumVoxels());
}

TEST_F(MeshVoxelStoreTest, ThreadsTakeAndReleaseVoxelsAtOnce) {
  ASSERT_EQ(1, store.open(path.c_str()));
  constexpr int threads = 8;
  constexpr int rounds = 400;
  std::atomic<int64_t> balance{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      for (int r = 0; r < rounds; ++r) {
        // Each thread holds up to two voxels at a time, in an order of its own.
        const int a = (t + r) % 3, b = (t * 7 + r * 5) % 3;
        int64_t loadedA = 0, loadedB = 0, freedA = 0, freedB = 0;
        MeshVoxel* va = store.getVoxel(a, &loadedA);
        MeshVoxel* vb = store.getVoxel(b, &loadedB);
        for (auto [voxel, index] : {std::pair{va, a}, std::pair{vb, b}}) {
          const VoxelChannel* positions = voxel->findChannel(voxelChannelVertexPositions);
          if (voxel->getNumFaces() != source.voxels[index].getNumFaces() || positions == nullptr ||
              std::memcmp(positions->data, source.voxels[index].getVertices(), positions->byteSize()) != 0)
            ++wrong;
        }
        store.releaseVoxel(vb, &freedB);
        store.releaseVoxel(va, &freedA);
        balance += loadedA + loadedB - freedA - freedB;
      }
    });
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(0, wrong.load());
  // Every load was freed exactly once: no voxel was read twice while held or freed while in use.
  EXPECT_EQ(0, balance.load());
  for (int i = 0; i < store.getNumVoxels(); ++i) {
    int64_t loaded = 0, freed = 0;
    MeshVoxel* voxel = store.getVoxel(i, &loaded);
    store.releaseVoxel(voxel, &freed);
    EXPECT_GT(loaded, 0) << "voxel " << i << " was not left loaded";
    EXPECT_EQ(loaded, freed);
  }
}

TEST_F(MeshVoxelStoreTest, RefusesDamagedTablesWithTheReason) {
  const std::vector<unsigned char> good = readBytes(path);
  const uint64_t table = getU64(good, 4);
  const auto cut = [&](size_t size) { return std::vector<unsigned char>(good.begin(), good.begin() + size); };
  const auto patched = [&](size_t at, uint64_t value, bool wide) {
    std::vector<unsigned char> bytes = good;
    wide ? putU64(bytes, at, value) : putU32(bytes, at, static_cast<uint32_t>(value));
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    const char* error;
  };
  const Case cases[] = {
      {"empty file", {}, "not a proxy mesh file"},
      {"wrong magic", patched(0, 0x6f6c656b + 1, false), "not a proxy mesh file"},
      {"shorter than the header", cut(9), "the file ends inside its header"},
      {"writing stopped before the table", patched(4, 0, true), "the voxel table offset lies outside the file"},
      {"table offset beyond the end", patched(4, good.size(), true), "the voxel table offset lies outside the file"},
      {"table offset far beyond the end", patched(4, ~uint64_t(0), true),
       "the voxel table offset lies outside the file"},
      {"table cut short", cut(good.size() - 1), "the voxel count does not fit the file"},
      {"count beyond the size", patched(table, 4, false), "the voxel count does not fit the file"},
      {"count of 2^32 - 1", patched(table, 0xffffffffu, false), "the voxel count does not fit the file"},
      {"block offset beyond the table", patched(table + 4 + 36, table, true),
       "a voxel block offset lies outside the file's blocks"},
      {"block offset inside the header", patched(table + 4 + 72, 4, true),
       "a voxel block offset lies outside the file's blocks"},
      {"block offset far beyond the file", patched(table + 4, ~uint64_t(0) - 2, true),
       "a voxel block offset lies outside the file's blocks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(path, c.bytes);
    EXPECT_EQ(0, store.open(path.c_str()));
    EXPECT_STREQ(c.error, store.getOpenError());
    EXPECT_EQ(0, store.getNumVoxels());
  }
  EXPECT_EQ(0, store.open(proxyTempPath("missing.klmesh").c_str()));
  EXPECT_STREQ("the file cannot be opened", store.getOpenError());
  // A retry on the same store after a failed open holds the new file's voxels alone.
  writeBytes(path, good);
  ASSERT_EQ(1, store.open(path.c_str()));
  expectStoreHolds(source, store);
}

TEST(MeshVoxelStore, OpensFileOfNoVoxels) {
  TestVoxelSource empty;
  const std::string path = proxyTempPath("empty.klmesh");
  ASSERT_EQ(1, empty.saveToFile(path.c_str()));
  MeshVoxelStore* store = newMeshVoxelStore();
  ASSERT_NE(nullptr, store);
  EXPECT_EQ(1, store->open(path.c_str()));
  EXPECT_EQ(0, store->getNumVoxels());
  deleteMeshVoxelStore(store);
  deleteMeshVoxelStore(nullptr);
}
