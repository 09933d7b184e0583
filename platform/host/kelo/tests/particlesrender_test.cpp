// Particle systems rendered by the kelo program through quilmar from straight above with an
// orthographic camera: the image spans x from -1 to 1 and y from -0.5 to 0.5 in 64 x 32 pixels
// of 1/32 each, with pixel (0, 0) at the top left. Self-illuminated materials under a light that
// is off show their diffuse colour alone; filtering is off, so a pixel's first sample is at its
// centre.
#include "host/bitmap.h"
#include "kelotestsupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using kelotest::ProgramRun;

constexpr int width = 64, height = 32;
constexpr float pixelSize = 1.0f / 32.0f;

struct Rgb {
  int r, g, b;
};

// The 8-bit colours of the image, row by row from the top.
std::vector<Rgb> pixels(const std::string &file) {
  BitmapInfo info(file.c_str());
  BMMRES status = BMMRES_SUCCESS;
  Bitmap *bitmap = TheManager->Load(&info, &status);
  std::vector<Rgb> out;
  if (bitmap == nullptr)
    return out;
  std::vector<BMM_Color_fl> row(width);
  for (int y = 0; y < height; ++y) {
    bitmap->GetPixels(0, y, width, row.data());
    for (const BMM_Color_fl &p : row)
      out.push_back({static_cast<int>(p.r * 255.0f + 0.5f), static_cast<int>(p.g * 255.0f + 0.5f),
                     static_cast<int>(p.b * 255.0f + 0.5f)});
  }
  bitmap->DeleteThis();
  return out;
}

// The world point at the centre of pixel (x, y).
float centreX(int x) { return (static_cast<float>(x) + 0.5f - 0.5f * width) * pixelSize; }
float centreY(int y) { return (0.5f * height - static_cast<float>(y) - 0.5f) * pixelSize; }

ProgramRun renderFile(const TempFolder &folder, const std::string &scene) {
  return kelotest::runProgram({"render", scene, "-o", "out.png", "--plugins", kelotest::testPluginFolder()}, folder);
}

TEST(ParticlesRender, EveryParticleCoversThePixelCentresInsideItsPlacedShape) {
  TempFolder folder{"kelo"};
  const ProgramRun result = renderFile(folder, KELO_SCENES_DIR "/particles.json");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<Rgb> image = pixels(folder / "out.png");
  ASSERT_EQ(image.size(), static_cast<std::size_t>(width * height));

  // The scene's particles are unit boxes (the shape's top face, seen from above, is the square
  // -0.5..0.5) turned about z. Sub-materials 0-3 are red, green, blue and white; without an index
  // a face keeps the box top's material id, 2.
  const nlohmann::json scene = nlohmann::json::parse(kelotest::readFile(KELO_SCENES_DIR "/particles.json"));
  const Rgb colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  struct Footprint {
    float x, y, angle, sx, sy;
    Rgb colour;
  };
  std::vector<Footprint> footprints;
  for (const auto &p : scene["nodes"][0]["object"]["particles"]) {
    Footprint f{p["position"][0], p["position"][1], 0.0f, 1.0f, 1.0f, colours[2]};
    if (p.contains("orientation")) {
      ASSERT_EQ(p["orientation"]["axis"], nlohmann::json::parse("[0, 0, 1]"));
      f.angle = p["orientation"]["angle"].get<float>() * static_cast<float>(M_PI) / 180.0f;
    }
    f.sx = p["scale"].is_number() ? p["scale"].get<float>() : p["scale"][0].get<float>();
    f.sy = p["scale"].is_number() ? p["scale"].get<float>() : p["scale"][1].get<float>();
    if (p.value("materialIndex", -1) >= 0)
      f.colour = colours[p["materialIndex"].get<int>()];
    footprints.push_back(f);
  }
  ASSERT_EQ(footprints.size(), 5u);

  int covered = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      Rgb want{0, 0, 0};
      for (const Footprint &f : footprints) {
        // The centre taken back through the particle's position, rotation and scale.
        const float dx = centreX(x) - f.x, dy = centreY(y) - f.y;
        const float u = (std::cos(f.angle) * dx + std::sin(f.angle) * dy) / f.sx;
        const float v = (-std::sin(f.angle) * dx + std::cos(f.angle) * dy) / f.sy;
        if (std::fabs(u) < 0.5f && std::fabs(v) < 0.5f)
          want = f.colour;
      }
      covered += want.r + want.g + want.b > 0;
      const Rgb &got = image[static_cast<std::size_t>(y * width + x)];
      EXPECT_EQ(got.r, want.r) << x << ", " << y;
      EXPECT_EQ(got.g, want.g) << x << ", " << y;
      EXPECT_EQ(got.b, want.b) << x << ", " << y;
    }
  EXPECT_GT(covered, 40);
}

// A square particle 4 pixels wide whose left edge starts at pixel boundary 24 and moves 8 pixels
// along x over the shutter interval (7.5 units per second, 1/30 second per frame, a duration of
// one frame). The centre of a pixel is covered for the fraction of the interval (c - 24) / 8 on
// the way in, 4 / 8 while the square passes, and (36 - c) / 8 on the way out, c in pixels.
std::string movingParticle(bool motionBlur) {
  return std::string(R"({
    "image": {"width": 64, "height": 32},
    "environment": {"background": [0, 0, 0], "ambient": [0, 0, 0]},
    "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 16,
                 "moblur_duration": 1.0, "moblur_on": )") +
         (motionBlur ? "true" : "false") + R"(},
    "materials": {"white": {"class": "Standard", "params": {"diffuse": [1, 1, 1], "selfIllumAmount": 1}}},
    "nodes": [
      {"name": "spark", "transform": {"position": [0.3, 0.2, 0]},
       "object": {"type": "particles", "shape": {"type": "box", "length": 1, "width": 1, "height": 0.1},
                  "material": "white",
                  "particles": [{"position": [-0.1875, 0, 0], "scale": [0.125, 0.125, 1], "speed": [7.5, 0, 0]}]}},
      {"name": "light", "light": {"type": "omni", "on": false}, "transform": {"position": [0, 0, 5]}},
      {"name": "focus"},
      {"name": "camera", "camera": {"fov": 90, "ortho": true}, "target": "focus", "transform": {"position": [0, 0, 10]}}
    ]
  })";
}

TEST(ParticlesRender, AMovingParticleLeavesAStreakOfItsCoverageOverTheShutterInterval) {
  for (bool motionBlur : {false, true}) {
    SCOPED_TRACE(motionBlur ? "motion blur" : "still");
    TempFolder folder{"kelo"};
    kelotest::writeFile(folder / "scene.json", movingParticle(motionBlur));
    const ProgramRun result = renderFile(folder, "scene.json");
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<Rgb> image = pixels(folder / "out.png");
    ASSERT_EQ(image.size(), static_cast<std::size_t>(width * height));
    // The rows that the square covers from top to bottom.
    for (int y = 14; y < 18; ++y) {
      int lit = 0;
      for (int x = 0; x < width; ++x) {
        const float c = static_cast<float>(x) + 0.5f;
        const float fraction = motionBlur ? std::clamp(std::min({(c - 24.0f) / 8.0f, 0.5f, (36.0f - c) / 8.0f}), 0.0f, 1.0f)
                                          : (c > 24.0f && c < 28.0f ? 1.0f : 0.0f);
        const Rgb &got = image[static_cast<std::size_t>(y * width + x)];
        // 256 samples in time per pixel.
        EXPECT_NEAR(got.r, 255.0f * fraction, 5.0f) << x << ", " << y;
        lit += got.r > 0;
      }
      // The shape's width plus its displacement.
      EXPECT_EQ(lit, motionBlur ? 4 + 8 : 4) << y;
    }
  }
}

} // namespace
