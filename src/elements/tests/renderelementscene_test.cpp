// Render elements as users reach them: listed under "renderElements" in a scene description,
// rendered by the kelo program, their images read back from beside the image.
//
// The scenes look straight down through an orthographic camera 10 above the ground: the 64 x 32
// image spans x from -1 to 1 and y from -0.5 to 0.5 in pixels of 1/32, pixel (0, 0) at the top
// left. Filtering is off and each pixel takes four samples.
#include "renderedimage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using kelotest::ProgramRun;
using kelotest::RenderedImage;

// The plane lies at x = -0.5 on the ground, 10 below the camera, with the host's standard
// material: diffuse 0.5, white specular at level 0.2, self-illumination 0.1 and a ray-traced
// reflection map. The direct light shines straight down with intensity 1, so the plane's diffuse
// light is 0.5 (diffuse colour x 1 x cos 0), its highlight 0.2 (the half vector is the normal) and
// its self-illumination 0.05; the reflection map adds what it sees. The ball (radius 0.375) sits
// at x = 0.5, 2 above the ground, with the renderer's material.
const char *const shadedScene = R"({
  "image": {"width": 64, "height": 32, "bits": 32},
  "environment": {"background": [0.1, 0.2, 0.3], "ambient": [0, 0, 0]},
  "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 2},
  "materials": {
    "shiny": {"class": "Standard", "params": {"diffuse": [0.5, 0.5, 0.5], "specular": [1, 1, 1],
              "specularLevel": 0.2, "selfIllumAmount": 0.1, "reflectionMap": {"class": "KeloMap"}}},
    "glossy": {"class": "KeloMtl", "params": {"diffuse": [0.2, 0.4, 0.6]}}
  },
  "nodes": [
    {"name": "plane", "material": "shiny", "gbufferId": 3, "transform": {"position": [-0.5, 0, 0]},
     "object": {"type": "plane", "length": 0.75, "width": 0.75}},
    {"name": "ball", "material": "glossy", "gbufferId": 6, "transform": {"position": [0.5, 0, 2]},
     "object": {"type": "sphere", "radius": 0.375, "segments": 32}},
    {"name": "focus"},
    {"name": "sun", "light": {"type": "direct", "intensity": 1, "falloff": 100}, "target": "focus",
     "transform": {"position": [0, 0, 10]}},
    {"name": "camera", "camera": {"fov": 90, "ortho": true}, "target": "focus", "transform": {"position": [0, 0, 10]}}
  ],
  "renderElements": [
    {"class": "KeloLighting"}, {"class": "KeloTotalLighting"}, {"class": "KeloSpecular"},
    {"class": "KeloReflection"}, {"class": "KeloSelfIllumination"}, {"class": "KeloDiffuseFilter"},
    {"class": "KeloBackground"}, {"class": "KeloAtmosphere"}, {"class": "KeloAlpha"}, {"class": "KeloNormals"},
    {"class": "KeloObjectID"}, {"class": "KeloRenderID"}, {"class": "KeloUnclampedColor"},
    {"class": "KeloZDepth", "params": {"zdepth_min": 5, "zdepth_max": 15, "invert_zdepth": false}},
    {"class": "KeloMtlSelect", "params": {"material": "glossy"}}
  ]
})";

constexpr int planeX = 16, ballX = 48, centreY = 16, backgroundX = 32, backgroundY = 2;

struct Pixel {
  float r, g, b, a;
};

class ElementScene : public ::testing::Test {
protected:
  // Renders text to out.exr; false when kelo failed.
  bool render(const std::string &text, const std::vector<std::string> &extra = {}) {
    kelotest::writeFile(folder / "scene.json", text);
    std::vector<std::string> args = {"render", "scene.json", "-o", "out.exr",
                                     "--plugins", kelotest::testPluginFolder()};
    args.insert(args.end(), extra.begin(), extra.end());
    run = kelotest::runProgram(args, folder);
    return run.status == 0;
  }

  // The pixel of out.<tag>.exr, or of out.exr for an empty tag.
  Pixel at(const std::string &tag, int x, int y) {
    const std::string file = tag.empty() ? "out.exr" : "out." + tag + ".exr";
    auto [it, added] = images.try_emplace(file);
    if (added) it->second = kelotest::loadRenderedImage(folder / file);
    EXPECT_GT(it->second.width, x) << file;
    if (it->second.width <= x) return {};
    const BMM_Color_fl &p = it->second.at(x, y);
    return {p.r, p.g, p.b, p.a};
  }

  TempFolder folder{"kelo-element-scene"};
  ProgramRun run;
  std::map<std::string, RenderedImage> images;
};

void expectColour(const Pixel &p, float r, float g, float b, float tolerance = 1e-5f) {
  EXPECT_NEAR(p.r, r, tolerance);
  EXPECT_NEAR(p.g, g, tolerance);
  EXPECT_NEAR(p.b, b, tolerance);
}

TEST_F(ElementScene, EachElementHoldsItsTermOfTheShading) {
  ASSERT_TRUE(render(shadedScene)) << run.err;
  struct Case {
    const char *tag;
    int x, y;
    float r, g, b;
  };
  const float none = 255.0f / 256.0f;  // the id colour of -1, the background's render ID
  const Case cases[] = {
      {"KeloLighting", planeX, centreY, 0.5f, 0.5f, 0.5f},
      {"KeloTotalLighting", planeX, centreY, 0.5f, 0.5f, 0.5f},
      {"KeloSpecular", planeX, centreY, 0.2f, 0.2f, 0.2f},
      {"KeloSelfIllumination", planeX, centreY, 0.05f, 0.05f, 0.05f},
      {"KeloDiffuseFilter", planeX, centreY, 0.5f, 0.5f, 0.5f},
      {"KeloLighting", backgroundX, backgroundY, 0.0f, 0.0f, 0.0f},
      {"KeloBackground", planeX, centreY, 0.0f, 0.0f, 0.0f},
      {"KeloBackground", backgroundX, backgroundY, 0.1f, 0.2f, 0.3f},
      {"KeloAtmosphere", planeX, centreY, 0.0f, 0.0f, 0.0f},
      {"KeloAlpha", planeX, centreY, 1.0f, 1.0f, 1.0f},
      {"KeloAlpha", ballX, centreY, 1.0f, 1.0f, 1.0f},
      {"KeloAlpha", backgroundX, backgroundY, 0.0f, 0.0f, 0.0f},
      {"KeloNormals", planeX, centreY, 0.5f, 0.5f, 1.0f},
      // Ids 3 and 6 in id colours; the background writes no object id.
      {"KeloObjectID", planeX, centreY, 0.5f, 0.5f, 0.0f},
      {"KeloObjectID", ballX, centreY, 0.0f, 0.5f, 0.5f},
      {"KeloObjectID", backgroundX, backgroundY, 0.0f, 0.0f, 0.0f},
      // Render IDs are the instances' indices in scene order: the plane 0, the ball 1.
      {"KeloRenderID", planeX, centreY, 0.0f, 0.0f, 0.0f},
      {"KeloRenderID", ballX, centreY, 0.5f, 0.0f, 0.0f},
      {"KeloRenderID", backgroundX, backgroundY, none, none, none},
      // Depth 10 between 5 and 15; the background lies infinitely far, clamped to 1.
      {"KeloZDepth", planeX, centreY, 0.5f, 0.5f, 0.5f},
      {"KeloZDepth", backgroundX, backgroundY, 1.0f, 1.0f, 1.0f},
      {"KeloUnclampedColor", backgroundX, backgroundY, 0.1f, 0.2f, 0.3f},
      {"KeloMtlSelect_glossy", planeX, centreY, 0.0f, 0.0f, 0.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " at " + std::to_string(c.x) + ", " + std::to_string(c.y));
    expectColour(at(c.tag, c.x, c.y), c.r, c.g, c.b);
  }
}

// The standard material's image is its diffuse light, highlight, self-illumination and reflection:
// the four elements add up to it wherever the plane is, and the reflection is not empty.
TEST_F(ElementScene, TheStandardMaterialsTermsAddUpToTheImage) {
  ASSERT_TRUE(render(shadedScene)) << run.err;
  for (int y = 8; y < 24; y += 3)
    for (int x = 8; x < 24; x += 3) {
      SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
      Pixel sum{0, 0, 0, 0};
      for (const char *tag : {"KeloLighting", "KeloSpecular", "KeloSelfIllumination", "KeloReflection"}) {
        const Pixel p = at(tag, x, y);
        sum = {sum.r + p.r, sum.g + p.g, sum.b + p.b, 0};
      }
      const Pixel image = at("", x, y);
      expectColour(sum, image.r, image.g, image.b);
      EXPECT_GT(at("KeloReflection", x, y).b, 0.0f);
    }
}

// What the renderer's material shades goes to the element that selects it, and the unclamped
// colour is the image where nothing clamps it.
TEST_F(ElementScene, SelectedMaterialAndUnclampedColourFollowTheImage) {
  ASSERT_TRUE(render(shadedScene)) << run.err;
  for (int x : {planeX, ballX - 4, ballX, ballX + 4}) {
    SCOPED_TRACE(x);
    const Pixel image = at("", x, centreY);
    const Pixel unclamped = at("KeloUnclampedColor", x, centreY);
    expectColour(unclamped, image.r, image.g, image.b);
  }
  const Pixel ball = at("", ballX, centreY);
  EXPECT_GT(ball.r + ball.g + ball.b, 0.1f);
  expectColour(at("KeloMtlSelect_glossy", ballX, centreY), ball.r, ball.g, ball.b, 1e-4f);
}

// The ball's normals face the camera: at the pixel whose centre lies over (x, y), the unit normal
// is ((x, y) - centre, height) / radius, shown as 0.5 x component + 0.5. The ball's facets make
// its smooth normals differ slightly from the true sphere's.
TEST_F(ElementScene, NormalsOfABallFacingTheCamera) {
  ASSERT_TRUE(render(shadedScene)) << run.err;
  const float radius = 0.375f;
  for (auto [x, y] : {std::pair{48, 16}, {54, 16}, {42, 16}, {48, 10}, {48, 22}, {52, 20}}) {
    SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
    const float dx = -1.0f + (x + 0.5f) / 32.0f - 0.5f, dy = 0.5f - (y + 0.5f) / 32.0f;
    const float dz = std::sqrt(radius * radius - dx * dx - dy * dy);
    expectColour(at("KeloNormals", x, y), 0.5f * dx / radius + 0.5f, 0.5f * dy / radius + 0.5f,
                 0.5f * dz / radius + 0.5f, 0.02f);
  }
}

// A plane still and a plane that moves 0.5 along x every two frames, 8 pixels a frame, rendered
// at frames 1 and 2: velocities over max_velocity 64, shown as 0.5 x component + 0.5. The files
// of several frames carry the frame number after the element's name.
TEST_F(ElementScene, VelocityIsZeroForTheStillPlaneAndKnownForTheMovingOne) {
  const char *scene = R"({
    "image": {"width": 64, "height": 32, "bits": 32},
    "frames": [1, 2],
    "environment": {"background": [0, 0, 0], "ambient": [0, 0, 0]},
    "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 2},
    "materials": {"grey": {"class": "Standard", "params": {"selfIllumAmount": 1}}},
    "nodes": [
      {"name": "still", "material": "grey", "transform": {"position": [-0.5, 0, 0]},
       "object": {"type": "plane", "length": 0.75, "width": 0.75}},
      {"name": "moving", "material": "grey",
       "transform": [{"frame": 0, "position": [0.25, 0, 0]}, {"frame": 4, "position": [1.25, 0, 0]}],
       "object": {"type": "plane", "length": 0.5, "width": 0.5}},
      {"name": "light", "light": {"type": "omni", "on": false}},
      {"name": "focus"},
      {"name": "camera", "camera": {"fov": 90, "ortho": true}, "target": "focus", "transform": {"position": [0, 0, 10]}}
    ],
    "renderElements": [{"class": "KeloVelocity", "params": {"max_velocity": 64, "clamp_velocity": false}}]
  })";
  ASSERT_TRUE(render(scene)) << run.err;
  EXPECT_NE(run.out.find("wrote out.KeloVelocity0002.exr"), std::string::npos) << run.out;
  // The moving plane's centre is at x = 0.5 at frame 1 and 0.75 at frame 2: pixels 48 and 56.
  for (auto [tag, movingX] : {std::pair{"KeloVelocity0001", 48}, {"KeloVelocity0002", 56}}) {
    SCOPED_TRACE(tag);
    expectColour(at(tag, planeX, centreY), 0.5f, 0.5f, 0.5f);
    expectColour(at(tag, movingX, centreY), 0.5f + 0.5f * 8.0f / 64.0f, 0.5f, 0.5f);
  }
}

// Lit by the direct light alone, the renderer's material shows its lighting and nothing else.
TEST_F(ElementScene, TheRenderersMaterialLitDirectlyIsItsLighting) {
  const char *scene = R"({
    "image": {"width": 64, "height": 32, "bits": 32},
    "environment": {"background": [0, 0, 0], "ambient": [0, 0, 0]},
    "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 1},
    "nodes": [
      {"name": "plane", "material": {"class": "KeloMtl", "params": {"diffuse": [0.2, 0.4, 0.6]}},
       "object": {"type": "plane", "length": 0.75, "width": 0.75}},
      {"name": "focus"},
      {"name": "sun", "light": {"type": "direct", "intensity": 1, "falloff": 100}, "target": "focus",
       "transform": {"position": [1, 2, 10]}},
      {"name": "camera", "camera": {"fov": 90, "ortho": true}, "target": "focus", "transform": {"position": [0, 0, 10]}}
    ],
    "renderElements": [{"class": "KeloLighting"}]
  })";
  ASSERT_TRUE(render(scene)) << run.err;
  for (int x : {26, 32, 38}) {
    SCOPED_TRACE(x);
    const Pixel image = at("", x, centreY);
    EXPECT_GT(image.b, 0.1f);
    expectColour(at("KeloLighting", x, centreY), image.r, image.g, image.b);
  }
  expectColour(at("KeloLighting", 2, 2), 0.0f, 0.0f, 0.0f);
}

// With global illumination on, the renderer's material takes the light of the open sky; a white
// background gives a surface under it the raw irradiance 1 over pi, 1 in the channel's units,
// whichever directions the samples take. The element's name goes into its file name with every
// character that could leave the folder replaced. The plane's depth of 10 maps to 0.98 with the
// depth element's defaults (0 to 500, near is 1), the infinitely far background to 0.
TEST_F(ElementScene, RawGlobalIlluminationOfAnOpenSky) {
  const char *scene = R"({
    "image": {"width": 64, "height": 32, "bits": 32},
    "environment": {"background": [1, 1, 1], "ambient": [0, 0, 0]},
    "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 1, "gi_on": true},
    "nodes": [
      {"name": "plane", "material": {"class": "KeloMtl", "params": {"diffuse": [0.5, 0.5, 0.5]}},
       "object": {"type": "plane", "length": 0.75, "width": 0.75}},
      {"name": "light", "light": {"type": "omni", "on": false}},
      {"name": "focus"},
      {"name": "camera", "camera": {"fov": 90, "ortho": true}, "target": "focus", "transform": {"position": [0, 0, 10]}}
    ],
    "renderElements": [{"class": "KeloRawGlobalIllumination", "params": {"elementName": "../raw gi"}},
                       {"class": "KeloZDepth"}]
  })";
  ASSERT_TRUE(render(scene)) << run.err;
  expectColour(at("___raw_gi", 32, 16), 1.0f, 1.0f, 1.0f);
  expectColour(at("___raw_gi", 2, 2), 0.0f, 0.0f, 0.0f);
  expectColour(at("KeloZDepth", 32, 16), 0.98f, 0.98f, 0.98f);
  expectColour(at("KeloZDepth", 2, 2), 0.0f, 0.0f, 0.0f);
}

TEST_F(ElementScene, InfoListsTheElementsByTheirFileNames) {
  kelotest::writeFile(folder / "scene.json", shadedScene);
  run = kelotest::runProgram({"info", "scene.json", "--plugins", kelotest::testPluginFolder()}, folder);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("render elements (15)\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  KeloMtlSelect_glossy  KeloMtlSelect\n"), std::string::npos) << run.out;
}

TEST_F(ElementScene, WithTheOwnFrameBufferTheElementsWriteNoFilesOfTheirOwn) {
  ASSERT_TRUE(render(shadedScene, {"--set", "output_on=true"})) << run.err;
  for (const std::string &name : kelotest::entries(folder))
    EXPECT_EQ(name.rfind("out.Kelo", 0), std::string::npos) << name;
}

TEST_F(ElementScene, FaultyElementListsAreRefusedBeforeRendering) {
  struct Case {
    const char *elements;
    const char *message;
  };
  const Case cases[] = {
      {R"([{"class": "KeloZDepth"}, {"class": "KeloZDepth"}])",
       "/renderElements/1: its image would be named \"KeloZDepth\" as that of the render element at"},
      {R"([{"class": "KeloZDepth", "params": {"elementName": "a/b"}},
           {"class": "KeloNormals", "params": {"elementName": "a b"}}])",
       "its image would be named \"a_b\""},
      {R"([{"class": "KeloDepth"}])", "/renderElements/0/class: no render element class of that name is loaded"},
      {R"([{"class": "KeloZDepth", "params": {"zdepth_far": 1}}])", "has no parameter \"zdepth_far\""},
      {R"({"class": "KeloZDepth"})", "/renderElements"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.elements);
    const std::string scene = R"({"nodes": [{"name": "camera", "camera": {"fov": 90}}], "renderElements": )" +
                              std::string(c.elements) + "}";
    EXPECT_FALSE(render(scene));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "out.exr"));
  }
}

}  // namespace
