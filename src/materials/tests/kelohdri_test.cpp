// The HDRI map on images written by the test's RGBE writer: loading from files and image file
// lists with its log lines, the block layout, the five projections with rotations and flips,
// filtering, multiplier and gamma, and the map as the host keeps it (files, scenes, clones).
#include "materials/kelohdri.h"

#include "driver/kelo.h"
#include "driver/sequencedata.h"
#include "foundation/krenderclassid.h"
#include "host/bitmap.h"
#include "host/coreinterface.h"
#include "host/iload.h"
#include "host/isave.h"
#include "host/nameenumcallback.h"
#include "host/paramblock.h"
#include "host/remapdir.h"
#include "host/renderer.h"
#include "host/tests/testshadecontext.h"
#include "materials/kelomtl.h"
#include "materials/tests/kelomtltesting.h"
#include "materialsfixture.h"
#include "memorylimit.h"
#include "rgbewriter.h"
#include "sanitizers.h"
#include "testing/tempfolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

namespace {

using rgbetest::Pixel;
using Ptr = std::unique_ptr<KeloHDRI, kelomtltest::DeleteTarget>;

constexpr float pi = 3.14159265f;

// A renderer of this renderer's class, as the host's current renderer.
class KeloClassRenderer : public Renderer {
public:
  // The class ID is what the map can recognise the current renderer by when it decides whether to
  // write log lines.
  Class_ID ClassID() override { return KRenderClassId; }
};

// While it lives, this renderer is the host's current one and the global driver runs a sequence
// whose progress callback records the log.
class RenderLog {
public:
  // The renderer is assigned before the sequence begins and the callback is set before the driver
  // gets the data. Both are members, so they live as long as the sequence that uses them.
  RenderLog() {
    GetCOREInterface()->AssignCurRenderer(&renderer_);
    data_.progress = &progress;
    data_.numThreads = 1;
    getRenderDriver()->beginSequence(data_);
  }
  ~RenderLog() {
    // The sequence ends while the progress callback still exists, and the host then lets go of a
    // renderer that is about to be destroyed.
    getRenderDriver()->endSequence();
    GetCOREInterface()->AssignCurRenderer(nullptr);
  }
  // The map's lines: from "Loading HDRI map" on, each with its level.
  std::vector<std::string> mapLines() const {
    std::vector<std::string> out;
    bool started = false;
    for (const auto &line : progress.lines) {
      // Lines logged before the map's first one, such as any from the driver starting its
      // sequence, are left out. Once the map has started, everything is kept, so an unexpected
      // extra line fails the comparison.
      started = started || line.text.rfind("Loading HDRI map", 0) == 0;
      if (started)
        out.push_back(std::to_string(line.level) + " " + line.text);
    }
    return out;
  }

  drivertest::TestProgress progress;

private:
  KeloClassRenderer renderer_;
  KUtils::SequenceData data_;
};

// A shade context of another renderer whose world frame is its own turned by 90 degrees about
// z: VectorTo(v, world) gives (-v.y, v.x, v.z). It records the map channel asked for.
class TurnedContext : public TestShadeContext {
public:
  // -1 is no valid channel, so it shows that no coordinates were asked for.
  int channelAsked = -1;
  Point3 VectorTo(const Point3 &p, RefFrame) override { return Point3(-p.y, p.x, p.z); }
  Point3 UVW(int channel) override {
    channelAsked = channel;
    return uvw;
  }
};

// Texel (x, y) of a coordinate image is (x, y, 7), so a lookup's red and green are its position.
std::vector<Pixel> coordinatePixels(int width, int height) {
  // Rows are stored one after another from y = 0. With an exponent of 136 the scale is 2^0, so
  // each mantissa is read back as its own number. The casts hold for sizes up to 256.
  std::vector<Pixel> pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels.push_back({static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7, 136});
  return pixels;
}

// The pixels follow the header uncompressed, four bytes each, which suits the small images here.
std::string flatImage(int width, int height, const std::vector<Pixel> &pixels) {
  return rgbetest::header(width, height) + rgbetest::flat(pixels);
}

// An image of one grey texel: the mantissa times 2^(exponent - 136).
std::string singleTexel(uint8_t mantissa, uint8_t exponent = 136) {
  // For example, mantissa 128 with the default exponent gives 128, and with exponent 128 it gives
  // 128 * 2^-8 = 0.5. A single texel answers every lookup alike, so the colour tells which file
  // was loaded.
  return flatImage(1, 1, {{mantissa, mantissa, mantissa, exponent}});
}

class HDRIMap : public materialstest::MaterialsFixture {
protected:
  // Without a file name the parameter is left at its default, and nothing is loaded in either
  // case: the tests call LoadMapFiles themselves.
  Ptr newMap(const std::string &file = {}) {
    Ptr map(new KeloHDRI());
    if (!file.empty())
      map->GetParamBlock(0)->SetValue(KeloHDRI::fileName, 0, file.c_str());
    return map;
  }
  // The type of the argument picks the overload, so angles and factors are passed as floats (0.0f,
  // not 0) and switches and types as ints.
  void set(KeloHDRI &map, ParamID id, float value) { map.GetParamBlock(0)->SetValue(id, 0, value); }
  void set(KeloHDRI &map, ParamID id, int value) { map.GetParamBlock(0)->SetValue(id, 0, value); }
  // Parameters set through the block reach the lookups with this call, so it follows each group of
  // changes.
  void update(KeloHDRI &map) {
    Interval valid = FOREVER;
    map.Update(0, valid);
  }
  // A map of the coordinate image of width x height, loaded and updated.
  Ptr coordinateMap(int width, int height, int type) {
    // Every call in a test writes the same file again. That is fine because the image is loaded
    // before the function returns.
    const std::string file = write("coords.hdr", flatImage(width, height, coordinatePixels(width, height)));
    Ptr map = newMap(file);
    set(*map, KeloHDRI::mapType, type);
    map->LoadMapFiles(0);
    update(*map);
    return map;
  }
  std::string write(const std::string &name, const std::string &bytes) {
    const std::string path = folder / name;
    EXPECT_TRUE(rgbetest::writeBytes(path, bytes));
    return path;
  }
  // The lookup in direction d through a shade context of another renderer (world frame = own).
  AColor look(KeloHDRI &map, const Point3 &d) {
    // The context is new for each lookup, so nothing carries over from one direction to the next.
    TestShadeContext sc;
    sc.view = d;
    return map.EvalColor(sc);
  }
  static float degrees(float a) { return a * pi / 180.0f; }

  // The fixture owns the folder, so each test starts with an empty one and files of the same name
  // in different tests do not meet.
  TempFolder folder{"kelohdri"};
};

// Red and green may carry small rounding errors from the projection. Blue is 7 in every texel, so
// blending must leave it at exactly 7, and an alpha of 1 tells a real lookup from the 0 of a map
// without an image.
void expectPosition(const AColor &c, float u, float v) {
  EXPECT_NEAR(c.r, u, 1e-4f);
  EXPECT_NEAR(c.g, v, 1e-4f);
  EXPECT_EQ(c.b, 7.0f);
  EXPECT_EQ(c.a, 1.0f);
}

TEST_F(HDRIMap, ParametersAndInterfaces) {
  Ptr map = newMap();
  IParamBlock2 *block = map->GetParamBlock(0);
  struct Row {
    ParamID id;
    const char *name;
    ParamType2 type;
  } rows[] = {{KeloHDRI::fileName, "HDRIMapName", TYPE_FILENAME},  {KeloHDRI::multiplier, "multiplier", TYPE_FLOAT},
              {KeloHDRI::mapType, "mapType", TYPE_INT},             {KeloHDRI::horizontalRotation, "horizontalRotation", TYPE_ANGLE},
              {KeloHDRI::verticalRotation, "verticalRotation", TYPE_ANGLE}, {KeloHDRI::horizontalFlip, "horizontalFlip", TYPE_BOOL},
              {KeloHDRI::verticalFlip, "verticalFlip", TYPE_BOOL},  {KeloHDRI::mapChannel, "mapChannel", TYPE_INT},
              {KeloHDRI::gamma, "gamma", TYPE_FLOAT}};
  // The internal names and types are part of what scenes and scripts rely on, so each is checked
  // against the id it belongs to.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const ParamDef *def = block->GetParamDef(row.id);
    ASSERT_NE(def, nullptr);
    EXPECT_STREQ(def->int_name, row.name);
    EXPECT_EQ(def->type, row.type);
  }
  // The host may give an unset file name as null or as an empty string. Both count as no file.
  const char *name = block->GetStr(KeloHDRI::fileName);
  EXPECT_TRUE(name == nullptr || name[0] == '\0');
  EXPECT_EQ(block->GetFloat(KeloHDRI::multiplier), 1.0f);
  EXPECT_EQ(block->GetInt(KeloHDRI::mapType), 0);
  EXPECT_EQ(block->GetInt(KeloHDRI::mapChannel), 1);
  EXPECT_EQ(block->GetFloat(KeloHDRI::gamma), 1.0f);
  EXPECT_EQ(block->GetParamDef(KeloHDRI::mapChannel)->range_high.i, 99);
  EXPECT_EQ(block->GetParamDef(KeloHDRI::gamma)->range_low.f, 0.0f);
  EXPECT_EQ(block->GetParamDef(KeloHDRI::multiplier)->range_low.f, -1000000.0f);

  EXPECT_EQ(map->GetInterface(I_SUBMAP), static_cast<ISubMap *>(map->GetInterface(I_SUBMAP)));
  EXPECT_EQ(static_cast<ISubMap *>(map->GetInterface(I_SUBMAP))->NumSubTexmaps(), 0);
  EXPECT_EQ(map->GetInterface(keloObjectInterfaceIdA), map.get());
  EXPECT_EQ(map->GetInterface(keloObjectInterfaceIdB), map.get());
  EXPECT_EQ(map->GetInterface(0x28072005), static_cast<TexmapResolutionInterface *>(map.get()));
  // There are two reference slots, and the second is empty.
  EXPECT_EQ(map->NumRefs(), 2);
  EXPECT_EQ(map->GetReference(1), nullptr);
  EXPECT_EQ(map->SubAnimName(0), "Params");
  EXPECT_EQ(map->SubAnimName(1), "");
  // Starting from -1 shows that the map writes both numbers even without an image, and does not
  // just leave them alone.
  int width = -1, height = -1;
  map->getResolution(width, height);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  EXPECT_EQ(look(*map, Point3(0, 0, 1)).a, 0.0f);
}

TEST_F(HDRIMap, LoadsAndLogsOnlyWithThisRendererAndAProgressCallback) {
  const std::string file = write("sky.hdr", singleTexel(128));
  Ptr map = newMap(file);
  map->SetName("sky");
  {
    // The inner block ends the sequence and withdraws the renderer, so what follows starts without
    // them.
    RenderLog log;
    map->LoadMapFiles(0);
    EXPECT_EQ(log.mapLines(), (std::vector<std::string>{"30000 Loading HDRI map 'sky'\n",
                                                        "30000 HDRI file \"" + file + "\" successfully loaded\n"}));
  }
  EXPECT_EQ(look(*map, Point3(0, 0, 1)).r, 128.0f);
  int width = 0, height = 0;
  map->getResolution(width, height);
  EXPECT_EQ(width, 1);
  EXPECT_EQ(height, 1);
  // Another renderer current: the same load, without a line.
  drivertest::TestProgress progress;
  KUtils::SequenceData data;
  data.progress = &progress;
  data.numThreads = 1;
  getRenderDriver()->beginSequence(data);
  // RenderBegin drops the image. Without it the second load would find the same name and frame and
  // read nothing, and the silence would prove little.
  map->RenderBegin(0, 0);
  map->LoadMapFiles(0);
  getRenderDriver()->endSequence();
  for (const std::string &text : progress.texts())
    EXPECT_EQ(text.find("HDRI"), std::string::npos) << text;
  // The image is there again, so the missing lines mean a silent load and not a skipped one.
  EXPECT_FALSE(map->image().empty());
  // This renderer current but no sequence running: loaded without a log to write to.
  KeloClassRenderer renderer;
  GetCOREInterface()->AssignCurRenderer(&renderer);
  map->RenderBegin(0, 0);
  map->LoadMapFiles(0);
  // The renderer is a local object, so the host must stop pointing to it before the test returns.
  GetCOREInterface()->AssignCurRenderer(nullptr);
  EXPECT_EQ(look(*map, Point3(0, 0, 1)).r, 128.0f);
}

TEST_F(HDRIMap, FailuresLeaveNoImageWithTheirMessages) {
  const std::string good = write("good.hdr", singleTexel(128));
  // The text stops after its format line, with no image size, so reading fails in the header.
  const std::string cut = write("cut.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n");
  // Texels take 12 bytes and a block 10485760. A row of 873814 needs 10485768 bytes, 8 more than
  // one block holds, and is refused as a header error. One texel fewer, 10485756 bytes, would fit.
  const std::string wide = write("wide.hdr", rgbetest::header(873814, 1) + std::string(873814 * 4, '\x80'));
  // The header of this one is accepted, so the error must name the rgbe data instead.
  const std::string shortData = write("short.hdr", rgbetest::header(9, 1) + std::string{2, 2, 0, 9, char(137), 1, char(137), 1, char(137), 1, 0, 1});
  // A pipe exists under its name but is no regular file, and opening it for reading would wait for
  // a writer. The map has to treat it as not found, with the same lines as for a missing file.
  mkfifo((folder / "pipe.hdr").c_str(), 0600);
  const std::string missing = folder / "missing.hdr";
  struct Case {
    std::string file;
    // The expected lines after the first one. The number in front is the level: 0 for errors,
    // 10000 for the notice that the search goes on, 30000 for progress.
    std::vector<std::string> lines;
  } cases[] = {
      {cut, {"0 Error reading HDRI header from file \"" + cut + "\"\n"}},
      {wide, {"0 Error reading HDRI header from file \"" + wide + "\"\n"}},
      {shortData, {"0 Error reading HDRI rgbe data from file \"" + shortData + "\"\n"}},
      {missing,
       {"10000 Could not find exact HDRI file \"" + missing + "\"; looking in Max paths\n",
        "0 Error opening HDRI file \"" + missing + "\"\n"}},
      {folder / "pipe.hdr",
       {"10000 Could not find exact HDRI file \"" + folder / "pipe.hdr" + "\"; looking in Max paths\n",
        "0 Error opening HDRI file \"" + folder / "pipe.hdr" + "\"\n"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    // Each case starts with an image that loaded properly, so an empty image at the end means the
    // failed load removed it and did not merely fail to add one.
    Ptr map = newMap(good);
    map->SetName("m");
    map->LoadMapFiles(0);
    ASSERT_FALSE(map->image().empty());
    map->GetParamBlock(0)->SetValue(KeloHDRI::fileName, 0, c.file.c_str());
    // The log starts after the good load, so its lines belong to the failing load alone.
    RenderLog log;
    // Anything the load prints to standard error is caught and dropped; the comparison uses the
    // lines from the progress callback.
    testing::internal::CaptureStderr();
    map->LoadMapFiles(0);
    testing::internal::GetCapturedStderr();
    std::vector<std::string> expected = {"30000 Loading HDRI map 'm'\n"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(log.mapLines(), expected);
    EXPECT_TRUE(map->image().empty());
    EXPECT_EQ(look(*map, Point3(0, 0, 1)).a, 0.0f);
  }
}

TEST_F(HDRIMap, FindsAFileInTheMapPaths) {
  TempFolder maps{"kelohdrimaps"};
  ASSERT_TRUE(rgbetest::writeBytes(maps / "elsewhere.hdr", singleTexel(64)));
  TheManager->AddMapPath(maps.path().c_str());
  // The named folder does not hold the file. Only its last part, elsewhere.hdr, can be found in
  // the map path added above.
  Ptr map = newMap(folder / "elsewhere.hdr");
  RenderLog log;
  map->LoadMapFiles(0);
  EXPECT_EQ(look(*map, Point3(0, 0, 1)).r, 64.0f);
  // The three lines are the start, the notice that the exact file was not found, and the success,
  // which names the file actually read and not the one in the parameter.
  ASSERT_EQ(log.mapLines().size(), 3u);
  EXPECT_EQ(log.mapLines()[2], "30000 HDRI file \"" + maps / "elsewhere.hdr" + "\" successfully loaded\n");
}

TEST_F(HDRIMap, ImageFileListsChooseTheEntryByFrame) {
  ASSERT_TRUE(rgbetest::writeBytes(folder / "a.hdr", singleTexel(10)));
  ASSERT_TRUE(rgbetest::writeBytes(folder / "b.hdr", singleTexel(20)));
  TempFolder other{"kelohdriother"};
  ASSERT_TRUE(rgbetest::writeBytes(other / "c.hdr", singleTexel(30)));
  // Both lists give the same three images by a bare name and by full paths. The bare name can only
  // be found next to the list, and lines starting with a semicolon are no entries. The second list
  // adds CRLF line ends and an upper-case extension.
  const std::string lists[] = {
      write("frames.ifl", "; sky over the frames\na.hdr\n" + folder / "b.hdr" + "\n;again\n" + other / "c.hdr"),
      write("crlf.IFL", "; sky over the frames\r\na.hdr\r\n" + folder / "b.hdr" + "\r\n" + other / "c.hdr" + "\r\n"),
  };
  for (const std::string &list : lists) {
    SCOPED_TRACE(list);
    Ptr map = newMap(list);
    // The frame wraps around the three entries: frame 4 takes entry 1, and frame -1 takes entry 2,
    // the last. A plain remainder would give -1 for the latter.
    for (auto [frame, value] : {std::pair{0, 10}, {1, 20}, {2, 30}, {4, 20}, {-1, 30}}) {
      map->LoadMapFiles(frame * GetTicksPerFrame());
      EXPECT_EQ(look(*map, Point3(0, 0, 1)).r, float(value)) << frame;
    }
  }
  // A list without the frame or entries.
  Ptr map = newMap(write("empty.ifl", "; nothing\n"));
  RenderLog log;
  map->LoadMapFiles(0);
  EXPECT_TRUE(map->image().empty());
  // With no entries there is nothing to wrap the frame around, so the map stops with this error
  // and divides by nothing.
  EXPECT_EQ(log.mapLines().back(), "0 Could not find frame 0 in .ifl file \"" + folder / "empty.ifl" + "\"\n");
}

TEST_F(HDRIMap, ReadsAgainOnlyForAnotherFrameOrName) {
  const std::string entry = write("one.hdr", singleTexel(10));
  Ptr map = newMap(write("one.ifl", "one.hdr\n" + write("two.hdr", singleTexel(20)) + "\n"));
  map->LoadMapFiles(0);
  EXPECT_EQ(look(*map, Point3(0, 0, 1)).r, 10.0f);
  // The file changes on disk behind the map. The next load is for the same frame and name, so the
  // value stays 10.
  ASSERT_TRUE(rgbetest::writeBytes(entry, singleTexel(11)));
  map->LoadMapFiles(0);
  EXPECT_EQ(look(*map, Point3(0, 0, 1)).r, 10.0f);
  map->LoadMapFiles(GetTicksPerFrame());
  EXPECT_EQ(look(*map, Point3(0, 0, 1)).r, 20.0f);
  // Going back to frame 0 is a change of frame, so the entry is read again and now gives 11. Only
  // the last image is kept, not one per frame.
  map->LoadMapFiles(0);
  EXPECT_EQ(look(*map, Point3(0, 0, 1)).r, 11.0f);
  // A single image is kept across frames until the name changes or a render begins.
  Ptr single = newMap(entry);
  single->LoadMapFiles(0);
  ASSERT_TRUE(rgbetest::writeBytes(entry, singleTexel(12)));
  // The file holds 12 by now, but for a single image the time does not matter, so 11 remains.
  single->LoadMapFiles(5 * GetTicksPerFrame());
  EXPECT_EQ(look(*single, Point3(0, 0, 1)).r, 11.0f);
  // The name written is the same as before: setting the parameter is enough to cause a new read.
  single->GetParamBlock(0)->SetValue(KeloHDRI::fileName, 0, entry.c_str());
  single->LoadMapFiles(0);
  EXPECT_EQ(look(*single, Point3(0, 0, 1)).r, 12.0f);
  ASSERT_TRUE(rgbetest::writeBytes(entry, singleTexel(13)));
  // RenderEnd drops the image too, so a file edited between two renders is picked up.
  single->RenderEnd(0);
  single->LoadMapFiles(0);
  EXPECT_EQ(look(*single, Point3(0, 0, 1)).r, 13.0f);
}

TEST_F(HDRIMap, AnImageTallerThanOneBlockReadsAcrossTheBoundary) {
  // A row takes 32767 * 12 = 393204 bytes, so a block of 10485760 bytes holds 26 whole rows.
  // Thirty rows need a second block for the last four.
  const int width = 32767, height = 30;
  std::vector<Pixel> pixels;
  // Red holds the row, and green and blue hold the low and high byte of the column, since a column
  // up to 32766 does not fit one byte. Each texel thus states its own position.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels.push_back({static_cast<uint8_t>(y), static_cast<uint8_t>(x & 0xff), static_cast<uint8_t>(x >> 8), 136});
  Ptr map = newMap(write("tall.hdr", rgbetest::header(width, height) + rgbetest::encoded(pixels, width)));
  set(*map, KeloHDRI::mapType, int(HDRILookup::explicitChannel));
  map->LoadMapFiles(0);
  update(*map);
  const HDRIImage &image = map->image();
  ASSERT_EQ(image.rowsPerBlock(), 10485760 / (width * 12));
  ASSERT_EQ(image.blockCount(), 2);
  // These are the first and last rows of both blocks, where a wrong block index or row offset
  // would show first.
  for (int y : {0, 25, 26, 29})
    for (int x : {0, 300, width - 1}) {
      const float *t = image.texel(x, y);
      EXPECT_EQ(t[0], float(y));
      EXPECT_EQ(t[1], float(x & 0xff));
      EXPECT_EQ(t[2], float(x >> 8));
    }
  // Halfway between rows 25 and 26, the last in the first block and the first in the second.
  TestShadeContext sc;
  // v runs upwards and rows run downwards: (1 - v) * 30 = 25.5, while u * 32767 = 300 hits a
  // column exactly. The filter has to take its two rows from different blocks.
  sc.uvw = Point3(300.0f / width, 1.0f - 25.5f / height, 0.0f);
  EXPECT_NEAR(map->EvalColor(sc).r, 25.5f, 1e-3f);
}

TEST_F(HDRIMap, DirectionsToPositionsForEachMapType) {
  // Positions are in texels of a 12 x 16 image, where column 6 and row 8 are the middle. The cubic
  // cross is 3 faces wide and 4 high, so a face is 4 x 4 texels and its centre lies 1.5 from its
  // first texel: columns 4 to 7 give 5.5.
  struct Case {
    const char *what;
    int type;
    Point3 direction;
    // Where the expected value is written as a product, it shows the fraction of the image: for
    // the angular map, 90 degrees from +y is a quarter of the size, 12 * 0.25 = 3 columns or 16 *
    // 0.25 = 4 rows from the middle.
    float u, v;
  } cases[] = {
      {"angular +y", HDRILookup::angular, {0, 1, 0}, 6, 8},
      {"angular -y", HDRILookup::angular, {0, -1, 0}, 6, 8},
      {"angular +x", HDRILookup::angular, {1, 0, 0}, 6 + 12 * 0.25f, 8},
      {"angular +z", HDRILookup::angular, {0, 0, 1}, 6, 8 - 16 * 0.25f},
      {"spherical up", HDRILookup::spherical, {0, 0, 1}, 6, 0},
      {"spherical down wraps to row 0", HDRILookup::spherical, {0, 0, -1}, 6, 0},
      {"spherical +x", HDRILookup::spherical, {1, 0, 0}, 6, 8},
      {"spherical -y", HDRILookup::spherical, {0, -1, 0}, 3, 8},
      {"cubic +x", HDRILookup::cubic, {1, 0, 0}, 9.5f, 5.5f},
      {"cubic -x", HDRILookup::cubic, {-1, 0, 0}, 1.5f, 5.5f},
      {"cubic +y", HDRILookup::cubic, {0, 1, 0}, 5.5f, 5.5f},
      {"cubic -y", HDRILookup::cubic, {0, -1, 0}, 5.5f, 13.5f},
      {"cubic +z", HDRILookup::cubic, {0, 0, 1}, 5.5f, 1.5f},
      {"cubic -z", HDRILookup::cubic, {0, 0, -1}, 5.5f, 9.5f},
      {"cubic x-y tie keeps x", HDRILookup::cubic, {1, 1, 0}, 8, 5.5f},
      {"cubic y-z tie keeps y", HDRILookup::cubic, {0, 1, 1}, 5.5f, 4},
      {"mirrored ball +y", HDRILookup::mirroredBall, {0, 1, 0}, 6, 8},
      {"mirrored ball +x", HDRILookup::mirroredBall, {1, 0, 0}, 12 * (0.5f - 0.5f / std::sqrt(2.0f)), 8},
      {"mirrored ball -y is texel 0", HDRILookup::mirroredBall, {0, -1, 0}, 0, 0},
      {"zero direction is texel 0", HDRILookup::spherical, {0, 0, 0}, 0, 0},
      {"a NaN direction is texel 0", HDRILookup::angular, {NAN, 0.0f, 1.0f}, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new map for each case keeps the type of one case from reaching the next.
    Ptr map = coordinateMap(12, 16, c.type);
    expectPosition(look(*map, c.direction), c.u, c.v);
  }
}

TEST_F(HDRIMap, RotationsFlipsAndTheExplicitChannel) {
  Ptr map = coordinateMap(12, 16, HDRILookup::spherical);
  set(*map, KeloHDRI::horizontalRotation, degrees(90));
  update(*map);
  // Without rotation +x is at column 6. A quarter turn moves it by a quarter of the width, 12 / 4
  // = 3 columns.
  expectPosition(look(*map, Point3(1, 0, 0)), 9, 8);
  set(*map, KeloHDRI::horizontalRotation, 0.0f);
  set(*map, KeloHDRI::verticalRotation, degrees(90));
  update(*map);
  // The vertical quarter turn brings +y to where straight up lies without rotation, column 6 of
  // row 0.
  expectPosition(look(*map, Point3(0, 1, 0)), 6, 0);
  set(*map, KeloHDRI::verticalRotation, 0.0f);
  set(*map, KeloHDRI::horizontalFlip, 1);
  set(*map, KeloHDRI::verticalFlip, 1);
  update(*map);
  // The zero direction falls on texel (0, 0), and the flips apply after that: 12 - 1 - 0 = 11 and
  // 16 - 1 - 0 = 15.
  expectPosition(look(*map, Point3(0, 0, 0)), 11, 15);
  // Unflipped, -y is at (3, 8), so a flipped position p becomes size - 1 - p: 8 across and 7 down.
  expectPosition(look(*map, Point3(0, -1, 0)), 12 - 1 - 3, 16 - 1 - 8);

  Ptr explicitMap = coordinateMap(12, 16, HDRILookup::explicitChannel);
  set(*explicitMap, KeloHDRI::mapChannel, 3);
  update(*explicitMap);
  TurnedContext sc;
  sc.uvw = Point3(0.25f, 0.75f, 0.0f);
  // u = 0.25 gives column 0.25 * 12 = 3, and v = 0.75 gives row (1 - 0.75) * 16 = 4. The explicit
  // type uses the coordinates alone, so the context's turned directions do not matter.
  expectPosition(explicitMap->EvalColor(sc), 3, 4);
  EXPECT_EQ(sc.channelAsked, 3);
  sc.uvw = Point3(NAN, 0.5f, 0.0f);
  // One NaN coordinate is enough to send the whole position to texel (0, 0), although v alone
  // would give row 8.
  expectPosition(explicitMap->EvalColor(sc), 0, 0);
  // Far outside the integer range the position still wraps into the image.
  sc.uvw = Point3(1e12f, 0.5f, 0.0f);
  // The exact column is lost to float precision at this size, so only its range is checked. The
  // row comes from the ordinary v and must still be exactly 8.
  const AColor far = explicitMap->EvalColor(sc);
  EXPECT_GE(far.r, 0.0f);
  EXPECT_LE(far.r, 11.0f);
  EXPECT_EQ(far.g, 8.0f);
}

TEST_F(HDRIMap, PositionsWrapAndTheLastColumnBlendsWithTheFirst) {
  Ptr map = coordinateMap(12, 16, HDRILookup::explicitChannel);
  TestShadeContext sc;
  sc.uvw = Point3(1.0f, 0.5f, 0.0f);
  // u = 1 is position 12, one past the last column, and wraps to column 0.
  expectPosition(map->EvalColor(sc), 0, 8);
  sc.uvw = Point3(11.5f / 12.0f, 0.5f, 0.0f);
  // Position 11.5 lies between column 11 and column 0, whose mean is (11 + 0) / 2 = 5.5. Stopping
  // at the edge would give 11.
  expectPosition(map->EvalColor(sc), 5.5f, 8);
  sc.uvw = Point3(-0.5f / 12.0f, 1.25f, 0.0f);
  // Position -0.5 lies between the same two columns from the other side. v = 1.25 gives row (1 -
  // 1.25) * 16 = -4, which wraps to 12.
  expectPosition(map->EvalColor(sc), 5.5f, 12);
}

TEST_F(HDRIMap, MultiplierAndGamma) {
  // One texel of 0.5.
  Ptr map = newMap(write("half.hdr", singleTexel(128, 128)));
  // One load serves all the cases, because the multiplier and gamma are applied at lookup and
  // leave the image as it is.
  map->LoadMapFiles(0);
  struct Case {
    // The multiplier comes before the gamma: 4 * 0.5 = 2, and 2 to the power 1/2 is sqrt 2. A
    // negative product keeps its sign around the power, which would otherwise give NaN, and a
    // gamma of 0 means no correction, so 3 * 0.5 stays 1.5.
    float multiplier, gamma, expected;
  } cases[] = {
      {1, 1, 0.5f},
      {1, 1.0000005f, 0.5f},
      {1, 2.2f, std::pow(0.5f, 1 / 2.2f)},
      {4, 2, std::sqrt(2.0f)},
      {-1, 2.2f, -std::pow(0.5f, 1 / 2.2f)},
      {3, 0, 1.5f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.multiplier) + " " + std::to_string(c.gamma));
    set(*map, KeloHDRI::multiplier, c.multiplier);
    set(*map, KeloHDRI::gamma, c.gamma);
    update(*map);
    const AColor colour = look(*map, Point3(0, 0, 1));
    EXPECT_FLOAT_EQ(colour.r, c.expected);
    EXPECT_FLOAT_EQ(colour.b, c.expected);
    // Neither the multiplier nor the gamma touches alpha.
    EXPECT_EQ(colour.a, 1.0f);
  }
}

TEST_F(HDRIMap, TheRayContextsDirectionAndTheHostsView) {
  Ptr map = coordinateMap(12, 16, HDRILookup::spherical);
  // The renderer's context: its world direction as stored.
  context->viewDir = KUtils::Vector(0.0f, -1.0f, 0.0f);
  expectPosition(map->EvalColor(*context), 3, 8);
  // Setting the view from the context's own V() is a round trip, so the lookup must give the same
  // position as before.
  context->SetView(context->V());
  expectPosition(map->EvalColor(*context), 3, 8);
  // Another renderer's context: V() taken to world space, here turned by 90 degrees about z.
  TurnedContext sc;
  sc.view = Point3(1, 0, 0);
  // The turn takes (1, 0, 0) to (0, 1, 0), which the spherical type puts at column 9. Used without
  // the turn, the direction would give column 6.
  expectPosition(map->EvalColor(sc), 9, 8);
}

struct Recorder : NameEnumCallback {
  std::vector<std::string> names;
  // The name is copied into a string, so it stays valid after the callback returns.
  void RecordName(const char *name) override { names.push_back(name); }
};

TEST_F(HDRIMap, EnumAuxFilesReportsTheNameOrWhatIsMissing) {
  TempFolder maps{"kelohdrienum"};
  ASSERT_TRUE(rgbetest::writeBytes(maps / "mapped.hdr", singleTexel(1)));
  TheManager->AddMapPath(maps.path().c_str());
  const std::string present = write("present.hdr", singleTexel(1));
  // As when loading, a pipe does not count as a file that is present.
  mkfifo((folder / "fifo.hdr").c_str(), 0600);
  struct Case {
    std::string name;
    bool missing;
  } cases[] = {{present, false}, {folder / "mapped.hdr", false}, {folder / "absent.hdr", true},
               {folder / "fifo.hdr", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Ptr map = newMap(c.name);
    Recorder all, missing;
    map->EnumAuxFiles(all, 0);
    map->EnumAuxFiles(missing, FILE_ENUM_MISSING_ONLY);
    // The name is reported as the parameter holds it, even for the file that is found only through
    // the map path.
    EXPECT_EQ(all.names, std::vector<std::string>{c.name});
    // With the missing-only flag a file that can be found, directly or in the map paths, is left
    // out.
    EXPECT_EQ(missing.names, c.missing ? std::vector<std::string>{c.name} : std::vector<std::string>{});
  }
  Recorder none;
  // A map without a file name has nothing to report, not even an empty name.
  newMap()->EnumAuxFiles(none, 0);
  EXPECT_TRUE(none.names.empty());
}

TEST_F(HDRIMap, SavesInChunk0x1000AndClones) {
  // The image does not need to exist: saving and cloning handle the name as text, and nothing is
  // loaded here.
  Ptr map = newMap("c:\\skies\\noon.hdr");
  map->SetName("noon");
  set(*map, KeloHDRI::multiplier, 2.5f);
  ISave isave;
  ASSERT_EQ(map->Save(&isave), IO_OK);
  const std::vector<uint8_t> bytes = isave.bytes();
  {
    ILoad iload(bytes.data(), bytes.size());
    ASSERT_EQ(iload.OpenChunk(), IO_OK);
    EXPECT_EQ(iload.CurChunkID(), 0x1000);
  }
  // An unknown chunk before it is skipped.
  ISave withExtra;
  // The extra empty chunk comes before the map's own data, so a loader that stopped at the first
  // unknown id would return without the name.
  withExtra.BeginChunk(0x2222);
  withExtra.EndChunk();
  ASSERT_EQ(map->Save(&withExtra), IO_OK);
  Ptr loaded = newMap();
  ILoad iload(withExtra.bytes().data(), withExtra.bytes().size());
  ASSERT_EQ(loaded->Load(&iload), IO_OK);
  EXPECT_STREQ(loaded->GetName(), "noon");

  RemapDir remap;
  Ptr copy(static_cast<KeloHDRI *>(map->Clone(remap)));
  EXPECT_STREQ(copy->GetName(), "noon");
  // The copy has a block of its own, and the checks below show that the block's values were copied
  // and not reset to their defaults.
  ASSERT_NE(copy->GetParamBlock(0), map->GetParamBlock(0));
  EXPECT_STREQ(copy->GetParamBlock(0)->GetStr(KeloHDRI::fileName), "c:\\skies\\noon.hdr");
  EXPECT_EQ(copy->GetParamBlock(0)->GetFloat(KeloHDRI::multiplier), 2.5f);
}

// Loads the map with the address space capped and writes its log lines to standard error; exits
// with 0 when it ends without an image.
[[noreturn, maybe_unused]] void loadWithoutMemory(KeloHDRI &map) {
  // The log is set up before the cap, so its own allocations still succeed and the load is what
  // runs out of memory.
  RenderLog log;
  // 4 << 20 is 4194304 bytes, less than the 26 * 393204 = 10223304 bytes that the first block of
  // this image takes.
  capAddressSpace(size_t(4) << 20);
  map.LoadMapFiles(0);
  for (const std::string &line : log.mapLines())
    std::fputs(line.c_str(), stderr);
  // _Exit ends the process without running destructors or exit handlers, which might need memory
  // themselves. Standard error is unbuffered, so the lines are already out. A result of 4 means
  // that an image was loaded after all.
  std::_Exit(map.image().empty() ? 0 : 4);
}

TEST_F(HDRIMap, AFailedBlockAllocationEndsWithItsMessage) {
#if defined(KELO_ADDRESS_SANITIZER) || defined(KELO_THREAD_SANITIZER)
  GTEST_SKIP() << "the sanitizers' heaps do not fail by address-space limits";
#else
  // The image has the size of the two-block one above. Its rows are run-length encoded, so the
  // file stays small while the decoded blocks do not.
  const int width = 32767;
  const std::string file =
      write("big.hdr", rgbetest::header(width, 30) + rgbetest::encoded(std::vector<Pixel>(width * 30, {1, 1, 1, 130}), width));
  Ptr map = newMap(file);
  // A fresh process, with a folder of its own: memory that earlier tests freed but the heap kept
  // would serve the blocks.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The child runs the test again with its own temporary folder, so the pattern accepts any folder
  // in front of the file name. The allocation message has to come directly before the general data
  // error.
  EXPECT_EXIT(loadWithoutMemory(*map), testing::ExitedWithCode(0),
              "0 Cannot allocate memory for HDR map \"[^\"]*big\\.hdr\"\n0 Error reading HDRI rgbe data");
#endif
}

}  // namespace
