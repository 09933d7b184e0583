// Area lights in scene descriptions, read by the kelo program with quilmar loaded from its folder.
#include "kelotestsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kelotest::ProgramRun;

// Writes the scene and the picture it names into folder, then runs info there. The relative name
// lights.json resolves because the child process changes into folder before it starts the program.
ProgramRun info(const TempFolder &folder, const std::string &scene) {
  // The dome's map only has to name a file that exists; info reads no image.
  kelotest::writeFile(folder / "sky.png", "");
  kelotest::writeFile(folder / "lights.json", scene);
  return kelotest::runProgram({"info", "lights.json", "--plugins", kelotest::testPluginFolder()}, folder);
}

// extraLight is pasted straight after the last node, so it must be empty or begin with a comma; an
// empty one leaves the camera and three lights.
std::string sceneWith(const std::string &extraLight) {
  return R"({
  "metersPerUnit": 0.01,
  "maps": {"sky": {"class": "Bitmap", "params": {"fileName": "sky.png"}}},
  "nodes": [
    {"name": "camera", "camera": {"fov": 60}, "transform": {"position": [0, -120, 20]}},
    {"name": "panel", "light": {"class": "KeloLight", "params": {"type": 0, "size0": 20, "size1": 5, "normalizeColor": 1}}},
    {"name": "dome", "light": {"class": "KeloLight", "params": {"type": 1, "texmap": "sky", "texmap_resolution": 256}}},
    {"name": "bulb", "light": {"class": "KeloLight", "params": {"type": 2, "size0": 3, "color": [1, 0.8, 0.6]}}})" +
         extraLight + R"(
  ]
})";
}

TEST(KeloLightScene, InfoListsPlaneDomeAndSphere) {
  TempFolder folder{"kelo"};
  const ProgramRun result = info(folder, sceneWith(""));
  ASSERT_EQ(result.status, 0) << result.err;
  // The space after each name makes the match end where the name ends, so a longer word beginning
  // with "dome" does not count.
  for (const char *name : {"panel", "dome", "bulb"})
    EXPECT_NE(result.out.find(std::string(name) + " "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("KeloLight light"), std::string::npos) << result.out;
}

TEST(KeloLightScene, BadParametersEndWithStatusTwoNamingThePlace) {
  struct Case {
    const char *light;
    const char *expected;
  };
  const Case cases[] = {
      {R"(, {"name": "typo", "light": {"class": "KeloLight", "params": {"multiplyer": 2}}})", "multiplyer"},
      {R"(, {"name": "none", "light": {"class": "KeloLight", "params": {"subdivs": 0}}})", "subdivs"},
  };
  for (const Case &c : cases) {
    // A new folder for each case keeps one run's files out of the next.
    TempFolder folder{"kelo"};
    const ProgramRun result = info(folder, sceneWith(c.light));
    EXPECT_EQ(result.status, 2) << c.light;
    EXPECT_NE(result.err.find(c.expected), std::string::npos) << result.err;
    // The message must name the scene section as well as the parameter.
    EXPECT_NE(result.err.find("nodes"), std::string::npos) << result.err;
  }
  TempFolder folder{"kelo"};
  std::string scene = sceneWith("");
  // The text 0.01 occurs once in the scene, as the value of metersPerUnit; replacing its 4
  // characters makes the scale 0.
  scene.replace(scene.find("0.01"), 4, "0");
  const ProgramRun result = info(folder, scene);
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("metersPerUnit"), std::string::npos) << result.err;
}

}  // namespace
