// Scene descriptions with displacement modifiers, read and rendered by the kelo program through
// quilmar.
#include "host/bitmap.h"
#include "kelotestsupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using kelotest::ProgramRun;

// A self-illuminated plane filling the right half of the view of a camera looking down, with the
// modifiers given (a JSON list, or nothing) and the renderer's displacement switch.
std::string description(const std::string &modifiers, bool displacement) {
  return R"({
    "image": {"width": 32, "height": 24},
    "environment": {"background": [0.1, 0.1, 0.1], "ambient": [0, 0, 0]},
    "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 1,
                 "options_displacement": )" +
         std::string(displacement ? "true" : "false") + R"(},
    "nodes": [
      {"name": "floor", "object": {"type": "plane", "length": 400, "width": 200},
       "material": {"class": "Standard", "params": {"diffuse": [0.2, 0.4, 0.6], "selfIllumAmount": 1}},
       "transform": {"position": [100, 0, 0]})" +
         (modifiers.empty() ? "" : ", \"modifiers\": " + modifiers) + R"(},
      {"name": "light", "light": {"type": "omni", "on": false}, "transform": {"position": [0, 0, 50]}},
      {"name": "focus"},
      {"name": "camera", "camera": {"fov": 90}, "target": "focus", "transform": {"position": [0, 0, 100]}}
    ]
  })";
}

const std::string twoModifiers =
    R"([{"class": "KeloDisplacementMod", "params": {"type": 1, "amount": 5, "shift": -1}},
        {"class": "KeloDisplacementMod", "params": {"type": 0}, "enabled": false}])";

ProgramRun run(const TempFolder &folder, const std::string &text, std::vector<std::string> args) {
  kelotest::writeFile(folder / "scene.json", text);
  args.insert(args.end(), {"--plugins", KELO_TEST_PLUGIN_FOLDER});
  return kelotest::runProgram(args, folder);
}

// Every pixel of an image, as floats; empty when it cannot be read.
std::vector<float> pixels(const std::string &file) {
  BitmapInfo info(file.c_str());
  BMMRES status = BMMRES_SUCCESS;
  Bitmap *bitmap = TheManager->Load(&info, &status);
  if (bitmap == nullptr) return {};
  std::vector<float> values;
  for (int y = 0; y < bitmap->Height(); y++)
    for (int x = 0; x < bitmap->Width(); x++) {
      BMM_Color_fl p;
      bitmap->GetPixels(x, y, 1, &p);
      values.insert(values.end(), {p.r, p.g, p.b, p.a});
    }
  bitmap->DeleteThis();
  return values;
}

TEST(DisplacementScene, ClassesListTheModifier) {
  TempFolder folder{"kelo"};
  const ProgramRun result = kelotest::runProgram({"classes", "--plugins", KELO_TEST_PLUGIN_FOLDER}, folder);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("KeloDisplacementMod"), std::string::npos) << result.out;
}

// Which pixels of a render show the self-illuminated white object on the black background.
struct Mask {
  int width = 0, height = 0;
  std::vector<char> on;
  bool at(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && on[y * width + x]; }
  // Every pixel that is on has a pixel on in other within one pixel.
  bool within(const Mask &other) const {
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) {
        if (!at(x, y)) continue;
        bool near = false;
        for (int dy = -1; dy <= 1; dy++)
          for (int dx = -1; dx <= 1; dx++) near |= other.at(x + dx, y + dy);
        if (!near) return false;
      }
    return true;
  }
  // The smallest and largest x and y that are on.
  std::vector<int> bounds() const {
    std::vector<int> b = {width, height, -1, -1};
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++)
        if (at(x, y)) b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
    return b;
  }
};

// The subdivision scene with the box placed by matrix (four rows), rendered to a mask; params
// extend the modifier's, a null one removes the modifier.
Mask renderSubdivBox(const TempFolder &folder, const nlohmann::json &matrix,
                     const nlohmann::json &params = nlohmann::json::object()) {
  nlohmann::json scene = nlohmann::json::parse(kelotest::readFile(KELO_SCENES_DIR "/displace-subdiv.json"));
  nlohmann::json &box = scene["nodes"][0];
  box["transform"]["matrix"] = matrix;
  if (params.is_null())
    box.erase("modifiers");
  else
    box["modifiers"][0]["params"].update(params);
  const ProgramRun result = run(folder, scene.dump(), {"render", "scene.json", "-o", "box.png"});
  EXPECT_EQ(result.status, 0) << result.err;
  const std::vector<float> values = pixels(folder / "box.png");
  Mask mask;
  mask.width = scene["image"]["width"];
  mask.height = scene["image"]["height"];
  if (values.size() != static_cast<size_t>(4 * mask.width * mask.height)) return mask;
  for (size_t i = 0; i < values.size(); i += 4) mask.on.push_back(values[i] > 0.5f ? 1 : 0);
  return mask;
}

// A box of quads rendered as a subdivision surface without displacement: its limit surface has
// the cube's symmetry, so seen along x, y and z, and turned a quarter about the view, it shows
// the same outline, and it lies inside the control net's convex hull, so the outline lies strictly
// inside the plain box's square. Displaced by a constant, the outline grows by as much.
TEST(DisplacementScene, SubdivisionBoxShowsOneOutlineStrictlyInsideTheBox) {
  TempFolder folder{"kelo"};
  using nlohmann::json;
  // The box's centre at the origin, the camera on -y: each matrix turns another axis of the box
  // towards the camera.
  const json alongY = json::array({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -10}});
  const json alongX = json::array({{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -10}});
  const json alongZ = json::array({{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 10, 0}});
  const json quarterTurn = json::array({{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {10, 0, 0}});
  const Mask front = renderSubdivBox(folder, alongY);
  ASSERT_FALSE(front.on.empty());
  const std::vector<int> outline = front.bounds();
  ASSERT_GE(outline[2], outline[0]);
  for (const json &matrix : {alongX, alongZ, quarterTurn}) {
    const Mask other = renderSubdivBox(folder, matrix);
    ASSERT_FALSE(other.on.empty()) << matrix;
    EXPECT_TRUE(other.within(front)) << matrix;
    EXPECT_TRUE(front.within(other)) << matrix;
  }
  const Mask plain = renderSubdivBox(folder, alongY, nullptr);
  const std::vector<int> square = plain.bounds();
  EXPECT_GT(outline[0], square[0]);
  EXPECT_GT(outline[1], square[1]);
  EXPECT_LT(outline[2], square[2]);
  EXPECT_LT(outline[3], square[3]);

  // Heights from the object's material, which has no displacement: the shift alone, 2 units along
  // the limit normal. The outline widens by the shift seen at the silhouette's depth, between the
  // near face (50) and the centre (60): 32 px / (tan 15 degrees x depth) per unit, 4.0 to 4.8 px,
  // within a pixel.
  const Mask shifted = renderSubdivBox(folder, alongY, {{"amount", 1}, {"shift", 2}, {"useObjectMtl", true}});
  const std::vector<int> grown = shifted.bounds();
  for (int side = 0; side < 4; side++) {
    const int growth = side < 2 ? outline[side] - grown[side] : grown[side] - outline[side];
    EXPECT_GE(growth, 3) << side;
    EXPECT_LE(growth, 6) << side;
  }
}

TEST(DisplacementScene, InfoAcceptsAnEnabledModifierAboveADisabledOne) {
  TempFolder folder{"kelo"};
  const ProgramRun result = run(folder, description(twoModifiers, true), {"info", "scene.json"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("modifiers KeloDisplacementMod, KeloDisplacementMod (off)"), std::string::npos)
      << result.out;
}

TEST(DisplacementScene, AParameterOutOfRangeIsABadDescription) {
  TempFolder folder{"kelo"};
  const ProgramRun result =
      run(folder, description(R"([{"class": "KeloDisplacementMod", "params": {"resolution": 0}}])", true),
          {"info", "scene.json"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("/nodes/0/modifiers/0/params/resolution"), std::string::npos) << result.err;
}

TEST(DisplacementScene, WithDisplacementOffTheModifierChangesNoPixel) {
  TempFolder folder{"kelo"};
  ProgramRun result = run(folder, description(twoModifiers, false), {"render", "scene.json", "-o", "displaced.png"});
  ASSERT_EQ(result.status, 0) << result.err;
  result = run(folder, description("", false), {"render", "scene.json", "-o", "plain.png"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<float> displaced = pixels(folder / "displaced.png"), plain = pixels(folder / "plain.png");
  ASSERT_EQ(displaced.size(), 32u * 24u * 4u);
  EXPECT_EQ(displaced, plain);
}

}  // namespace
