// Fur as users render it: the fur scene rendered by the kelo program with the plug-ins loaded from
// the plug-in folder, against the same scene without its fur node.
#include "kelotestsupport.h"
#include "renderedimage.h"
#include "testing/tempfolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string furScene() {
  std::ifstream in(std::string(KELO_SCENES_DIR) + "/fur.json");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The scene without the node that holds the fur object.
std::string withoutFur(const std::string &text) {
  nlohmann::json scene = nlohmann::json::parse(text);
  auto &nodes = scene["nodes"];
  for (auto it = nodes.begin(); it != nodes.end(); ++it)
    if (it->contains("object") && (*it)["object"].value("class", "") == "KeloFur") {
      nodes.erase(it);
      break;
    }
  return scene.dump();
}

int differingPixels(const kelotest::RenderedImage &a, const kelotest::RenderedImage &b) {
  int count = 0;
  for (size_t i = 0; i < a.pixels.size(); i++)
    count += a.pixels[i].r != b.pixels[i].r || a.pixels[i].g != b.pixels[i].g || a.pixels[i].b != b.pixels[i].b;
  return count;
}

// The strands cover part of the picture around the ball and nothing far from it; the render is the
// same however many threads share it.
TEST(FurSceneRender, StrandsRenderOnTheSourceMesh) {
  const std::string scene = furScene();
  ASSERT_FALSE(scene.empty());
  TempFolder folder{"furscene"};
  const kelotest::RenderedImage one = kelotest::renderImage(folder, scene, {"--threads", "1"});
  const kelotest::RenderedImage several = kelotest::renderImage(folder, scene, {"--threads", "3"});
  const kelotest::RenderedImage bare = kelotest::renderImage(folder, withoutFur(scene), {"--threads", "1"});
  ASSERT_GT(one.width, 0);
  ASSERT_EQ(bare.pixels.size(), one.pixels.size());
  ASSERT_EQ(several.pixels.size(), one.pixels.size());
  EXPECT_EQ(differingPixels(one, several), 0);
  const int furred = differingPixels(one, bare);
  EXPECT_GT(furred, one.width * one.height / 50);
  EXPECT_LT(furred, one.width * one.height / 2);
  EXPECT_EQ(one.at(0, one.height - 1).r, bare.at(0, bare.height - 1).r);  // far from the ball
}

// The scene with its source ball moving 20 units along x over frame 0.
std::string withMovingBall(const std::string &text) {
  nlohmann::json scene = nlohmann::json::parse(text);
  for (auto &node : scene["nodes"])
    if (node["name"] == "ball")
      node["transform"] = nlohmann::json::array({{{"frame", 0}, {"position", {-10, 0, 30}}},
                                                 {{"frame", 1}, {"position", {10, 0, 30}}}});
  return scene.dump();
}

// With motion blur the strands follow the moving ball through the moving strands, and the render
// is still the same however many threads share it.
TEST(FurSceneRender, StrandsRenderWithMotionBlur) {
  const std::string scene = withMovingBall(furScene());
  TempFolder folder{"furscene"};
  const std::string blur = "moblur_on=true";
  const kelotest::RenderedImage one = kelotest::renderImage(folder, scene, {"--threads", "1", "--set", blur});
  const kelotest::RenderedImage several = kelotest::renderImage(folder, scene, {"--threads", "3", "--set", blur});
  const kelotest::RenderedImage bare =
      kelotest::renderImage(folder, withoutFur(scene), {"--threads", "1", "--set", blur});
  ASSERT_GT(one.width, 0);
  ASSERT_EQ(several.pixels.size(), one.pixels.size());
  ASSERT_EQ(bare.pixels.size(), one.pixels.size());
  EXPECT_EQ(differingPixels(one, several), 0);
  EXPECT_GT(differingPixels(one, bare), one.width * one.height / 50);
}

}  // namespace
