// Raw image files written and read tag by tag, against byte layouts built field by field here.
#include "rifile.h"

#include "filebytes.h"
#include "foundation/memorystream.h"
#include "sobrane/renderchannel.h"
#include "testing/tempfolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Little-endian fields appended one by one.
struct Bytes {
  // The bytes laid down so far; data.size() therefore doubles as the file offset of whatever is
  // appended next, which the tests use to work out tag offsets.
  std::vector<unsigned char> data;
  // The low byte goes first whatever the host's byte order, so 263 (0x107) becomes 07 01 00 00.
  // Returning *this lets a whole record be written as one chain.
  Bytes &u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return *this;
  }
  Bytes &u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) data.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return *this;
  }
  // The bit pattern is taken through memcpy and not converted, so a value compares exactly in the
  // file, including negative ones.
  Bytes &f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return u32(bits);
  }
  // Pads a short string with zeros up to width and cuts a longer one. No terminator is added when
  // the string fills the field, which is how "PMKL" takes exactly 4 bytes.
  Bytes &text(const char *s, size_t width) {
    const size_t n = std::strlen(s);
    for (size_t i = 0; i < width; ++i) data.push_back(i < n ? static_cast<unsigned char>(s[i]) : 0);
    return *this;
  }
  // The header takes 4 + 4 + 4 + 8 + 12 = 32 bytes, so the first tag starts at offset 32 and the
  // index offset occupies bytes 12 to 19. Both numbers are used directly further down.
  Bytes &fileHeader(uint64_t indexOffset) { return text("PMKL", 4).u32(1).u32(2).u64(indexOffset).u32(0).u32(0).u32(0); }
  // A tag header is ten 32-bit fields, 40 bytes: type, size and eight parameters, with zeros for
  // those not given. The size counts the header itself, so a tag without data has size 40.
  Bytes &tag(uint32_t type, uint32_t size, std::initializer_list<uint32_t> p) {
    u32(type).u32(size);
    for (size_t i = 0; i < 8; ++i) u32(i < p.size() ? p.begin()[i] : 0);
    return *this;
  }
};

std::string text(const ErrorChain &chain) {
  char buffer[2048];
  chain.getText(buffer, sizeof buffer);
  return buffer;
}

// Every call readAll makes, as text.
class RecordingReceiver : public RIFileReceiver {
public:
  std::vector<std::string> calls;
  // One copy of the payload per channelData call, in call order, so the contents can still be
  // compared after readAll has returned.
  std::vector<std::vector<unsigned char>> data;
  // Refuses the call of that number (counted from 0); -1 never.
  int refuse = -1;

  bool accept(const RITagHeader &h) override { return note("accept " + std::to_string(h.type)); }
  bool imageSize(int w, int h, float aspect) override {
    return note("size " + std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(aspect));
  }
  bool channelCount(int n) override { return note("count " + std::to_string(n)); }
  bool channelInfo(int index, int type, int id, const char *name) override {
    return note("info " + std::to_string(index) + " " + std::to_string(type) + " " + std::to_string(id) + " " + name);
  }
  // The int n is the payload's length in bytes, not its number of pixels. The call text leaves the
  // contents out; they go to data.
  bool channelData(const void *bytes, int n, int index, int left, int top, int w, int h, int p5, int p6) override {
    const auto *b = static_cast<const unsigned char *>(bytes);
    data.emplace_back(b, b + n);
    return note("data " + std::to_string(n) + " ch" + std::to_string(index) + " " + std::to_string(left) + "," +
                std::to_string(top) + " " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(p5) +
                " " + std::to_string(p6));
  }

private:
  // The call is recorded before the answer is worked out, so a refused call still shows up in
  // calls. With refuse = 1 the first call returns true and the second false; -1 matches no call
  // because the number starts at 0.
  bool note(const std::string &call) {
    calls.push_back(call);
    return static_cast<int>(calls.size()) - 1 != refuse;
  }
};

// The channel keeps the caller's pointer, so the pixel array has to outlive every write of the
// region. A null buffer is allowed and stands for a channel that is listed but has no pixels.
RIRegionChannel channel(uint32_t type, const char *name, uint32_t id, uint32_t extra, const void *buffer) {
  RIRegionChannel c;
  c.elementType = type;
  std::strncpy(c.name, name, sizeof c.name - 1);
  c.channelId = id;
  c.extra = extra;
  c.buffer = buffer;
  return c;
}

class RIFileTest : public ::testing::Test {
protected:
  // Declared before path because members are initialised in that order and path is built from it.
  TempFolder folder{"rifile"};
  std::string path = folder / "image.klimg";
};

// One file holds every kind of tag the writer makes; its bytes are checked field by field and it
// reads back the same through the index, the scan and readAll.
TEST_F(RIFileTest, EveryTagKindIsWrittenFieldByFieldAndReadBack) {
  // Two pixels for each kind of element, matching the region's 2 x 1 size: three floats, two
  // floats, one float, one int and three floats again.
  const float colour[2][3] = {{0.25f, 0.5f, 1.0f}, {2.0f, -1.0f, 0.0f}};
  const float uv[2][2] = {{0.1f, 0.2f}, {0.3f, 0.4f}};
  const float z[2] = {5.0f, 6.0f};
  const int32_t ids[2] = {-7, 9};
  const float normal[2][3] = {{0, 0, 1}, {1, 0, 0}};
  RIRegion region;
  region.left = 3;
  region.top = 4;
  region.width = 2;
  region.height = 1;
  // The first argument selects the data tag: types 2 and 5 give tag 258, 3 gives 259, 1 gives 260
  // and 4 gives 261. The region order here is also the order of the channel list, while the data
  // tags come out in reverse.
  region.channels = {channel(2, "RGB color", 126, 11, colour), channel(3, "UV", 40, 0, uv),
                     channel(1, "Z", 41, 0, z),          channel(4, "Object ID", 42, 1, ids),
                     channel(5, "Normals", 43, 2, normal), channel(9, "Unknown", 44, 0, z),
                     channel(1, "Empty", 45, 0, nullptr)};
  {
    RIFile file;
    ASSERT_TRUE(file.Create(path.c_str(), nullptr).isEmpty());
    ASSERT_TRUE(file.WriteHeader().isEmpty());
    // The 77 does not turn up in the expected bytes: tag 256 holds 8, 6 and six zeros.
    ASSERT_TRUE(file.writeImageSize(8, 6, 77).isEmpty());
    ASSERT_TRUE(file.writeTag257(1, 2, 3).isEmpty());
    ASSERT_TRUE(file.WTChannelInfo(&region).isEmpty());
    // 55 and 66 are passed through to parameters 5 and 6 of each data tag and come back as the
    // last two arguments of channelData.
    ASSERT_TRUE(file.WTRegion(&region, 0, 55, 66).isEmpty());
    EXPECT_EQ(file.lastError(), 0);
    ASSERT_TRUE(file.Close().isEmpty()) << text(file.Close());
  }

  // Channels from the last to the first: 5 (type 5, three floats), 3 (int), 2 (float), 1 (two
  // floats), 0 (three floats); 6 has no buffer and type 9 has no tag.
  Bytes want;
  want.fileHeader(0);  // patched below
  struct Placed {
    uint32_t offset;
    std::vector<unsigned char> header;
  };
  std::vector<Placed> placed;
  // The offset is noted before the header is appended, so it points at the tag's own start. The
  // header is kept as well because the index repeats it in full.
  auto tag = [&](uint32_t type, uint32_t size, std::initializer_list<uint32_t> p) {
    Bytes h;
    h.tag(type, size, p);
    placed.push_back({static_cast<uint32_t>(want.data.size()), h.data});
    want.data.insert(want.data.end(), h.data.begin(), h.data.end());
  };
  tag(256, 40, {8, 6});
  tag(257, 40, {1, 2, 3});
  // The parameters are the number of entries and the size of one: four 32-bit fields and a 64-byte
  // name make 80. The list starts at 32 + 40 + 40 = 112 and takes 600 bytes, so the first data tag
  // lies at 712.
  tag(262, 40 + 7 * 80, {7, 80});
  const struct {
    uint32_t type, id, extra;
    const char *name;
  } entries[] = {{2, 126, 11, "RGB color"}, {3, 40, 0, "UV"},       {1, 41, 0, "Z"},    {4, 42, 1, "Object ID"},
                 {5, 43, 2, "Normals"},     {9, 44, 0, "Unknown"}, {1, 45, 0, "Empty"}};
  for (uint32_t i = 0; i < 7; ++i)
    want.u32(i).u32(entries[i].type).u32(entries[i].id).u32(entries[i].extra).text(entries[i].name, 64);
  // Parameters of a data tag: channel identifier, left, top, width, height, the two values passed
  // through, and last the channel's position in the region. The size is 40 plus 2 pixels of 12
  // bytes.
  tag(258, 40 + 24, {43, 3, 4, 2, 1, 55, 66, 4});
  for (const auto &e : normal) want.f32(e[0]).f32(e[1]).f32(e[2]);
  tag(261, 40 + 8, {42, 3, 4, 2, 1, 55, 66, 3});
  want.u32(static_cast<uint32_t>(ids[0])).u32(static_cast<uint32_t>(ids[1]));
  tag(260, 40 + 8, {41, 3, 4, 2, 1, 55, 66, 2});
  want.f32(z[0]).f32(z[1]);
  tag(259, 40 + 16, {40, 3, 4, 2, 1, 55, 66, 1});
  for (const auto &e : uv) want.f32(e[0]).f32(e[1]);
  tag(258, 40 + 24, {126, 3, 4, 2, 1, 55, 66, 0});
  for (const auto &e : colour) want.f32(e[0]).f32(e[1]).f32(e[2]);
  // The data tags take 64, 48, 48, 56 and 64 bytes from 712 on, which puts the index at 992.
  const auto indexOffset = static_cast<uint32_t>(want.data.size());
  const uint32_t count = static_cast<uint32_t>(placed.size());
  // Appended directly and not through the lambda, because the index does not list itself. Each
  // entry is a 40-byte header and a 4-byte offset, so eight entries give a tag of 40 + 8 * 44 =
  // 392 bytes.
  want.tag(263, 40 + count * 44, {count});
  for (const Placed &p : placed) {
    want.data.insert(want.data.end(), p.header.begin(), p.header.end());
    want.u32(p.offset);
  }
  Bytes offset;
  offset.u64(indexOffset);
  // The offset is known once every tag is laid out, so the zero written with the header is
  // overwritten in place.
  std::copy(offset.data.begin(), offset.data.end(), want.data.begin() + 12);
  EXPECT_EQ(readBytes(path), want.data);

  // Through the index.
  RIFile file;
  ASSERT_TRUE(file.Open(path.c_str(), nullptr).isEmpty());
  ASSERT_EQ(file.readInfo(nullptr), 0);
  ASSERT_EQ(file.numTags(), static_cast<int>(count));
  for (int i = 0; i < file.numTags(); ++i) EXPECT_EQ(file.getTag(i)->offset, placed[static_cast<size_t>(i)].offset);
  EXPECT_EQ(file.findTag(256, 0), 0);
  // findTag includes the position it starts from: from 0 it finds the 258 at 3, from 4 the one at
  // 7. A start outside the list, on either side, answers -1, as does type 263, which the index
  // leaves out.
  EXPECT_EQ(file.findTag(258, 0), 3);
  EXPECT_EQ(file.findTag(258, 4), 7);
  EXPECT_EQ(file.findTag(258, 8), -1);
  EXPECT_EQ(file.findTag(263, 0), -1);
  EXPECT_EQ(file.findTag(256, -1), -1);
  // Unlike findTag, this looks behind the given position: from 3, itself a channel tag, it answers
  // 4. Tags 256, 257 and 262 at positions 0 to 2 are passed over.
  EXPECT_EQ(file.nextChannelTag(0), 3);
  EXPECT_EQ(file.nextChannelTag(3), 4);
  EXPECT_EQ(file.nextChannelTag(7), -1);
  EXPECT_EQ(file.getTag(8), nullptr);
  // The tag's size of 64 less its 40-byte header. That is also the space the caller must provide,
  // here six floats.
  EXPECT_EQ(file.getTagDataSize(7), 24);
  EXPECT_EQ(file.getTagDataSize(-1), -1);
  float got[6];
  ASSERT_EQ(file.readTagData(7, got), 0);
  EXPECT_EQ(std::memcmp(got, colour, sizeof got), 0);
  EXPECT_EQ(file.readTagData(8, got), -1);

  // The same file read by readAll, tag by tag.
  RecordingReceiver receiver;
  // Runs on the same open file after tags were read out of order, so the result must not depend on
  // where those reads left the stream.
  ASSERT_EQ(file.readAll(&receiver), 0);
  // Each tag is first offered through accept, and its contents follow as further calls. Tags 257
  // and 263 are offered too but have no callback of their own. The channel number in a data call
  // comes from the tag's last parameter, hence ch4 down to ch0.
  const std::vector<std::string> calls = {
      "accept 256",        "size 8 6 1.000000",
      "accept 257",        "accept 262",
      "count 7",           "info 0 2 126 RGB color",
      "info 1 3 40 UV",    "info 2 1 41 Z",
      "info 3 4 42 Object ID", "info 4 5 43 Normals",
      "info 5 9 44 Unknown",   "info 6 1 45 Empty",
      "accept 258",        "data 24 ch4 3,4 2x1 55 66",
      "accept 261",        "data 8 ch3 3,4 2x1 55 66",
      "accept 260",        "data 8 ch2 3,4 2x1 55 66",
      "accept 259",        "data 16 ch1 3,4 2x1 55 66",
      "accept 258",        "data 24 ch0 3,4 2x1 55 66",
      "accept 263"};
  EXPECT_EQ(receiver.calls, calls);
  ASSERT_EQ(receiver.data.size(), 5u);
  // Channel 0 was written last, so its pixels are the fifth payload.
  EXPECT_EQ(std::memcmp(receiver.data[4].data(), colour, 24), 0);
  EXPECT_TRUE(file.Close().isEmpty());

  // Without its index the file is scanned; the index tag itself then is a tag like the others.
  std::vector<unsigned char> bytes = readBytes(path);
  // Bytes 12 to 19 are the index offset; zero there means the file names no index.
  std::fill(bytes.begin() + 12, bytes.begin() + 20, 0);
  writeBytes(path, bytes);
  ASSERT_TRUE(file.Open(path.c_str(), nullptr).isEmpty());
  int bits = -1;
  ASSERT_EQ(file.readInfo(&bits), 0);
  // The identifiers of the data tags OR-ed together: 40 to 43 combine to 43, and with 126 that
  // makes 127.
  EXPECT_EQ(bits, 43 | 42 | 41 | 40 | 126);
  ASSERT_EQ(file.numTags(), static_cast<int>(count) + 1);
  EXPECT_EQ(file.getTag(static_cast<int>(count))->header.type, 263u);
  EXPECT_EQ(file.getTag(static_cast<int>(count))->offset, indexOffset);
}

// The channel list of the core's render channels: entries of index, type, identifier, kind and
// name; the tag is written but not indexed.
TEST_F(RIFileTest, TheRenderChannelListIsWrittenUnindexed) {
  // A stand-alone channel whose four getters supply the entry's fields. The pixel functions are
  // empty because writing the list needs no values.
  class Channel : public KUtils::RenderChannel {
  public:
    Channel(int type, int id, const char *name, int kind) : type_(type), id_(id), name_(name), kind_(kind) {}
    void clearBuffer(void *, int) override {}
    void zeroValue(void *, int) override {}
    void addValue(void *, const void *) override {}
    void addWeighted(void *, const void *, const KUtils::Color *, int, int) override {}
    void multiply(void *, const KUtils::Color *, int) override {}
    void mapValue(void *, const KUtils::ShadeFragment *, KUtils::ColorMapper *, int, double, double) override {}
    void reserved(void *, void *) override {}
    void getValue(int, int, void *, const KUtils::ShadeFragment *, const KUtils::ShadeFragment *, float, int) override {}
    int getValueType() override { return type_; }
    int getChannelId() override { return id_; }
    const char *getName() override { return name_; }
    int getKind() override { return kind_; }

  private:
    int type_, id_;
    const char *name_;
    int kind_;
  };
  // A name of 70 characters keeps its first 63 and the terminator.
  const std::string longName(70, 'n');
  Channel alpha(2, 125, "Alpha", 1), named(1, 7, longName.c_str(), 2);
  // The null entry is left out but still uses up its position: the two entries written carry
  // indices 0 and 2, and the count is 2.
  const std::vector<KUtils::RenderChannel *> channels = {&alpha, nullptr, &named};
  RIFile file;
  ASSERT_TRUE(file.Create(path.c_str(), nullptr).isEmpty());
  ASSERT_TRUE(file.WriteHeader().isEmpty());
  ASSERT_TRUE(file.WTChannelInfo(&channels).isEmpty());
  EXPECT_EQ(file.numTags(), 0);
  ASSERT_TRUE(file.Close().isEmpty());

  Bytes want;
  // The channel list follows the 32-byte header directly and takes 40 + 2 * 80 = 200 bytes, so the
  // index starts at 232. Having no entries, it is a bare 40-byte tag.
  want.fileHeader(32 + 40 + 160).tag(262, 200, {2, 80});
  want.u32(0).u32(2).u32(125).u32(1).text("Alpha", 64);
  want.u32(2).u32(1).u32(7).u32(2).text(longName.substr(0, 63).c_str(), 64);
  want.tag(263, 40, {0});
  EXPECT_EQ(readBytes(path), want.data);
  // A plain nullptr would fit both overloads of WTChannelInfo, so the cast picks the one for
  // render channels. The file is already closed at this point.
  EXPECT_EQ(file.WTChannelInfo(static_cast<const std::vector<KUtils::RenderChannel *> *>(nullptr)).getFirst()->code,
            -1);
}

// Appending reads the old index, cuts it off and closes with one index of old and new tags.
TEST_F(RIFileTest, AppendingLeavesOneIndexOfOldAndNewTagsAtTheEnd) {
  const float a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
  {
    RIFile file;
    ASSERT_TRUE(file.Create(path.c_str(), nullptr).isEmpty());
    ASSERT_TRUE(file.WriteHeader().isEmpty());
    ASSERT_TRUE(file.writeImageSize(1, 1, 0).isEmpty());
    ASSERT_TRUE(file.WT3Float(a, 126, 0, 0, 1, 1, 0, 0, 0).isEmpty());
    ASSERT_TRUE(file.Close().isEmpty());
  }
  // 32 for the header, 40 for the size tag, 52 for one pixel of three floats and 128 for an index
  // of two: 252 bytes. After the append it is 252 - 128 + 52 + 40 + 216 = 432.
  const size_t before = readBytes(path).size();
  RIFile file;
  ASSERT_TRUE(file.Append(path.c_str(), nullptr).isEmpty());
  // The old tags are read into the list before anything is written, so the new ones are added
  // behind them as numbers 2 and 3.
  ASSERT_EQ(file.readInfo(nullptr), 0);
  ASSERT_EQ(file.numTags(), 2);
  ASSERT_TRUE(file.WT3Float(b, 125, 0, 0, 1, 1, 0, 0, 1).isEmpty());
  // A data tag of no pixels is a bare header.
  ASSERT_TRUE(file.WTFloat(b, 41, 0, 0, 0, 5, 0, 0, 2).isEmpty());
  ASSERT_TRUE(file.Close().isEmpty());

  const std::vector<unsigned char> bytes = readBytes(path);
  // The old index (40 + 2 x 44 bytes) is replaced by the new tags and an index of four.
  EXPECT_EQ(bytes.size(), before - (40 + 2 * 44) + (40 + 12) + 40 + (40 + 4 * 44));
  ASSERT_TRUE(file.Open(path.c_str(), nullptr).isEmpty());
  ASSERT_EQ(file.readInfo(nullptr), 0);
  ASSERT_EQ(file.numTags(), 4);
  EXPECT_EQ(file.getTag(2)->header.p[0], 125u);
  // Width 0 times height 5 is no pixels, so nothing of b is written, yet the height is still
  // stored in parameter 4.
  EXPECT_EQ(file.getTag(3)->header.size, 40u);
  EXPECT_EQ(file.getTag(3)->header.p[4], 5u);
  RecordingReceiver receiver;
  EXPECT_EQ(file.readAll(&receiver), 0);
  // A second index tag would mean that the old one had been left in the middle of the file.
  EXPECT_EQ(std::count(receiver.calls.begin(), receiver.calls.end(), "accept 263"), 1);
}

// Files that are no raw image or whose tags do not add up are refused with the reader's codes;
// none hangs, reads past its end or allocates what it does not hold.
TEST_F(RIFileTest, MalformedFilesAreRefusedWithTheirCodes) {
  // Without an offset argument the header names no index, so readInfo has to scan the tags.
  const auto tagged = [](std::initializer_list<std::vector<unsigned char>> tags, uint64_t indexOffset = 0) {
    Bytes b;
    b.fileHeader(indexOffset);
    for (const auto &t : tags) b.data.insert(b.data.end(), t.begin(), t.end());
    return b.data;
  };
  // The zero bytes appended are independent of the size claimed in the header, which lets a case
  // state one length and hold another.
  const auto tag = [](uint32_t type, uint32_t size, std::initializer_list<uint32_t> p, size_t dataBytes = 0) {
    Bytes b;
    b.tag(type, size, p);
    b.data.resize(b.data.size() + dataBytes);
    return b.data;
  };
  std::vector<unsigned char> wrongMagic = tagged({tag(256, 40, {1, 1})});
  wrongMagic[0] = 'X';
  std::vector<unsigned char> trailing = tagged({tag(256, 40, {1, 1})});
  // Ten bytes are too few for a 40-byte tag header, but they are not a clean end of file either.
  trailing.resize(trailing.size() + 10);
  // Two expected results, since the readers judge the same file differently: a wrong magic is -2
  // to readInfo and -1 to readAll, and a bad index offset stops readInfo while readAll still walks
  // the tags and answers 0.
  struct Case {
    const char *what;
    std::vector<unsigned char> bytes;
    int readInfo;
    int readAll;
  };
  // In the case of data larger than the file, 0x10000 x 0x10000 pixels is 2^32, which is 0 in 32
  // bits, so a narrow product would pass it as empty. In the case of data larger than its tag, 2
  // pixels need 24 bytes but the tag claims 12; a scan that steps by the claimed size is left with
  // 12 stray bytes, hence -3.
  const Case cases[] = {
      {"unknown tags are skipped", tagged({tag(256, 40, {2, 2}), tag(999, 48, {}, 8), tag(7, 40, {})}), 0, 0},
      {"no header", {'P', 'M', 'K', 'L'}, -1, -1},
      {"wrong magic", wrongMagic, -2, -1},
      {"bytes after the last tag", trailing, -3, -1},
      {"a tag shorter than its header", tagged({tag(256, 39, {1, 1})}), -4, -1},
      {"a tag of size 0", tagged({tag(256, 0, {1, 1})}), -4, -1},
      {"an index offset at another tag", tagged({tag(256, 40, {1, 1})}, 32), -5, 0},
      {"an index offset past the end", tagged({tag(256, 40, {1, 1})}, 4096), -1, 0},
      {"an index of more entries than the file holds", tagged({tag(263, 40, {0x7FFFFFFF})}, 32), 0, 0},
      {"data larger than the file", tagged({tag(258, 40 + 12, {126, 0, 0, 0x10000, 0x10000}, 12)}), 0, -1},
      {"data larger than its tag", tagged({tag(258, 40 + 12, {126, 0, 0, 2, 1}, 24)}), -3, -1},
      {"a channel list of more entries than its tag", tagged({tag(262, 40 + 80, {0x7FFFFFFF, 80}, 80)}), 0, 0},
      {"a truncated channel list", tagged({tag(262, 40 + 160, {2, 80}, 80)}), 0, 0},
      // Some 53 million entries in the tag, one in the file: the read stops at the file's end.
      {"a channel list that runs far past the file", tagged({tag(262, 0xFFFFFFF0, {0x7FFFFFFF, 80}, 80)}), 0, 0},
  };
  // The file is opened afresh for each reader, so a failure in readInfo cannot influence what
  // readAll answers.
  for (const Case &c : cases) {
    writeBytes(path, c.bytes);
    RIFile file;
    ASSERT_TRUE(file.Open(path.c_str(), nullptr).isEmpty()) << c.what;
    EXPECT_EQ(file.readInfo(nullptr), c.readInfo) << c.what;
    file.Close();
    ASSERT_TRUE(file.Open(path.c_str(), nullptr).isEmpty()) << c.what;
    RecordingReceiver receiver;
    EXPECT_EQ(file.readAll(&receiver), c.readAll) << c.what;
    file.Close();
  }

  // An index entry that claims more data than the file holds answers no data size; one that lies
  // in the file does.
  Bytes index;
  // The file is 32 + 40 + 88 = 160 bytes long. The second entry's data runs from 100 + 40 to 144
  // and fits; the first one's claimed size reaches far beyond the end.
  index.fileHeader(32).tag(263, 40 + 88, {2}).tag(999, 0xFFFFFFF0, {}).u32(0).tag(260, 40 + 4, {}).u32(100);
  writeBytes(path, index.data);
  RIFile file;
  ASSERT_TRUE(file.Open(path.c_str(), nullptr).isEmpty());
  ASSERT_EQ(file.readInfo(nullptr), 0);
  ASSERT_EQ(file.numTags(), 2);
  EXPECT_EQ(file.getTagDataSize(0), -1);
  EXPECT_EQ(file.getTagDataSize(1), 4);
  char buffer[4];
  // A tag that is listed but whose data is not in the file gives -3, whereas a position outside
  // the list gave -1 in the test of all tag kinds.
  EXPECT_EQ(file.readTagData(0, buffer), -3);
  EXPECT_EQ(file.readTagData(1, buffer), 0);
  EXPECT_TRUE(file.Close().isEmpty());

  // A receiver's refusal ends the read.
  writeBytes(path, tagged({tag(256, 40, {2, 2})}));
  ASSERT_TRUE(file.Open(path.c_str(), nullptr).isEmpty());
  // The single tag leads to two calls, so 0 refuses accept and 1 refuses imageSize. Both rounds
  // use the same open file, which means readAll begins again at the first tag.
  for (int refuse : {0, 1}) {
    RecordingReceiver receiver;
    receiver.refuse = refuse;
    EXPECT_EQ(file.readAll(&receiver), -1) << refuse;
  }
  EXPECT_TRUE(file.Close().isEmpty());
  // After Close both readers answer -1, and readAll does so without needing a receiver.
  EXPECT_EQ(file.readInfo(nullptr), -1);
  EXPECT_EQ(file.readAll(nullptr), -1);
  const ErrorChain missing = file.Open((folder / "none.klimg").c_str(), nullptr);
  ASSERT_FALSE(missing.isEmpty());
  // rfind with position 0 compares the beginning alone. The text after the bracket is left open
  // because it describes the system's error.
  EXPECT_EQ(text(missing).rfind("[RIFile::Open] Error creating file \"" + (folder / "none.klimg") + "\" (", 0), 0u)
      << text(missing);
  EXPECT_EQ(missing.getFirst()->code, missing.getCode(0));
  EXPECT_NE(missing.getCode(0), 0);
}

// Writers name their failure: no stream, no buffer, and a stream that takes fewer bytes than it
// is given, which is a failed write whatever code the stream answers.
TEST_F(RIFileTest, FailedWritesAreReportedWithTheirPlaceAndMessage) {
  const float value[3] = {1, 2, 3};
  RIFile idle;
  EXPECT_EQ(text(idle.WriteHeader()), "[RIFile::WriteHeader] No file stream");
  // The place named is WriteTagHeader, as writeImageSize leaves the stream check to it; the data
  // writers check for themselves and give their own names.
  EXPECT_EQ(text(idle.writeImageSize(1, 1, 0)), "[RIFile::WriteTagHeader] No file stream");
  EXPECT_EQ(text(idle.WT3Float(value, 1, 0, 0, 1, 1, 0, 0, 0)), "[RIFile::WT3Float] No file stream");
  EXPECT_EQ(idle.lastError(), -1);
  EXPECT_EQ(text(idle.WTChan(value, 0, 0, "", 1, 2, 0, 0, 1, 1, 0, 0)), "[RIFile::WTChan] No file stream");
  // With neither stream nor region, the missing stream is what gets reported.
  EXPECT_EQ(text(idle.WTRegion(nullptr, 0, 0, 0)), "[RIFile::WTRegion] No file stream");
  EXPECT_EQ(text(idle.Close()), "[RIFile::Close] No file stream.\n");

  // 32 + 40 + 10 bytes of room: the header fits, the size tag fits, the data tag's header does not.
  std::vector<char> room(132);
  MemoryStream stream;
  // Gives the stream the first bytes of room as its whole capacity and rewinds it, so one stream
  // serves all the cases. The largest request, 32 + 40 + 40 + 20, is exactly the 132 bytes of
  // room.
  const auto withRoom = [&](int bytes) {
    stream.setBuffer(room.data(), bytes);
    stream.seek(0);
  };
  withRoom(82);
  RIFile file;
  ASSERT_TRUE(file.Create(nullptr, &stream).isEmpty());
  // The stream is present now, so the missing buffer is what gets reported.
  EXPECT_EQ(text(file.WT2Float(nullptr, 1, 0, 0, 1, 1, 0, 0, 0)), "[RIFile::WT2Float] No data buffer.");
  EXPECT_EQ(text(file.WTChan(nullptr, 0, 0, "", 1, 2, 0, 0, 1, 1, 0, 0)), "[RIFile::WTChan] No buffer channel.");
  EXPECT_EQ(text(file.WTChannelInfo(static_cast<const RIRegion *>(nullptr))), "[RIFile::WTChannelInfo] No region data.");
  // Element type 7 has no tag, so the call succeeds and writes nothing. Had it written a tag, the
  // header and the size tag below would no longer fit into the 82 bytes.
  EXPECT_TRUE(file.WTChan(value, 0, 0, "", 1, 7, 0, 0, 1, 1, 0, 0).isEmpty());
  ASSERT_TRUE(file.WriteHeader().isEmpty());
  ASSERT_TRUE(file.writeImageSize(1, 1, 0).isEmpty());
  // The outer failure comes first and its cause on the next line. The write already stops at the
  // tag header, so it does not matter that the buffer holds floats.
  EXPECT_EQ(text(file.WTInt(value, 1, 0, 0, 1, 1, 0, 0, 0)),
            "[RIFile::WTInt] Error writing tag header.\n[RIFile::WriteTagHeader] Error writing to stream.");
  EXPECT_EQ(file.lastError(), -1);

  // A region whose channel fails closes the file.
  RIRegion region;
  region.width = region.height = 1;
  region.channels = {channel(2, "RGB color", 126, 0, value)};
  // Exactly the header and the size tag, so the region's first data tag finds no room at all.
  withRoom(32 + 40);
  ASSERT_TRUE(file.Create(nullptr, &stream).isEmpty());
  ASSERT_TRUE(file.WriteHeader().isEmpty());
  ASSERT_TRUE(file.writeImageSize(1, 1, 0).isEmpty());
  EXPECT_EQ(text(file.WTRegion(&region, 0, 0, 0)),
            "[RIFile::WTRegion] Error writing channel buffer.\n[RIFile::WT3Float] Error writing tag header.\n"
            "[RIFile::WriteTagHeader] Error writing to stream.");
  // WTRegion has already let go of the stream, so there is nothing left to close.
  EXPECT_EQ(text(file.Close()), "[RIFile::Close] No file stream.\n");

  // The index does not fit: Close says so and still closes.
  withRoom(32 + 40 + 40 + 20);
  ASSERT_TRUE(file.Create(nullptr, &stream).isEmpty());
  ASSERT_TRUE(file.WriteHeader().isEmpty());
  ASSERT_TRUE(file.writeImageSize(1, 1, 0).isEmpty());
  EXPECT_EQ(text(file.Close()), "[RIFile::Close] Error writing info tags buffer.");
  EXPECT_EQ(text(file.Close()), "[RIFile::Close] No file stream.\n");

  // A header cut short.
  withRoom(20);
  ASSERT_TRUE(file.Create(nullptr, &stream).isEmpty());
  EXPECT_EQ(text(file.WriteHeader()), "[RIFile::WriteHeader] Error writing to stream.");
}

} // namespace
