// The renderer's chunks in the host's scene file, the settings upgrade after a load, and Clone.
// Files of older versions are written chunk by chunk here, as those versions laid them out.
#include "renderer/krender.h"

#include "foundation/klmaxrendprog.h"
#include "host/coreinterface.h"
#include "host/iload.h"
#include "host/inode.h"
#include "host/notify.h"
#include "host/paramblock.h"
#include "host/remapdir.h"
#include "renderer/krendermodule.h"
#include "renderer/maxdistrend.h"
#include "renderer/settingsupgrade.h"
#include "rendertestsupport.h"
#include "sobrane/defaultkelovfb.h"

#include "winhooks.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <bit>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace settings;
using kwin32::hooks::MessageBoxRecord;
using kwin32::hooks::clearMessageBoxes;
using kwin32::hooks::messageBoxes;
using kwin32::hooks::setMessageBoxAnswer;
using rendertest::RegisteredKernels;
using rendertest::TestKernel;
using rendertest::TestKernelDesc;

// Little-endian bytes built field by field.
struct Bytes {
  std::vector<uint8_t> data;
  // Returns the object, as the other writers do, so a chunk's fields can be chained in file order.
  Bytes& u8(uint8_t v) {
    data.push_back(v);
    return *this;
  }
  Bytes& i32(int32_t v) {
    // Shifting the unsigned value keeps negative numbers well defined and puts the low byte first:
    // -13 is 0xFFFFFFF3 and becomes F3 FF FF FF.
    for (int i = 0; i < 4; i++) data.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return *this;
  }
  // Keeps the float's bit pattern instead of converting its value: 1.0f is 0x3F800000 and is
  // stored as 00 00 80 3F.
  Bytes& f32(float v) { return i32(std::bit_cast<int32_t>(v)); }
  // Copies exactly `size` bytes and does not stop at a terminator, so a fixed 32-byte name field
  // keeps its padding. The array passed in must be at least that long.
  Bytes& text(const char* s, size_t size) {
    for (size_t i = 0; i < size; i++) data.push_back(static_cast<uint8_t>(s[i]));
    return *this;
  }
};

// The top-level chunks of a saved file: id and contents, in order.
std::vector<std::pair<USHORT, std::vector<uint8_t>>> chunksOf(const std::vector<uint8_t>& bytes) {
  std::vector<std::pair<USHORT, std::vector<uint8_t>>> chunks;
  ILoad iload(bytes.data(), bytes.size());
  // The loop ends at the first answer other than IO_OK, which covers both the end of the file and
  // a chunk that cannot be opened. The contents are copied, so the result outlives the bytes it
  // came from.
  while (iload.OpenChunk() == IO_OK) {
    std::vector<uint8_t> content(iload.CurChunkLength());
    ULONG read = 0;
    iload.Read(content.data(), static_cast<ULONG>(content.size()), &read);
    chunks.emplace_back(iload.CurChunkID(), content);
    iload.CloseChunk();
  }
  return chunks;
}

// A file of chunks, as ISave writes them.
class ChunkFile {
public:
  // Chunks land in the file in the order of the calls. Without content the chunk is opened and
  // closed with nothing written, which is how the tests build 0x101.
  ChunkFile& chunk(USHORT id, const Bytes& content = {}) {
    isave.BeginChunk(id);
    ULONG written = 0;
    if (!content.data.empty())
      isave.Write(content.data.data(), static_cast<ULONG>(content.data.size()), &written);
    isave.EndChunk();
    return *this;
  }
  // A reference into this object, so it is good for as long as the ChunkFile is. In
  // `load(ChunkFile()...bytes())` the temporary lives until the full expression ends, which covers
  // the load.
  const std::vector<uint8_t>& bytes() const { return isave.bytes(); }

private:
  ISave isave;
};

// The single integer of chunk 0x104. It also serves as four bytes of filler for chunks 0x105 and
// 0x7777.
Bytes version(int v) { return Bytes().i32(v); }

Bytes filterValues(float size, float a, float b, float c) { return Bytes().f32(size).f32(a).f32(b).f32(c); }

// Chunk 0x300 with a distinct value in every field, and what Load makes of some of them.
Bytes renderParams() {
  // The size adds up to 242 bytes: two matrices of 52, the projection 4, seven floats 28, nineteen
  // values 76, two bytes, and seven integers 28. Save must write the same number, so a field added
  // here has to match KRender's layout.
  Bytes b;
  for (int m = 0; m < 2; m++) {
    // The first matrix holds 1 to 12 and the second 101 to 112, so a swapped matrix or a shifted
    // element shows. Row 3, z of the second is its last float: 100 + 11 + 1 = 112.
    for (int i = 0; i < 12; i++) b.f32(static_cast<float>(m * 100 + i + 1));
    b.i32(0);  // identity flags
  }
  b.i32(1);                                                      // projection: parallel
  for (int i = 0; i < 7; i++) b.f32(static_cast<float>(i) + 0.5f);  // clip, distance, zoom, fov, fog
  // Most entries are their index plus 100, so the last one, useDisplacement, reads back as 118.
  // Entry 0 must be a real render type and entry 13 is a float, although it takes the same four
  // bytes.
  for (int i = 0; i < 19; i++) {
    if (i == 13)
      b.f32(2.5f);  // material-editor tiling
    else
      b.i32(i == 0 ? 4 : i == 4 ? 320 : i + 100);
  }
  // These two single bytes leave the integers after them at offset 214, which is not a multiple of
  // four. A reader that assumed aligned fields would get the rest wrong.
  b.u8(0).u8(1);                                                // include, compute radiosity
  for (int i = 0; i < 7; i++) b.i32(i == 3 ? 800 : i == 4 ? 600 : 1000 + i);
  return b;
}

// The indentation of the first log line after the first `from` lines that holds text; -1 when
// none does.
int indentAfter(size_t from, const std::string& text) {
  // Callers take the number of log lines before the action and pass it as `from`, so equal text
  // logged earlier does not count. A line "  Saving done." gives 2.
  const std::vector<std::string> lines = rendertest::logLines();
  for (size_t i = from; i < lines.size(); i++)
    if (lines[i].find(text) != std::string::npos) return static_cast<int>(lines[i].find_first_not_of(' '));
  return -1;
}

// Gives each test its own renderer, installed as the host's current one because the upgrade's
// message boxes depend on that. Tests either call load, which runs both stages, or drive an ILoad
// themselves when they must look between Load and the post-load callbacks.
class Persistence : public ::testing::Test {
protected:
  void SetUp() override {
    BroadcastNotification(NOTIFY_SYSTEM_STARTUP);
    // Quiet mode, silent mode and the recorded boxes outlive a single test, so they are reset
    // here. A test that stops halfway with one of them changed does not affect the next.
    host->SetQuietMode(FALSE);
    setSilentMode(0);
    clearMessageBoxes();
    renderer = newRenderer();
    host->AssignCurRenderer(renderer);
  }
  void TearDown() override {
    // The host lets go of the renderer before it is deleted, so it is not left pointing at a dead
    // object.
    host->AssignCurRenderer(nullptr);
    renderer->DeleteThis();
    setMessageBoxAnswer(IDOK);
    BroadcastNotification(NOTIFY_SYSTEM_SHUTDOWN);
  }

  // FALSE creates an ordinary renderer; the render-server test passes TRUE for one that is about
  // to be loaded. The caller owns the result and ends it with DeleteThis, unless it hands it on.
  static KRender* newRenderer() { return static_cast<KRender*>(GetKRenderDesc()->Create(FALSE)); }
  // Looks the block up on each call, so a test that has replaced a block sees the new one.
  // Pointers kept across a ReplaceReference would not follow.
  IParamBlock2* block(BlockID id) { return renderer->getBlock(id); }

  // Loads the file into the renderer and runs what waits for the end of the load.
  IOResult load(const std::vector<uint8_t>& bytes) {
    // The callbacks run even when Load fails, since the settings upgrade hangs on them. The answer
    // is Load's own; nothing that happens in the callbacks changes it.
    ILoad iload(bytes.data(), bytes.size());
    IOResult result = renderer->Load(&iload);
    iload.runPostLoadCallbacks();
    return result;
  }
  // `capacity` bounds how much the stream accepts, and the default sets no practical bound. The
  // bytes come back even after a failed save, so a caller that cares must pass `result`.
  std::vector<uint8_t> save(KRender* r, IOResult* result = nullptr, size_t capacity = SIZE_MAX) {
    ISave isave(capacity);
    IOResult got = r->Save(&isave);
    if (result) *result = got;
    return isave.bytes();
  }

  // Must stand before `kernels`, which is given its address: members are built in the order of
  // declaration and destroyed in reverse. Both exist before SetUp makes the renderer and until
  // TearDown has deleted it.
  TestKernelDesc kernelDesc{true, false};
  RegisteredKernels kernels{{&kernelDesc}};
  Interface* host = GetCOREInterface();
  KRender* renderer = nullptr;
};

TEST_F(Persistence, SavesItsChunksInOrderFieldByField) {
  const size_t before = rendertest::logLines().size();
  // Starts as an error so that the check for IO_OK passes on nothing but what Save returned.
  IOResult result = IO_ERROR;
  const auto chunks = chunksOf(save(renderer, &result));
  EXPECT_EQ(result, IO_OK);
  std::vector<USHORT> ids;
  for (const auto& chunk : chunks) ids.push_back(chunk.first);
  // Other tests pick chunks by their position in this list, [3] for 0x300 and [4] for 0x301, so a
  // new chunk in the middle moves their indices too.
  EXPECT_EQ(ids, (std::vector<USHORT>{0x100, 0x102, 0x104, 0x300, 0x301, 0x302}));

  // The four filter values at time 0, as the block answers them through the kernel.
  Bytes filter;
  for (ParamID id : {filter_size, filter_paramA, filter_paramB, filter_paramC})
    filter.f32(block(imageSamplerBlockId)->GetFloat(id, 0));
  EXPECT_EQ(chunks[0].second, filter.data);
  EXPECT_EQ(chunks[0].second.size(), 16u);

  // The default stamp font: height -13, weight 400, antialiased, "Trebuchet MS".
  char face[32] = "Trebuchet MS";
  // The record is 60 bytes: five integers, eight single bytes and the 32-byte face name. The
  // seventh single byte, 4, is the antialiased quality. The array's unnamed rest is zero, so the
  // padding is compared as well.
  Bytes font = Bytes().i32(-13).i32(0).i32(0).i32(0).i32(400);
  font.u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(4).u8(0).text(face, 32);
  EXPECT_EQ(chunks[1].second, font.data);
  EXPECT_EQ(chunks[2].second, version(4).data);
  EXPECT_EQ(chunks[3].second.size(), 242u);

  // The window's state through the chunk-list stream: its length, then its bytes.
  const std::vector<uint8_t>& state = chunks[4].second;
  // Stops the test here if the chunk is too short, because the next check indexes its first four
  // bytes.
  ASSERT_GE(state.size(), 4u);
  EXPECT_EQ(state[0] | (state[1] << 8) | (state[2] << 16) | (state[3] << 24), static_cast<int>(state.size() - 4));
  // The exclude list: flags 6 (illumination and shadow casting), no nodes.
  EXPECT_EQ(chunks[5].second, Bytes().i32(6).i32(0).data);

  auto indentOf = [&](const std::string& text) { return indentAfter(before, text); };
  // A missing line gives -1, and two missing lines would compare equal below, so the outer line
  // has to be found first.
  ASSERT_GE(indentOf("Saving to file."), 0);
  EXPECT_EQ(indentOf("Saving distributed renderer."), indentOf("Saving to file.") + 2);
  EXPECT_EQ(indentOf("Saving filter parameters."), indentOf("Saving to file.") + 2);
  EXPECT_EQ(indentOf("Saving done."), indentOf("Saving to file."));
}

TEST_F(Persistence, TheRenderParametersChunkRoundTripsAtItsOffsets) {
  const Bytes params = renderParams();
  ASSERT_EQ(params.data.size(), 242u);
  // Version 4 is the current one, so no migration or question comes between the stored values and
  // the checks.
  ASSERT_EQ(load(ChunkFile().chunk(0x104, version(4)).chunk(0x300, params).bytes()), IO_OK);
  const RendParams& rp = renderer->getRendParams();
  const ViewParams& view = renderer->getViewParams();
  EXPECT_EQ(view.prevAffineTM[0].x, 1.0f);
  EXPECT_EQ(view.affineTM[3].z, 112.0f);
  EXPECT_EQ(view.projType, 1);
  EXPECT_EQ(view.hither, 0.5f);
  EXPECT_EQ(view.farRange, 6.5f);
  EXPECT_EQ(rp.rendType, RENDTYPE_REGIONCROP);
  EXPECT_EQ(rp.frameDur, 320);
  EXPECT_EQ(rp.mtlEditTile, 2.5f);
  EXPECT_EQ(rp.useDisplacement, 118);
  EXPECT_FALSE(rp.useRadiosity);
  EXPECT_TRUE(rp.computeRadiosity);
  EXPECT_EQ(rp.firstFrame, 1000);
  EXPECT_EQ(rp.width, 800);
  EXPECT_EQ(rp.height, 600);
  EXPECT_EQ(rp.alphaOnly, 1006);
  // Saving again and comparing the whole chunk also covers the fields not checked one by one
  // above, so a field that Load drops or alters shows here.
  EXPECT_EQ(chunksOf(save(renderer))[3].second, params.data);
}

TEST_F(Persistence, AFailedWriteFailsTheSave) {
  IOResult result = IO_OK;
  const size_t whole = save(renderer, &result).size();
  EXPECT_EQ(result, IO_OK);
  // The limits fall at different places. With six bytes of header per chunk, 20 ends inside 0x100,
  // which takes 22. The first three chunks take 22 + 66 + 10 = 98, so 100 ends in the header of
  // 0x300. The last limit loses a single byte, so even the final write must be checked.
  for (size_t capacity : {size_t(0), size_t(20), size_t(100), whole - 1}) {
    save(renderer, &result, capacity);
    EXPECT_EQ(result, IO_ERROR) << capacity;
  }
}

// One file of the load table: its chunks, and what the upgrade must do with it.
struct LoadCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and made of letters,
  // digits and underscores.
  const char* name;
  int version;  // -1: no chunk 0x104
  bool filterChunk;
  // Whether the renderer gets a light cache block before the load. It is set in a row without a
  // version chunk, where the block's presence makes the upgrade skip migration A.
  bool lightCacheBlock;
  // Expected results, not inputs: whether each migration ran, whether the older-version box came
  // up, and whether the updated-models question was asked.
  bool migrationA, migrationB, olderBox, modelsQuestion;
};

class LoadTable : public Persistence, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTable, UpgradesAsTheStoredVersionAsks) {
  const LoadCase& c = GetParam();
  if (c.lightCacheBlock)
    renderer->ReplaceReference(settingsBlockRef(lightCacheBlockId),
                               CreateParameterBlock2(GetKRenderDesc()->GetParamBlockDescByID(lightCacheBlockId), renderer));
  // Markers in the places the old versions kept the settings.
  block(giBlockId)->SetValue(gi_irradmap_minRate, 0, -7);
  block(imageSamplerBlockId)->SetValue(fixedRate_subdivs, 0, 9);
  ChunkFile file;
  if (c.filterChunk) file.chunk(0x100, filterValues(3.0f, 0.5f, 0.25f, 0.0f));
  if (c.version >= 0) file.chunk(0x104, version(c.version));
  // Yes must arrive as legacy models 0 and photometric units 1, which is checked below for the
  // rows that ask.
  setMessageBoxAnswer(IDYES);
  EXPECT_EQ(load(file.bytes()), IO_OK);

  // 3 comes from the stored chunk; 1.5 is the size the default kernel keeps when the file has
  // none.
  EXPECT_EQ(block(imageSamplerBlockId)->GetFloat(filter_size), c.filterChunk ? 3.0f : 1.5f);
  // Comparing two truth values tests both directions: the marker must arrive when the migration is
  // due and must stay away when it is not.
  EXPECT_EQ(block(irradianceMapBlockId)->GetInt(gi_irradmap_minRate) == -7, c.migrationA);
  EXPECT_EQ(block(fixedSamplerBlockId)->GetInt(fixedRate_subdivs) == 9, c.migrationB);
  int older = 0, questions = 0;
  for (const MessageBoxRecord& box : messageBoxes()) {
    // rfind with position 0 can match at the start alone, so this is a test for the opening words
    // and the rest of the message may change freely.
    if (box.text.rfind("This file was created with an older version", 0) == 0) older++;
    if (box.text.rfind("This version of Kelo includes updated models", 0) == 0) questions++;
  }
  EXPECT_EQ(older, c.olderBox ? 1 : 0);
  EXPECT_EQ(questions, c.modelsQuestion ? 1 : 0);
  if (c.modelsQuestion) {
    EXPECT_EQ(block(globalSwitchesBlockId)->GetInt(options_useLegacyModels), 0);
    EXPECT_EQ(block(globalSwitchesBlockId)->GetInt(options_use3dsMaxPhotometricUnits), 1);
  }
  EXPECT_EQ(renderer->getSettingsVersion(), 4);
}

// Each step has its own threshold: migration A below version 1, B below 2, the older-version box
// below 3, the question below 4. A file without a version counts as version 0, or as version 1
// when a light cache block is there.
INSTANTIATE_TEST_SUITE_P(
    Versions, LoadTable,
    ::testing::Values(LoadCase{"NoRendererChunk", -1, false, false, true, true, true, true},
                      LoadCase{"NoRendererChunkWithLightCache", -1, false, true, false, true, true, true},
                      LoadCase{"Version0", 0, true, false, true, true, true, true},
                      LoadCase{"Version1", 1, true, false, false, true, true, true},
                      LoadCase{"Version2", 2, true, false, false, false, true, true},
                      LoadCase{"Version3", 3, true, false, false, false, false, true},
                      LoadCase{"Version4", 4, true, false, false, false, false, false}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

TEST_F(Persistence, OnARenderServerALoadedRendererCountsItsLoadInAndOut) {
  // With this variable set the process counts as a render server. It has to be set before Create,
  // because the constructor already counts the coming load.
  setenv("VIZIDEDIDOD", "1", 1);
  // The counter is shared by the whole process, so the checks compare with its value now instead
  // of with zero.
  const int before = maxDistRend().getPendingSceneLoads();
  KRender* loading = static_cast<KRender*>(GetKRenderDesc()->Create(TRUE));
  EXPECT_EQ(maxDistRend().getPendingSceneLoads(), before + 1);
  const std::vector<uint8_t> bytes = ChunkFile().chunk(0x104, version(4)).bytes();
  {
    ILoad iload(bytes.data(), bytes.size());
    EXPECT_EQ(loading->Load(&iload), IO_OK);
    // Load alone leaves the count up. It drops when the post-load callbacks run, so the scene
    // counts as pending until the upgrade stage is over.
    EXPECT_EQ(maxDistRend().getPendingSceneLoads(), before + 1);
    iload.runPostLoadCallbacks();
  }
  EXPECT_EQ(maxDistRend().getPendingSceneLoads(), before);
  // The environment belongs to the process: left set, it would defeat the client half of this test
  // and reach later tests.
  unsetenv("VIZIDEDIDOD");
  // In client mode neither the constructor nor the load counts.
  KRender* client = static_cast<KRender*>(GetKRenderDesc()->Create(TRUE));
  {
    ILoad iload(bytes.data(), bytes.size());
    client->Load(&iload);
    iload.runPostLoadCallbacks();
  }
  EXPECT_EQ(maxDistRend().getPendingSceneLoads(), before);
  loading->DeleteThis();
  client->DeleteThis();
}

TEST_F(Persistence, TheLegacyResetChunkPutsTheSettingsBackAfterTheFilterValues) {
  block(cameraBlockId)->SetValue(dof_on, 0, 1);
  // The order matters: 0x101 comes after the filter values, so its reset overwrites the 3 just
  // read. The two chunks after the version must not turn the answer into an error.
  ASSERT_EQ(load(ChunkFile()
                     .chunk(0x100, filterValues(3.0f, 0.5f, 0.25f, 0.0f))
                     .chunk(0x101)
                     .chunk(0x104, version(4))
                     .chunk(0x105, version(77))
                     .chunk(0x7777, version(5))
                     .bytes()),
            IO_OK);
  // ResetParams gives the renderer a fresh default kernel: its size, not the stored 3.
  EXPECT_EQ(block(imageSamplerBlockId)->GetFloat(filter_size), 1.5f);
  EXPECT_FLOAT_EQ(block(imageSamplerBlockId)->GetFloat(filter_paramA), 0.125f);
  EXPECT_EQ(block(cameraBlockId)->GetInt(dof_on), 0);
  EXPECT_EQ(block(irradianceMapBlockId)->GetInt(gi_irradmap_preset), 5) << "the renderer's own default";
  EXPECT_TRUE(messageBoxes().empty());
}

TEST_F(Persistence, LoadLogsItsStepsOneLevelDeeper) {
  const size_t before = rendertest::logLines().size();
  ASSERT_EQ(load(ChunkFile().chunk(0x104, version(4)).bytes()), IO_OK);
  const int outer = indentAfter(before, "Loading from file.");
  ASSERT_GE(outer, 0);
  EXPECT_EQ(indentAfter(before, "Loading filter parameters."), outer + 2);
  EXPECT_EQ(indentAfter(before, "Loading done."), outer);
}

TEST_F(Persistence, AChunkThatCannotBeOpenedFailsTheLoadButTheUpgradeStillRuns) {
  // The first chunk takes 10 bytes, six of header and four of content. The second one's id is at
  // 10 and 11 and its length starts at 12, so this byte makes the length at least 255 in a file of
  // 32 bytes.
  std::vector<uint8_t> bytes = ChunkFile().chunk(0x104, version(3)).chunk(0x100, filterValues(2, 0, 0, 0)).bytes();
  bytes[12] = 0xff;  // the second chunk's length runs past the file
  ILoad iload(bytes.data(), bytes.size());
  EXPECT_EQ(renderer->Load(&iload), IO_ERROR);
  // The version read before the damage stays in place until the callbacks run; the upgrade then
  // works from it.
  EXPECT_EQ(renderer->getSettingsVersion(), 3);
  iload.runPostLoadCallbacks();
  EXPECT_EQ(renderer->getSettingsVersion(), 4);
  // Version 3 is past the older-version box, so the models question is the one box expected.
  EXPECT_EQ(messageBoxes().size(), 1u);
}

TEST_F(Persistence, DamagedWindowStateAndFontNamesAreReadSafely) {
  auto* vfb = static_cast<KUtils::DefaultKeloVFB*>(renderer->getVFB());
  ASSERT_EQ(vfb->isShown(), 0);
  // A length far beyond the chunk: skipped whole, nothing allocated for it.
  ASSERT_EQ(load(ChunkFile().chunk(0x104, version(4)).chunk(0x301, Bytes().i32(-16).i32(1)).bytes()), IO_OK);
  EXPECT_EQ(vfb->isShown(), 0);

  // A state saved by a shown window is read back.
  KRender* other = newRenderer();
  other->getVFB()->show(1);
  // chunksOf copies the contents, so the other renderer can be deleted before its window state is
  // used.
  const auto chunks = chunksOf(save(other));
  other->DeleteThis();
  Bytes state;
  state.data = chunks[4].second;
  ASSERT_EQ(load(ChunkFile().chunk(0x104, version(4)).chunk(0x301, state).bytes()), IO_OK);
  EXPECT_EQ(vfb->isShown(), 1);

  // A face name that fills its 32 bytes without a terminator ends at its last byte.
  char face[32];
  std::memset(face, 'A', sizeof face);
  Bytes font = Bytes().i32(-20).i32(0).i32(0).i32(0).i32(700);
  font.u8(1).u8(0).u8(0).u8(0).u8(0).u8(0).u8(4).u8(0).text(face, 32);
  ASSERT_EQ(load(ChunkFile().chunk(0x104, version(4)).chunk(0x102, font).bytes()), IO_OK);
  EXPECT_EQ(renderer->getStampFont().lfHeight, -20);
  EXPECT_EQ(renderer->getStampFont().lfItalic, 1);
  // The field has 32 bytes and the last must hold the terminator, which leaves 31 of the letters.
  EXPECT_EQ(std::strlen(renderer->getStampFont().lfFaceName), 31u);
}

TEST_F(Persistence, EveryCutAndRandomFlipsOfSavedChunksLoadWithoutHarm) {
  // Cuts that lose chunk 0x104 look like files of an old version and would bring up boxes. Quiet
  // mode holds them back, and the last line checks that it did.
  host->SetQuietMode(TRUE);
  const std::vector<uint8_t> bytes = save(renderer);
  // Runs from an empty file to the complete one. A cut between chunks can look like a whole file
  // and one inside a chunk cannot, so either answer is accepted. The same renderer is reused, so
  // each load starts from what the last one left.
  for (size_t size = 0; size <= bytes.size(); size++) {
    ILoad iload(bytes.data(), size);
    const IOResult result = renderer->Load(&iload);
    EXPECT_TRUE(result == IO_OK || result == IO_ERROR) << size;
    iload.runPostLoadCallbacks();
    EXPECT_EQ(renderer->getSettingsVersion(), 4);
  }
  // The fixed seed repeats the same sequence on each run, so a failing trial can be reproduced.
  std::mt19937 random(77);
  for (int trial = 0; trial < 500; trial++) {
    std::vector<uint8_t> flipped = bytes;
    for (int flips = 0; flips < 3; flips++) {
      const size_t at = std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(random);
      // The mask is never 0, so each flip changes its byte. Two flips may hit the same place, so a
      // trial damages at most three bytes. The settings version is not checked here, since the
      // flips may land on the stored number.
      flipped[at] ^= static_cast<uint8_t>(std::uniform_int_distribution<int>(1, 255)(random));
    }
    ILoad iload(flipped.data(), flipped.size());
    renderer->Load(&iload);
    iload.runPostLoadCallbacks();
    EXPECT_LT(std::strlen(renderer->getStampFont().lfFaceName), 32u);
  }
  EXPECT_TRUE(messageBoxes().empty());
}

TEST_F(Persistence, TheUpgradeAsksWithTheseBoxesAndTakesTheAnswer) {
  setMessageBoxAnswer(IDNO);
  // Version 1 is old enough for both boxes; the information comes first and the question second.
  ASSERT_EQ(load(ChunkFile().chunk(0x104, version(1)).bytes()), IO_OK);
  const std::vector<MessageBoxRecord> boxes = messageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Kelo warning");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
  EXPECT_EQ(boxes[0].text, std::string("This file was created with an older version of the Kelo renderer.\nThe rQMC "
                                       "sampler Noise threshold parameter may need to be increased\nin order to get "
                                       "similar results and render times.\n\nFor more information about other "
                                       "changes in this build of Kelo\nplease consult the documentation or write to ") +
                               keloSupportAddress + ".\n");
  EXPECT_EQ(boxes[1].caption, "Kelo warning");
  EXPECT_EQ(boxes[1].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ(boxes[1].text,
            "This version of Kelo includes updated models for KeloSun, KeloSky,\nKeloPhysicalCamera and KeloLight. "
            "Would you like to use the updated models?\n\nIf you choose No, these plugins will render in the same way "
            "as with previous versions.\n\n(You can also change this later from the 'Kelo::Global switches' "
            "rollout.)\n");
  EXPECT_EQ(block(globalSwitchesBlockId)->GetInt(options_useLegacyModels), 1);
  EXPECT_EQ(block(globalSwitchesBlockId)->GetInt(options_use3dsMaxPhotometricUnits), 0);
}

TEST_F(Persistence, NoBoxWhenSilentQuietOrNotTheCurrentRenderer) {
  // Each entry switches one situation on or off. The last is inverted: switching it on takes the
  // renderer away from the host, and switching it off puts it back.
  const std::vector<std::function<void(bool)>> situations = {
      [](bool on) { setSilentMode(on ? 1 : 0); },
      [&](bool on) { host->SetQuietMode(on ? TRUE : FALSE); },
      [&](bool on) { host->AssignCurRenderer(on ? nullptr : renderer); },
  };
  for (size_t i = 0; i < situations.size(); i++) {
    clearMessageBoxes();
    setMessageBoxAnswer(IDYES);
    // Starts from the opposite of the expected value, so the 1 found below must come from the
    // upgrade. The prepared answer is Yes, which would leave 0: with no box shown, the upgrade
    // behaves as if the answer were No.
    block(globalSwitchesBlockId)->SetValue(options_useLegacyModels, 0, 0);
    situations[i](true);
    ASSERT_EQ(load(ChunkFile().chunk(0x104, version(0)).bytes()), IO_OK);
    situations[i](false);
    EXPECT_TRUE(messageBoxes().empty()) << i;
    EXPECT_EQ(block(globalSwitchesBlockId)->GetInt(options_useLegacyModels), 1) << i;
    EXPECT_EQ(block(globalSwitchesBlockId)->GetInt(options_use3dsMaxPhotometricUnits), 0) << i;
  }
}

// Source block and id, destination block and id, and a value that is no default.
struct Move {
  BlockID from;
  ParamID fromId;
  BlockID into;
  ParamID intoId;
  // A double holds the integer and the float parameters alike; `set` and `get` convert by the
  // parameter's own type.
  double value;
};

TEST_F(Persistence, MigrationsMoveEveryOldParameterIntoItsBlock) {
  // The plain numbers are parameter ids inside the old blocks. One row per parameter names a lost
  // or crossed move by its destination id when it fails.
  const Move migrationA[] = {
      {giBlockId, 26, irradianceMapBlockId, gi_irradmap_minRate, -5},
      {giBlockId, 18, irradianceMapBlockId, gi_irradmap_maxRate, 3},
      {giBlockId, 21, irradianceMapBlockId, gi_irradmap_subdivs, 77},
      {giBlockId, 22, irradianceMapBlockId, gi_irradmap_interpSamples, 33},
      {giBlockId, 142, irradianceMapBlockId, gi_irradmap_preset, 2},
      {giBlockId, 52, irradianceMapBlockId, gi_irradmap_colorThreshold, 0.7},
      {giBlockId, 53, irradianceMapBlockId, gi_irradmap_normalThreshold, 0.6},
      {giBlockId, 111, irradianceMapBlockId, gi_irradmap_distThreshold, 0.9},
      {giBlockId, 55, irradianceMapBlockId, gi_irradmap_showSamples, 1},
      {giBlockId, 124, irradianceMapBlockId, gi_irradmap_showCalcPhase, 1},
      {giBlockId, 141, irradianceMapBlockId, gi_irradmap_showDirectLight, 1},
      {dofFilterBlockId, 11, cameraBlockId, dof_on, 1},
      {dofFilterBlockId, 12, cameraBlockId, dof_distance, 321},
      {dofFilterBlockId, 13, cameraBlockId, dof_shutter, 9},
      {dofFilterBlockId, 14, cameraBlockId, dof_subdivs, 17},
      {dofFilterBlockId, 56, cameraBlockId, dof_getFromCamera, 1},
      {dofFilterBlockId, 6, imageSamplerBlockId, filter_on, 0},
      {motionBlurBlockId, 73, cameraBlockId, moblur_duration, 4.5},
      {motionBlurBlockId, 65, cameraBlockId, moblur_on, 1},
      {motionBlurBlockId, 76, cameraBlockId, moblur_geomSamples, 12},
      {motionBlurBlockId, 162, cameraBlockId, moblur_intervalCenter, 0.25},
      {motionBlurBlockId, 74, cameraBlockId, moblur_prepassSamples, 3},
      {motionBlurBlockId, 104, cameraBlockId, moblur_geometryParticles, 1},
      {giBlockId, 19, qmcGIBlockId, qmcgi_subdivs, 44},
      {giBlockId, 23, qmcGIBlockId, qmcgi_depth, 7},
  };
  const Move migrationB[] = {
      {imageSamplerBlockId, 34, fixedSamplerBlockId, fixedRate_subdivs, 5},
      {imageSamplerBlockId, 5, adaptiveQMCSamplerBlockId, twoLevel_baseSubdivs, 3},
      {imageSamplerBlockId, 2, adaptiveQMCSamplerBlockId, twoLevel_fineSubdivs, 11},
      {imageSamplerBlockId, 36, adaptiveSubdivisionSamplerBlockId, adaptiveSubdivision_minRate, -2},
      {imageSamplerBlockId, 37, adaptiveSubdivisionSamplerBlockId, adaptiveSubdivision_maxRate, 4},
      {imageSamplerBlockId, 38, adaptiveSubdivisionSamplerBlockId, adaptiveSubdivision_threshold, 0.4},
      {imageSamplerBlockId, 39, adaptiveSubdivisionSamplerBlockId, adaptiveSubdivision_rand, 0},
      {imageSamplerBlockId, 84, adaptiveSubdivisionSamplerBlockId, imageSampler_outline, 1},
      {imageSamplerBlockId, 85, adaptiveSubdivisionSamplerBlockId, imageSampler_mtlID, 1},
      {imageSamplerBlockId, 86, adaptiveSubdivisionSamplerBlockId, imageSampler_normal, 1},
      {imageSamplerBlockId, 87, adaptiveSubdivisionSamplerBlockId, imageSamper_normal_threshold, 0.2},
      {imageSamplerBlockId, 88, adaptiveSubdivisionSamplerBlockId, imageSampler_zvalue, 1},
      {imageSamplerBlockId, 89, adaptiveSubdivisionSamplerBlockId, imageSampler_zvalue_threshold, 8},
  };
  auto set = [&](BlockID b, ParamID id, double value) {
    // SetValue is overloaded on the value's type, so the block is asked for the parameter's type
    // first. World distances are stored as floats.
    const int type = block(b)->GetParameterType(id);
    if (type == TYPE_FLOAT || type == TYPE_WORLD)
      block(b)->SetValue(id, 0, static_cast<float>(value));
    else
      block(b)->SetValue(id, 0, static_cast<int>(value));
  };
  auto get = [&](BlockID b, ParamID id) {
    const int type = block(b)->GetParameterType(id);
    return type == TYPE_FLOAT || type == TYPE_WORLD ? static_cast<double>(block(b)->GetFloat(id))
                                                    : static_cast<double>(block(b)->GetInt(id));
  };
  for (const Move& m : migrationA) set(m.from, m.fromId, m.value);
  for (const Move& m : migrationB) set(m.from, m.fromId, m.value);
  // These two lie outside the tables because they are not plain moves: 35 must not be carried
  // over, and 67 is converted on the way.
  block(imageSamplerBlockId)->SetValue(35, 0, 1);
  block(motionBlurBlockId)->SetValue(67, 0, 36);
  auto* slotTarget = newRenderer();
  // Fills reference 0 so that the check after the load shows the upgrade emptying it.
  renderer->ReplaceReference(0, slotTarget);
  block(systemBlockId)->SetValue(system_keloLog_file, 0, "c:/upgraded.txt");

  // A single load of a version 0 file runs both migrations, so both tables are checked after it.
  ASSERT_EQ(load(ChunkFile().chunk(0x104, version(0)).bytes()), IO_OK);
  // The tolerance absorbs the float storage: 0.7 held as a float is off by about 1e-8.
  for (const Move& m : migrationA) EXPECT_NEAR(get(m.into, m.intoId), m.value, 1e-6) << "A " << m.intoId;
  for (const Move& m : migrationB) EXPECT_NEAR(get(m.into, m.intoId), m.value, 1e-6) << "B " << m.intoId;
  // The square root of 37 is about 6.08, which rounds down to 6.
  EXPECT_EQ(block(cameraBlockId)->GetInt(moblur_qmc_minSamples), 6) << "floor(sqrt(36 + 1))";
  EXPECT_EQ(block(fixedSamplerBlockId)->GetInt(fixedRate_rand), 0) << "parameter 35 stays where it was";
  EXPECT_EQ(renderer->GetReference(0), nullptr);
  // The log went to the file the settings name.
  rendererLog().logMessage(0, 20000, "after the upgrade\n");
  // The log's c:/ path is found below KELO_DRIVE_ROOT under /c, so that variable must be set for
  // this test.
  std::ifstream upgraded(std::string(std::getenv("KELO_DRIVE_ROOT")) + "/c/upgraded.txt");
  std::string contents((std::istreambuf_iterator<char>(upgraded)), {});
  EXPECT_NE(contents.find("after the upgrade"), std::string::npos);
  // The log is shared with the other tests, so it is pointed back at its usual file.
  rendererLog().redirectLog("c:/kelolog.txt");
}

TEST_F(Persistence, MigrationBIsSkippedWithoutTheImageSamplerBlock) {
  block(imageSamplerBlockId)->SetValue(fixedRate_subdivs, 0, 9);
  renderer->ReplaceReference(settingsBlockRef(imageSamplerBlockId), nullptr);
  // Version 1 leaves migration B due and A not. With its source block gone, B has to be passed
  // over, the target keeps its 1, and the version still rises to 4.
  ASSERT_EQ(load(ChunkFile().chunk(0x104, version(1)).bytes()), IO_OK);
  EXPECT_EQ(block(fixedSamplerBlockId)->GetInt(fixedRate_subdivs), 1);
  EXPECT_EQ(renderer->getSettingsVersion(), 4);
}

TEST_F(Persistence, AClonesCopiesTheBlocksItsOwnKernelAndSharesTheViewNode) {
  // The font chunk ends after its first field, a height of -30. The copy is later expected to have
  // -13, so a font carried over from this renderer would show.
  ASSERT_EQ(load(ChunkFile().chunk(0x104, version(4)).chunk(0x102, Bytes().i32(-30)).bytes()), IO_OK);
  auto* node = new INode("view");
  renderer->ReplaceReference(KRender::viewNodeRef, node);
  auto* slotTarget = newRenderer();
  renderer->ReplaceReference(0, slotTarget);
  block(cameraBlockId)->SetValue(dof_distance, 0, 250.0f);
  auto* kernel = static_cast<TestKernel*>(renderer->getFilterKernel());
  ASSERT_NE(kernel, nullptr);
  // A size set on the kernel object itself marks it; the copy must be another object with the same
  // size.
  kernel->sizeX = 2.5;

  RemapDir remap;
  const size_t before = rendertest::logLines().size();
  auto* copy = static_cast<KRender*>(renderer->Clone(remap));
  ASSERT_NE(copy, nullptr);
  EXPECT_GE(indentAfter(before, "Cloning KRender."), 0);
  EXPECT_EQ(remap.FindMapping(renderer), copy);
  EXPECT_EQ(copy->GetReference(KRender::viewNodeRef), node);
  auto* copiedKernel = static_cast<TestKernel*>(copy->getFilterKernel());
  ASSERT_NE(copiedKernel, nullptr);
  EXPECT_NE(copiedKernel, kernel);
  EXPECT_EQ(copiedKernel->sizeX, 2.5);
  EXPECT_EQ(remap.FindMapping(kernel), nullptr) << "the kernel is cloned outside the caller's directory";
  ASSERT_NE(copy->GetReference(0), nullptr);
  // The object in slot 0 is cloned through the caller's directory, unlike the kernel, so the
  // directory must lead from the original to the copy's reference.
  EXPECT_EQ(remap.FindMapping(slotTarget), copy->GetReference(0));
  // Block ids start at 1, and the last one equals the count.
  for (BlockID id = 1; id <= settingsBlockCount; id++) {
    ASSERT_NE(copy->getBlock(id), block(id)) << id;
    EXPECT_EQ(copy->getBlock(id)->GetOwner(), copy) << id;
  }
  EXPECT_EQ(copy->getBlock(cameraBlockId)->GetFloat(dof_distance), 250.0f);
  EXPECT_EQ(copy->getStampFont().lfHeight, -13) << "the stamp font is a new renderer's";
  // Changing the source after the cloning shows that the two blocks share no storage: the copy
  // keeps 250.
  block(cameraBlockId)->SetValue(dof_distance, 0, 1.0f);
  EXPECT_EQ(copy->getBlock(cameraBlockId)->GetFloat(dof_distance), 250.0f);
  copy->DeleteThis();
  // The node is the test's own. The copy goes first, then this renderer's reference, so neither
  // still refers to the node when it is deleted.
  renderer->ReplaceReference(KRender::viewNodeRef, nullptr, FALSE);
  node->DeleteThis();
}

}  // namespace
