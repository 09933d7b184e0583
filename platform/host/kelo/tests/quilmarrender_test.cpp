// Scene descriptions rendered by the kelo program through quilmar, checked pixel by pixel
// against the host standard material's shading:
//   colour = Kd * (ambient + sum of light colour * N.L) + Kd * selfIllumAmount
// and the background colour where no surface is seen.
#include "host/bitmap.h"
#include "kelotestsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kelotest::ProgramRun;

// A camera 100 above the origin looking straight down with a 90 degree view, so the image spans
// x and y from -100 to 100 (image right is +x, up is +y); a plane covers x > 0 and beyond, so it
// fills the right half. Filtering is off and one sample is taken per pixel, so that pixels away
// from the edge see the plane or the background alone.
std::string description(const std::string &material, const std::string &light) {
  return R"({
    "image": {"width": 64, "height": 48},
    "environment": {"background": [0.1, 0.1, 0.1], "ambient": [0, 0, 0]},
    "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 1},
    "materials": {"surface": )" +
         material + R"(},
    "nodes": [
      {"name": "floor", "object": {"type": "plane", "length": 400, "width": 200}, "material": "surface",
       "transform": {"position": [100, 0, 0]}},
      {"name": "light", "light": )" +
         light + R"(, "transform": {"position": [0, 0, 50]}},
      {"name": "focus"},
      {"name": "camera", "camera": {"fov": 90}, "target": "focus", "transform": {"position": [0, 0, 100]}}
    ]
  })";
}

struct Rgb {
  int r, g, b;
};

// The 8-bit colour of pixel (x, y), row 0 at the top.
Rgb pixel(const std::string &file, int x, int y) {
  BitmapInfo info(file.c_str());
  BMMRES status = BMMRES_SUCCESS;
  Bitmap *bitmap = TheManager->Load(&info, &status);
  if (bitmap == nullptr)
    return {-1, -1, -1};
  BMM_Color_fl p;
  bitmap->GetPixels(x, y, 1, &p);
  bitmap->DeleteThis();
  return {static_cast<int>(p.r * 255.0f + 0.5f), static_cast<int>(p.g * 255.0f + 0.5f),
          static_cast<int>(p.b * 255.0f + 0.5f)};
}

void expectColour(const Rgb &got, const Rgb &want, const char *what) {
  EXPECT_NEAR(got.r, want.r, 1) << what;
  EXPECT_NEAR(got.g, want.g, 1) << what;
  EXPECT_NEAR(got.b, want.b, 1) << what;
}

ProgramRun render(const TempFolder &folder, const std::string &text, const std::vector<std::string> &extra = {}) {
  kelotest::writeFile(folder / "scene.json", text);
  std::vector<std::string> args = {"render", "scene.json", "-o", "out.png", "--plugins", kelotest::testPluginFolder()};
  args.insert(args.end(), extra.begin(), extra.end());
  return kelotest::runProgram(args, folder);
}

TEST(QuilmarRender, SelfIlluminationShowsTheDiffuseColourAgainstTheBackground) {
  TempFolder folder{"kelo"};
  // A light that is off: the scene has a light, so the host adds no default light.
  const ProgramRun result = render(folder, description(R"({"class": "Standard", "params": {"diffuse": [0.2, 0.4, 0.6],
                                                           "selfIllumAmount": 1}})",
                                                       R"({"type": "omni", "on": false})"));
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string image = folder / "out.png";
  expectColour(pixel(image, 48, 24), {51, 102, 153}, "plane");
  expectColour(pixel(image, 8, 24), {26, 26, 26}, "background");
}

TEST(QuilmarRender, ADirectLightFromAboveLightsThePlaneByItsIntensity) {
  TempFolder folder{"kelo"};
  // Straight down onto the plane: N.L = 1 everywhere, no specular (level 0), no ambient.
  const ProgramRun result = render(folder, description(R"({"class": "Standard", "params": {"diffuse": [0.2, 0.4, 0.6]}})",
                                                       R"({"type": "direct", "intensity": 0.5, "hotspot": 500,
                                                           "falloff": 600})"));
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string image = folder / "out.png";
  expectColour(pixel(image, 48, 24), {26, 51, 77}, "lit plane");
  expectColour(pixel(image, 8, 24), {26, 26, 26}, "background");
}

// The host runs quiet, where the renderer takes a thread per processor: --threads N must make it
// see N, whatever the machine has.
TEST(QuilmarRender, ThreadsOptionSetsTheRenderThreads) {
  for (const int threads : {1, 3}) {
    TempFolder folder{"kelo"};
    const ProgramRun result = render(folder, description(R"({"class": "Standard", "params": {}})", R"({"type": "omni"})"),
                                     {"--threads", std::to_string(threads)});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string log = kelotest::readFile(folder / ".drives/c/kelolog.txt");
    EXPECT_NE(log.find("Setting up " + std::to_string(threads) + " thread(s)"), std::string::npos)
        << threads << " threads; log:\n" << log;
  }
}

} // namespace
