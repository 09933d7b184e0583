// pirrow as the host meets it: loaded from the plug-in folder with dlopen, its bitmap I/O class
// reading raw image files through the host's bitmap manager, and the kelo program rendering a
// bitmap texture that names one.
#include "rifile.h"

#include "host/bitmap.h"
#include "host/bitmapio.h"
#include "host/classdesc.h"
#include "host/classdirectory.h"
#include "host/coreinterface.h"
#include "host/dlldir.h"
#include "filebytes.h"
#include "kelotestsupport.h"
#include "renderedimage.h"
#include "testing/tempfolder.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string pluginFolder = KELO_TEST_PLUGIN_FOLDER;
const std::string pirrowPath = pluginFolder + "/pirrow.so";

// A word as the plug-in stores a channel value: clamped to [0, 1], scaled and rounded down.
WORD word(double v) { return static_cast<WORD>(std::floor(std::clamp(v, 0.0, 1.0) * 65535.0)); }

using Element = std::array<float, 3>;

// Writes a raw image through the format's own writer: a size tag, then one three-float tag per
// region given, of the given channel identifier.
struct Region {
  uint32_t channelId;
  int left, top, width, height;
  std::vector<Element> elements;
};

void writeImage(const std::string &path, int width, int height, const std::vector<Region> &regions) {
  RIFile file;
  ASSERT_TRUE(file.Create(path.c_str(), nullptr).isEmpty());
  ASSERT_TRUE(file.WriteHeader().isEmpty());
  ASSERT_TRUE(file.writeImageSize(width, height, 0).isEmpty());
  for (const Region &r : regions)
    ASSERT_TRUE(file.WT3Float(r.elements.data(), static_cast<int>(r.channelId), r.left, r.top, r.width, r.height, 0,
                              0, 0)
                    .isEmpty());
  ASSERT_TRUE(file.Close().isEmpty());
}

void put32(std::vector<unsigned char> &bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
}

class PirrowPlugin : public ::testing::Test {
protected:
  DllDir &dlls() { return GetCOREInterface()->GetDllDir(); }
  void SetUp() override { ASSERT_TRUE(dlls().LoadDll(pirrowPath.c_str())); }
  void TearDown() override { dlls().UnloadAllDlls(); }

  ClassDesc2 *klimgClass() {
    SubClassList *list = dlls().ClassDir().GetClassList(BMM_IO_CLASS_ID);
    return list != nullptr && list->Count(ACC_ALL) == 1 ? (*list)[0].CD() : nullptr;
  }

  // Loads path through the host's bitmap manager; the pixels as 16-bit words, row after row.
  std::vector<BMM_Color_64> load(const std::string &path, BitmapInfo &info, BMMRES &status) {
    info.SetName(path.c_str());
    Bitmap *bitmap = TheManager->Load(&info, &status);
    std::vector<BMM_Color_64> pixels;
    if (bitmap == nullptr) return pixels;
    pixels.resize(static_cast<size_t>(bitmap->Width() * bitmap->Height()));
    for (int y = 0; y < bitmap->Height(); ++y)
      bitmap->GetPixels(0, y, bitmap->Width(), &pixels[static_cast<size_t>(y * bitmap->Width())]);
    bitmap->DeleteThis();
    return pixels;
  }

  TempFolder folder{"pirrow"};
};

TEST_F(PirrowPlugin, TheModuleRegistersOneBitmapReaderForKlimgFiles) {
  const DllDesc &dll = dlls()[0];
  EXPECT_EQ(dll.Description(), "Kelo image format I/O (Tanzo Group)");
  EXPECT_EQ(dll.Version(), 0x23281500u);
  ASSERT_EQ(dll.NumberOfClasses(), 1);
  void *handle = dll.handle();
  const auto classDesc = reinterpret_cast<ClassDesc2 *(*)(int)>(dlsym(handle, "LibClassDesc"));
  EXPECT_EQ(classDesc(1), nullptr);
  EXPECT_EQ(reinterpret_cast<ULONG (*)()>(dlsym(handle, "CanAutoDefer"))(), 1u);
  // The module keeps the instance of its one attach and refuses another while it has it.
  const auto dllMain = reinterpret_cast<BOOL (*)(HINSTANCE, DWORD, LPVOID)>(dlsym(handle, "DllMain"));
  EXPECT_FALSE(dllMain(static_cast<HINSTANCE>(handle), DLL_PROCESS_ATTACH, nullptr));
  EXPECT_TRUE(dllMain(static_cast<HINSTANCE>(handle), DLL_THREAD_ATTACH, nullptr));

  ClassDesc2 *cd = klimgClass();
  ASSERT_NE(cd, nullptr);
  EXPECT_EQ(cd, dll[0]);
  EXPECT_STREQ(cd->ClassName(), "KLImgIO");
  EXPECT_EQ(cd->SuperClassID(), BMM_IO_CLASS_ID);
  EXPECT_EQ(cd->ClassID(), Class_ID(0xB, 0x1));
  EXPECT_STREQ(cd->Category(), "Bitmap I/O");
  EXPECT_TRUE(cd->IsPublic());
  auto *io = static_cast<BitmapIO *>(cd->Create());
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->ExtCount(), 1);
  EXPECT_STREQ(io->Ext(0), "klimg");
  EXPECT_STREQ(io->LongDesc(), "Kelo image format");
  EXPECT_STREQ(io->ShortDesc(), "KLImg");
  EXPECT_EQ(io->Version(), 100u);
  EXPECT_EQ(io->Capability(), 5);
  // The module carries no dialog resources: neither dialog shows.
  io->ShowAbout(nullptr);
  EXPECT_FALSE(io->ShowControl(nullptr, 0));
  // Opening for output only records the bitmap: once, and never without one.
  BitmapInfo info((folder / "out.klimg").c_str());
  EXPECT_EQ(io->OpenOutput(&info, nullptr), BMMRES_INTERNALERROR);
  info.SetWidth(1);
  info.SetHeight(1);
  Bitmap *bitmap = TheManager->Create(&info);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(io->OpenOutput(&info, bitmap), BMMRES_SUCCESS);
  EXPECT_EQ(io->OpenOutput(&info, bitmap), BMMRES_INTERNALERROR);
  bitmap->DeleteThis();
  io->DeleteThis();

  // Detached, the module takes an attach again.
  EXPECT_TRUE(dllMain(static_cast<HINSTANCE>(handle), DLL_PROCESS_DETACH, nullptr));
  EXPECT_TRUE(dllMain(static_cast<HINSTANCE>(handle), DLL_PROCESS_ATTACH, nullptr));
}

TEST_F(PirrowPlugin, ImageInformationComesFromTheSizeTagOfTheIndex) {
  const std::string path = folder / "info.klimg";
  writeImage(path, 5, 3, {});
  auto *io = static_cast<BitmapIO *>(klimgClass()->Create());
  BitmapInfo info(path.c_str());
  info.SetType(BMM_TRUE_32);
  info.SetAspect(2.0f);
  ASSERT_EQ(io->GetImageInfo(&info), BMMRES_SUCCESS);
  EXPECT_EQ(info.Width(), 5);
  EXPECT_EQ(info.Height(), 3);
  EXPECT_EQ(info.Type(), BMM_TRUE_64);
  EXPECT_EQ(info.Aspect(), 1.0f);
  EXPECT_EQ(info.Gamma(), 1.0f);
  EXPECT_TRUE(info.TestFlags(MAP_HAS_ALPHA));

  // A file without a size tag, one of another format and a missing one.
  RIFile bare;
  const std::string noSize = folder / "nosize.klimg";
  ASSERT_TRUE(bare.Create(noSize.c_str(), nullptr).isEmpty());
  ASSERT_TRUE(bare.WriteHeader().isEmpty());
  ASSERT_TRUE(bare.Close().isEmpty());
  std::vector<unsigned char> otherFormat = readBytes(path);
  otherFormat[0] = 'Q';
  writeBytes(folder / "other.klimg", otherFormat);
  const struct {
    std::string file;
    BMMRES status;
  } failures[] = {{noSize, BMMRES_BADFILEHEADER},
                  {folder / "other.klimg", BMMRES_BADFILEHEADER},
                  {folder / "missing.klimg", BMMRES_IOERROR}};
  for (const auto &f : failures) {
    BitmapInfo failed(f.file.c_str());
    EXPECT_EQ(io->GetImageInfo(&failed), f.status) << f.file;
  }
  io->DeleteThis();
}

// Colour tags set red, green and blue, alpha tags the mean of their three values, each clamped
// to [0, 1] and rounded down to 16 bits; what no tag sets stays black and clear.
TEST_F(PirrowPlugin, TheBitmapManagerLoadsColourAndAlphaThroughThePlugin) {
  const std::string path = folder / "image.KLIMG";
  writeImage(path, 3, 2,
             {// Row 0 in colour; columns 1 and 2 of row 1 in the colour identifier 1.
              {RI_CHANNEL_RGB, 0, 0, 3, 1, {{0.5f, 1.5f, -0.25f}, {0.0f, 1.0f, 0.2f}, {0.75f, 0.5f, 0.25f}}},
              {1, 1, 1, 2, 1, {{0.1f, 0.2f, 0.3f}, {0.9f, 0.8f, 0.7f}}},
              // Alpha in column 0 of both rows; the second tag for (0, 1) overwrites the first.
              {RI_CHANNEL_ALPHA, 0, 0, 1, 2, {{0.2f, 0.4f, 0.6f}, {1.0f, 1.0f, 1.0f}}},
              {2, 0, 1, 1, 1, {{0.5f, 0.5f, 2.0f}}},
              // Regions of no pixels.
              {RI_CHANNEL_RGB, 0, 0, 0, 2, {{1.0f, 1.0f, 1.0f}}},
              {RI_CHANNEL_RGB, 1, 0, 2, 0, {{1.0f, 1.0f, 1.0f}}},
              // Channels of other identifiers, and a region running off the image, clipped.
              {40, 0, 0, 3, 2, std::vector<Element>(6, Element{1.0f, 1.0f, 1.0f})},
              {RI_CHANNEL_ALPHA, 2, 1, 2, 2, std::vector<Element>(4, Element{0.3f, 0.3f, 0.3f})}});
  BitmapInfo info;
  BMMRES status = BMMRES_INTERNALERROR;
  const std::vector<BMM_Color_64> pixels = load(path, info, status);
  ASSERT_EQ(status, BMMRES_SUCCESS);
  ASSERT_EQ(pixels.size(), 6u);
  EXPECT_EQ(info.Width(), 3);
  EXPECT_EQ(info.Height(), 2);
  EXPECT_EQ(info.Type(), BMM_TRUE_64);
  EXPECT_TRUE(info.TestFlags(MAP_HAS_ALPHA));
  const WORD full = 65535;
  const WORD alpha = word((0.2f + 0.4f + 0.6f) / 3.0f);
  EXPECT_EQ(alpha, 26214);
  const struct {
    WORD r, g, b, a;
  } want[6] = {{32767, full, 0, alpha},
               {0, full, word(0.2f), 0},
               {word(0.75f), 32767, word(0.25f), 0},
               {0, 0, 0, word((0.5f + 0.5f + 1.0f) / 3.0f)},
               {word(0.1f), word(0.2f), word(0.3f), 0},
               {word(0.9f), word(0.8f), word(0.7f), word(0.3f)}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(pixels[i].r, want[i].r) << i;
    EXPECT_EQ(pixels[i].g, want[i].g) << i;
    EXPECT_EQ(pixels[i].b, want[i].b) << i;
    EXPECT_EQ(pixels[i].a, want[i].a) << i;
  }
}

// Only the first size tag counts.
TEST_F(PirrowPlugin, ALaterSizeTagDoesNotChangeTheImage) {
  const std::string path = folder / "twice.klimg";
  RIFile file;
  const Element red{1.0f, 0.0f, 0.0f};
  ASSERT_TRUE(file.Create(path.c_str(), nullptr).isEmpty());
  ASSERT_TRUE(file.WriteHeader().isEmpty());
  ASSERT_TRUE(file.writeImageSize(1, 1, 0).isEmpty());
  ASSERT_TRUE(file.writeImageSize(4, 4, 0).isEmpty());
  ASSERT_TRUE(file.WT3Float(&red, RI_CHANNEL_RGB, 0, 0, 1, 1, 0, 0, 0).isEmpty());
  ASSERT_TRUE(file.Close().isEmpty());
  BitmapInfo info;
  BMMRES status = BMMRES_INTERNALERROR;
  const std::vector<BMM_Color_64> pixels = load(path, info, status);
  ASSERT_EQ(status, BMMRES_SUCCESS);
  ASSERT_EQ(pixels.size(), 1u);
  EXPECT_EQ(info.Width(), 1);
  EXPECT_EQ(pixels[0].r, 65535);
}

// Malformed files give an error status and no bitmap, never a crash, a hang or a read past the
// file: every count and size is bounded by the file before anything is allocated.
TEST_F(PirrowPlugin, MalformedFilesAreRefusedWithAStatus) {
  const std::string good = folder / "good.klimg";
  writeImage(good, 2, 1, {{RI_CHANNEL_RGB, 0, 0, 2, 1, {{0.5f, 0.5f, 0.5f}, {1, 1, 1}}}});
  const std::vector<unsigned char> bytes = readBytes(good);
  // Offsets: header 0, size tag 32, data tag 72 (its data at 112), index at 136.
  const auto changed = [&](size_t at, uint32_t v) {
    std::vector<unsigned char> b = bytes;
    put32(b, at, v);
    return b;
  };
  std::vector<unsigned char> trailing = bytes;
  trailing.insert(trailing.end(), 39, 0);
  std::vector<unsigned char> dataFirst(bytes.begin(), bytes.begin() + 32);
  dataFirst.insert(dataFirst.end(), bytes.begin() + 72, bytes.begin() + 136);
  dataFirst.insert(dataFirst.end(), bytes.begin() + 32, bytes.begin() + 72);
  const struct {
    const char *what;
    std::vector<unsigned char> bytes;
    BMMRES status;
  } cases[] = {
      {"bytes after the last tag shorter than a header", trailing, BMMRES_IOERROR},
      {"truncated data", std::vector<unsigned char>(bytes.begin(), bytes.begin() + 120), BMMRES_IOERROR},
      {"data of more pixels than the file holds", changed(72 + 20, 0x40000000), BMMRES_IOERROR},
      {"a tag shorter than its header", changed(72 + 4, 12), BMMRES_IOERROR},
      {"a tag of size 0", changed(32 + 4, 0), BMMRES_IOERROR},
      {"no size tag", changed(32, 999), BMMRES_BADFILEHEADER},
      {"pixels before the size", dataFirst, BMMRES_BADFILEHEADER},
      {"an empty image", changed(32 + 8, 0), BMMRES_MEMORYERROR},
      {"a negative width", changed(32 + 8, 0x80000000), BMMRES_MEMORYERROR},
      {"more pixels than the host takes", changed(32 + 12, 0x7FFFFFFF), BMMRES_MEMORYERROR},
      {"only a file header", std::vector<unsigned char>(bytes.begin(), bytes.begin() + 32), BMMRES_BADFILEHEADER},
  };
  for (const auto &c : cases) {
    const std::string path = folder / "bad.klimg";
    writeBytes(path, c.bytes);
    BitmapInfo info;
    BMMRES status = BMMRES_SUCCESS;
    EXPECT_TRUE(load(path, info, status).empty()) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
  }

  // Without the plug-in the host has no reader for the file.
  dlls().UnloadAllDlls();
  BitmapInfo info;
  BMMRES status = BMMRES_SUCCESS;
  EXPECT_TRUE(load(good, info, status).empty());
  EXPECT_EQ(status, BMMRES_INVALIDFORMAT);
}

TEST(PirrowProgram, KeloListsTheClassAndRendersABitmapTextureFromARawImage) {
  TempFolder folder{"pirrow"};
  const kelotest::ProgramRun classes = kelotest::runProgram({"classes", "--plugins", pluginFolder}, folder);
  EXPECT_EQ(classes.status, 0) << classes.err;
  EXPECT_NE(classes.out.find("pirrow.so: Kelo image format I/O (Tanzo Group)\n"
                             "  bitmap I/O      KLImgIO"),
            std::string::npos)
      << classes.out;

  // A 4 x 4 texture of four 2 x 2 quadrants. The camera looks down on a card that fills the
  // 32 x 32 image with texture coordinates u = (i + 0.5) / 32, v = 1 - (j + 0.5) / 32; pixels
  // 4 to 11 and 20 to 27 of each axis filter between texels of one quadrant only, so they show
  // its colour as the file fixes it.
  const Element quadrants[2][2] = {{{0.5f, 1.7f, -0.3f}, {0.2f, 0.4f, 0.6f}}, {{1.0f, 0.0f, 0.25f}, {0.75f, 0.125f, 0.9f}}};
  std::vector<Element> texels;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) texels.push_back(quadrants[y / 2][x / 2]);
  writeImage(folder / "tex.klimg", 4, 4, {{RI_CHANNEL_RGB, 0, 0, 4, 4, texels}});
  const std::string scene = R"({
    "image": {"width": 32, "height": 32, "bits": 32},
    "environment": {"background": [0, 0, 0], "ambient": [0, 0, 0]},
    "settings": {"filter_on": false, "imageSampler_type": 0, "gi_on": false},
    "nodes": [
      {"name": "card", "object": {"type": "plane", "length": 200, "width": 200},
       "material": {"class": "Standard", "params": {"selfIllumAmount": 1,
                    "diffuseMap": {"class": "Bitmap", "params": {"fileName": "tex.klimg"}}}}},
      {"name": "off", "light": {"type": "omni", "on": false}, "transform": {"position": [0, 0, 500]}},
      {"name": "camera", "camera": {"fov": 90}, "transform": {"position": [0, 0, 100]}}
    ]
  })";
  kelotest::writeFile(folder / "scene.json", scene);
  const kelotest::ProgramRun run = kelotest::runProgram(
      {"render", "scene.json", "-o", "out.exr", "--plugins", pluginFolder, "--threads", "2"}, folder);
  ASSERT_EQ(run.status, 0) << run.err;
  const kelotest::RenderedImage image = kelotest::loadRenderedImage(folder / "out.exr");
  ASSERT_EQ(image.width, 32);
  int checked = 0;
  for (int j = 0; j < 32; ++j)
    for (int i = 0; i < 32; ++i) {
      const int qx = i >= 4 && i <= 11 ? 0 : i >= 20 && i <= 27 ? 1 : -1;
      const int qy = j >= 4 && j <= 11 ? 0 : j >= 20 && j <= 27 ? 1 : -1;
      if (qx < 0 || qy < 0) continue;
      const Element &c = quadrants[qy][qx];
      const BMM_Color_fl &p = image.at(i, j);
      const float got[3] = {p.r, p.g, p.b};
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], word(c[static_cast<size_t>(k)]) / 65535.0, 2e-6) << i << ", " << j << ", channel " << k;
      ++checked;
    }
  EXPECT_EQ(checked, 4 * 64);
}

} // namespace
