// Bake elements as users reach them: a node's "bake" in a scene description and the top-level
// "bake" that names the node, rendered by the kelo program into texture files read back here.
//
// The plane of 100 x 100 lies on the ground with the host's standard material: diffuse
// (0.2, 0.4, 0.6), no highlight and self-illumination 0.25. The direct light shines straight down
// with intensity 0.5 and the ambient light is black, so in every texel the diffuse light is
// 0.5 x diffuse (cos 0 = 1), the self-illumination 0.25 x diffuse, and the texel's colour their
// sum, 0.75 x diffuse.
#include "renderedimage.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

namespace {

using kelotest::ProgramRun;

std::string bakeScene(const std::string& elements, const std::string& bakeNode = "\"floor\"") {
  return R"({
  "bake": )" + bakeNode + R"(,
  "environment": {"background": [0, 0, 0], "ambient": [0, 0, 0]},
  "settings": {"filter_on": false},
  "materials": {
    "floor": {"class": "Standard", "params": {"diffuse": [0.2, 0.4, 0.6], "specularLevel": 0, "selfIllumAmount": 0.25}}
  },
  "nodes": [
    {"name": "floor", "object": {"type": "plane", "length": 100, "width": 100}, "material": "floor",
     "bake": {"mapChannel": 1, "elements": [)" + elements + R"(]}},
    {"name": "focus"},
    {"name": "sun", "light": {"type": "direct", "intensity": 0.5, "falloff": 200}, "target": "focus",
     "transform": {"position": [0, 0, 100]}},
    {"name": "camera", "camera": {"fov": 45}, "target": "focus", "transform": {"position": [0, -200, 100]}}
  ]
})";
}

std::string element(const std::string& className, const std::string& params) {
  return R"({"class": ")" + className + R"(", "params": {)" + params + "}}";
}

class BakeScene : public ::testing::Test {
protected:
  ProgramRun render(const std::string& text) {
    kelotest::writeFile(folder / "scene.json", text);
    return kelotest::runProgram(
        {"render", "scene.json", "-o", "out.exr", "--plugins", kelotest::testPluginFolder()}, folder);
  }

  // The image files in the folder, sorted.
  std::vector<std::string> images() const {
    std::vector<std::string> found;
    for (const std::string& name : kelotest::entries(folder))
      if (name.ends_with(".png") || name.ends_with(".exr")) found.push_back(name);
    return found;
  }

  TempFolder folder{"kelo-bake-scene"};
};

void expectTexel(const kelotest::RenderedImage& image, float scale, float tolerance) {
  ASSERT_EQ(image.width, 64);
  ASSERT_EQ(image.height, 32);
  const BMM_Color_fl& p = image.at(32, 16);
  EXPECT_NEAR(p.r, 0.2f * scale, tolerance);
  EXPECT_NEAR(p.g, 0.4f * scale, tolerance);
  EXPECT_NEAR(p.b, 0.6f * scale, tolerance);
}

// The complete map holds the texel's colour, the lighting map its diffuse light and the diffuse
// filter map its diffuse colour; an element without a file name is rendered but not saved.
TEST_F(BakeScene, RenderSavesEachElementsTextureAtItsSize) {
  const std::string size = R"("outputSzX": 64, "outputSzY": 32)";
  const ProgramRun run = render(bakeScene(element("KeloCompleteMap", size + R"(, "fileName": "complete.exr")") + ", " +
                                          element("KeloLightingMap", size + R"(, "fileName": "lighting.exr")") + ", " +
                                          element("KeloDiffuseFilterMap", size + R"(, "fileName": "diffuse.png")") +
                                          ", " + element("KeloShadowMap", size)));
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* file : {"complete.exr", "lighting.exr", "diffuse.png"})
    EXPECT_NE(run.out.find("wrote " + (folder / file) + "\n"), std::string::npos) << file << run.out;
  EXPECT_EQ(images(), (std::vector<std::string>{"complete.exr", "diffuse.png", "lighting.exr", "out.exr"}));
  const ProgramRun info =
      kelotest::runProgram({"info", "scene.json", "--plugins", kelotest::testPluginFolder()}, folder);
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("image        64 x 32\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("bake of floor (4)\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("KeloShadowMap         not saved\n"), std::string::npos) << info.out;
  // Half floats keep about three decimal digits; 16-bit PNG channels steps of 1/65535.
  expectTexel(kelotest::loadRenderedImage(folder / "complete.exr"), 0.75f, 1e-3f);
  expectTexel(kelotest::loadRenderedImage(folder / "lighting.exr"), 0.5f, 1e-3f);
  expectTexel(kelotest::loadRenderedImage(folder / "diffuse.png"), 1.0f, 1e-4f);
}

TEST_F(BakeScene, DescriptionFaultsAreRefusedBeforeTheRender) {
  const std::string small = R"("outputSzX": 64, "outputSzY": 32)";
  struct Case {
    std::string elements;
    std::string bakeNode;
    std::string message;
  };
  const Case cases[] = {
      {element("KeloCompleteMap", small) + ", " + element("KeloLightingMap", R"("outputSzX": 32, "outputSzY": 32)"),
       "\"floor\"", "the bake elements of a node share one output size; the first is 64 x 32"},
      {element("KeloCompleteMap", R"("outputSzX": 0)"), "\"floor\"", "an output size (outputSzX, outputSzY)"},
      {element("KeloCompleteMap", R"("fileName": "floor.tga")"), "\"floor\"",
       "expected an image name ending in .png or .exr"},
      {element("KeloCompleteMap", R"("fileName": "textures/floor.png")"), "\"floor\"", "does not exist"},
      {element("KeloCompleteMap", R"("fileName": "floor.png")") + ", " +
           element("KeloLightingMap", R"("fileName": "./floor.png")"),
       "\"floor\"", "is saved to this file already"},
      {element("KeloCompleteMap", R"("fileName": "out.exr")"), "\"floor\"", "the image is written to this file"},
      {element("KeloLighting", ""), "\"floor\"", "no bake element class of that name is loaded"},
      {"", "\"floor\"", "at least one bake element"},
      {element("KeloCompleteMap", ""), "\"focus\"", "the node has no \"bake\" with bake elements"},
      {element("KeloCompleteMap", ""), "\"nowhere\"", "no node is named \"nowhere\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const ProgramRun run = render(bakeScene(c.elements, c.bakeNode));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(images(), std::vector<std::string>{});
  }
}

}  // namespace
