// Scene descriptions with displacement modifiers, read and rendered by the kelo program through
// quilmar.
#include "host/bitmap.h"
#include "kelotestsupport.h"

#include <gtest/gtest.h>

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
