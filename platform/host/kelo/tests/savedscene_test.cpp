// Host scene files written by `kelo save` and rendered by `kelo render` in another process, with
// quilmar: the same image as the description gives, and settings of older versions migrated.
#include "host/iload.h"
#include "kelotestsupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using kelotest::ProgramRun;
using kelotest::readFile;

ProgramRun run(const TempFolder &folder, std::vector<std::string> args) {
  args.insert(args.end(), {"--plugins", kelotest::testPluginFolder()});
  return kelotest::runProgram(args, folder);
}

std::string repositoryScene(const std::string &name) { return std::string(KELO_SCENES_DIR) + "/" + name + ".json"; }

// Saves the description with changes and renders it from the description and from the saved
// file, each in a process of its own: the two images must be the same.
void expectSavedRendersAsDescribed(const TempFolder &folder, const std::string &description,
                                   const std::vector<std::string> &changes) {
  const std::string name = std::filesystem::path(description).stem().string();
  const std::string file = name + ".klscene";
  std::vector<std::string> save = {"save", description, "-o", file};
  save.insert(save.end(), changes.begin(), changes.end());
  const ProgramRun saved = run(folder, save);
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out, "wrote " + file + "\n");

  std::vector<std::string> direct = {"render", description, "-o", "direct.png"};
  direct.insert(direct.end(), changes.begin(), changes.end());
  const ProgramRun fromDescription = run(folder, direct);
  ASSERT_EQ(fromDescription.status, 0) << fromDescription.err;
  const ProgramRun fromFile = run(folder, {"render", file, "-o", "saved.png"});
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  const std::string image = readFile(folder / "direct.png");
  ASSERT_FALSE(image.empty());
  EXPECT_TRUE(image == readFile(folder / "saved.png")) << name << ": the two images differ";
}

TEST(SavedScene, RendersTheSameImageAsItsDescriptionInANewProcess) {
  TempFolder folder{"kelo"};
  expectSavedRendersAsDescribed(folder, repositoryScene("demo"),
                                {"--set", "filter_on=false", "--set", "system_region_x=16", "--set",
                                 "imageSampler_type=0", "--set", "fixedRate_subdivs=2"});

  const ProgramRun info = run(folder, {"info", "demo.klscene"});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("camera       camera"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("key     Spot light; looks at focus"), std::string::npos) << info.out;
}

// The particles' lists, their shape and their material come back from the file, moving as before.
TEST(SavedScene, KeepsParticleSystemsWhole) {
  TempFolder folder{"kelo"};
  expectSavedRendersAsDescribed(folder, repositoryScene("particles"), {"--set", "moblur_on=true"});
}

// The environment's exposure and the scene's unit length (which a light of physical units reads)
// come back from the file.
TEST(SavedScene, KeepsTheExposureAndTheUnitLength) {
  TempFolder folder{"kelo"};
  kelotest::writeFile(folder / "units.json", R"({
    "image": {"width": 48, "height": 32},
    "metersPerUnit": 0.02,
    "environment": {"exposure": 0.3},
    "settings": {"imageSampler_type": 0, "fixedRate_subdivs": 1},
    "nodes": [
      {"name": "floor", "object": {"type": "plane", "length": 400, "width": 400}, "material": {"class": "Standard"}},
      {"name": "panel", "light": {"class": "KeloLight", "params": {"type": 0, "normalizeColor": 1, "multiplier": 200000}},
       "transform": {"position": [0, 0, 100]}},
      {"name": "camera", "camera": {"fov": 60}, "target": "floor", "transform": {"position": [0, -200, 150]}}
    ]
  })");
  expectSavedRendersAsDescribed(folder, folder / "units.json", {});
}

// A modifier switched off in the stack stays off: the image, and the listing, show it.
TEST(SavedScene, KeepsModifiersSwitchedOff) {
  TempFolder folder{"kelo"};
  kelotest::writeFile(folder / "stack.json", R"({
    "image": {"width": 100, "height": 75},
    "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 1, "options_displacement": true},
    "maps": {"sine": {"class": "Bitmap", "params": {"fileName": ")" + std::string(KELO_SCENES_DIR) + R"(/displace-2d-sine.png"}}},
    "nodes": [
      {"name": "terrain", "object": {"type": "plane", "length": 100, "width": 100},
       "material": {"class": "Standard", "params": {"diffuse": [0.2, 0.4, 0.6], "selfIllumAmount": 1}},
       "modifiers": [{"class": "KeloDisplacementMod", "params": {"texmap": "sine", "amount": 20}, "enabled": false},
                     {"class": "KeloDisplacementMod"}]},
      {"name": "camera", "camera": {"fov": 18}, "target": "terrain", "transform": {"position": [0, -350, 250]}}
    ]
  })");
  expectSavedRendersAsDescribed(folder, folder / "stack.json", {});
  const ProgramRun info = run(folder, {"info", "stack.klscene"});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("terrain  Mesh, 2 faces; material (Standard); modifiers KeloDisplacementMod (off), "
                          "KeloDisplacementMod\n"),
            std::string::npos)
      << info.out;
}

// A scene of 64 x 48 pixels with the fixed image sampler.
const char *const smallScene = R"({
  "image": {"width": 64, "height": 48},
  "environment": {"background": [0.1, 0.1, 0.1]},
  "settings": {"imageSampler_type": 0, "fixedRate_subdivs": 3},
  "nodes": [
    {"name": "ball", "object": {"type": "sphere", "radius": 30}, "material": {"class": "Standard"}},
    {"name": "light", "light": {"type": "omni"}, "transform": {"position": [0, -50, 100]}},
    {"name": "focus"},
    {"name": "camera", "camera": {"fov": 60}, "target": "focus", "transform": {"position": [0, -120, 20]}}
  ]
})";

// Calls visit with the offset and size of every chunk inside [begin, end), depth first.
void walkChunks(const std::vector<uint8_t> &bytes, size_t begin, size_t end, std::vector<USHORT> &path,
                const std::function<bool(const std::vector<USHORT> &, size_t, size_t)> &visit) {
  for (size_t at = begin; at + 6 <= end;) {
    const USHORT id = static_cast<USHORT>(bytes[at] | (bytes[at + 1] << 8));
    const size_t length = bytes[at + 2] | (bytes[at + 3] << 8) | (bytes[at + 4] << 16) |
                          (static_cast<size_t>(bytes[at + 5]) << 24);
    path.push_back(id);
    if (visit(path, at + 6, length))
      walkChunks(bytes, at + 6, at + 6 + length, path, visit);
    path.pop_back();
    at += 6 + length;
  }
}

TEST(SavedScene, AFileOfAnOlderVersionRendersWithItsSettingsMigrated) {
  TempFolder folder{"kelo"};
  kelotest::writeFile(folder / "small.json", smallScene);
  ASSERT_EQ(run(folder, {"save", "small.json", "-o", "small.klscene"}).status, 0);

  // Stamp the renderer's settings version 1 into the file: chunk 0x104 inside the renderer's own
  // data (the only object data that holds such a chunk after a 0x100 chunk), then reseal.
  std::string text = readFile(folder / "small.klscene");
  std::vector<uint8_t> bytes(text.begin(), text.end());
  std::vector<USHORT> path;
  int stamped = 0;
  walkChunks(bytes, 16, bytes.size(), path, [&](const std::vector<USHORT> &at, size_t offset, size_t length) {
    if (at.size() == 1)
      return at[0] == 0x0020;
    if (at.size() == 2)
      return at[1] == 0x0021;
    if (at.size() == 3)
      return at[2] == 0x0023 && length >= 6 && bytes[offset] == 0x00 && bytes[offset + 1] == 0x01 &&
             bytes[offset + 2] == 16;
    if (at.size() == 4 && at[3] == 0x104 && length == 4) {
      bytes[offset] = 1;
      ++stamped;
    }
    return false;
  });
  ASSERT_EQ(stamped, 1);
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), bytes.data() + 16, static_cast<uInt>(bytes.size() - 16));
  for (int i = 0; i < 4; ++i)
    bytes[12 + i] = static_cast<uint8_t>(crc >> (8 * i));
  std::ofstream(folder / "old.klscene", std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  // Version 1 kept the fixed sampler's subdivisions in the image sampler block (1 there): the
  // upgrade moves that 1 over the 3 of the current block.
  ASSERT_EQ(run(folder, {"render", "old.klscene", "-o", "old.png"}).status, 0);
  ASSERT_EQ(run(folder, {"render", "small.json", "-o", "one.png", "--set", "fixedRate_subdivs=1"}).status, 0);
  ASSERT_EQ(run(folder, {"render", "small.json", "-o", "three.png"}).status, 0);
  EXPECT_TRUE(readFile(folder / "old.png") == readFile(folder / "one.png"));
  EXPECT_FALSE(readFile(folder / "old.png") == readFile(folder / "three.png"));
}

TEST(SavedScene, ADamagedFileIsRefusedWithItsReason) {
  TempFolder folder{"kelo"};
  kelotest::writeFile(folder / "small.json", smallScene);
  ASSERT_EQ(run(folder, {"save", "small.json", "-o", "small.klscene"}).status, 0);
  std::string text = readFile(folder / "small.klscene");
  text[text.size() / 2] ^= 0x20;
  kelotest::writeFile(folder / "damaged.klscene", text);
  const ProgramRun result = run(folder, {"render", "damaged.klscene"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("damaged.klscene: the file is damaged (its checksum does not match)"), std::string::npos)
      << result.err;
  EXPECT_EQ(run(folder, {"save", "small.json", "-o", folder / "no/such/folder/x"}).status, 1);
}

} // namespace
