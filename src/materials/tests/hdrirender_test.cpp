// The HDRI map as the kelo program renders it through the loaded quilmar: a picture written by
// the test, named by the scene as its environment map, seen by camera rays that miss and lighting
// a white diffuse plane of the main material through GI alone.
#include "host/bitmap.h"
#include "host/hostapp.h"
#include "kelotestsupport.h"
#include "rgbewriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979;

// Every pixel of a size x size image file, row by row; empty when it cannot be read.
std::vector<BMM_Color_fl> pixelsOf(const std::string &file, int size) {
  BitmapInfo info(file.c_str());
  BMMRES status = BMMRES_SUCCESS;
  Bitmap *bitmap = TheManager->Load(&info, &status);
  if (bitmap == nullptr)
    return {};
  std::vector<BMM_Color_fl> pixels(static_cast<size_t>(size * size));
  for (int y = 0; y < size; ++y)
    bitmap->GetPixels(0, y, size, &pixels[static_cast<size_t>(y * size)]);
  bitmap->DeleteThis();
  return pixels;
}

TEST(HDRIRender, CameraRaysThatMissSeeTheEnvironmentMap) {
  TempFolder folder{"kelohdri"};
  // Latitude-longitude: the upper half (rows 0 to 3) 0.25, the lower half 1.
  std::vector<rgbetest::Pixel> sky(8 * 8, rgbetest::Pixel{128, 128, 128, 129});
  for (size_t i = 0; i < 8 * 4; ++i)
    sky[i] = {128, 128, 128, 127};
  ASSERT_TRUE(rgbetest::writeBytes(folder / "sky.hdr", rgbetest::header(8, 8) + rgbetest::encoded(sky, 8)));
  // Looking up with a field of view of 90 degrees: every ray is within 55 degrees of +z, so it
  // reads rows 0 to 3 only; the multiplier doubles 0.25.
  kelotest::writeFile(folder / "scene.json", R"({
    "image": {"width": 16, "height": 16},
    "environment": {"background": [0, 0, 0],
                    "map": {"class": "KeloHDRI", "params": {"HDRIMapName": "sky.hdr", "mapType": 2, "multiplier": 2}}},
    "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 1},
    "nodes": [
      {"name": "focus", "transform": {"position": [0.01, 0, 10]}},
      {"name": "camera", "camera": {"fov": 90}, "target": "focus", "transform": {"position": [0, 0, 0]}}
    ]
  })");
  const kelotest::ProgramRun result = kelotest::runProgram(
      {"render", "scene.json", "-o", "out.png", "--plugins", kelotest::testPluginFolder()}, folder);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<BMM_Color_fl> pixels = pixelsOf(folder / "out.png", 16);
  ASSERT_EQ(pixels.size(), 16u * 16u);
  for (size_t i = 0; i < pixels.size(); ++i) {
    EXPECT_NEAR(pixels[i].r, 0.5f, 1.0f / 255.0f) << i % 16 << ", " << i / 16;
    EXPECT_NEAR(pixels[i].b, 0.5f, 1.0f / 255.0f) << i % 16 << ", " << i / 16;
  }
}

// A latitude-longitude sky of 8 x rows texels, constant along each row: row i holds the radiance
// at its texel centres, θ = iπ / rows from straight up. Answers the largest difference between a
// stored texel and that radiance, or -1 when the file cannot be written.
template <class Radiance>
float writeSky(const std::string &path, int rows, Radiance radiance) {
  std::vector<rgbetest::Pixel> pixels;
  float error = 0.0f;
  for (int i = 0; i < rows; ++i) {
    const float value = static_cast<float>(radiance(pi * i / rows));
    const rgbetest::Pixel p = rgbetest::grey(value);
    error = std::max(error, std::fabs(rgbetest::decoded(p)[0] - value));
    pixels.insert(pixels.end(), 8, p);
  }
  return rgbetest::writeBytes(path, rgbetest::header(8, rows) + rgbetest::encoded(pixels, 8)) ? error : -1.0f;
}

constexpr int planePixels = 32;
constexpr int giSubdivs = 16;

// The mean red of a plane of white diffuse KeloMtl tilted by degrees about x, seen from above by
// an orthographic camera and lit only by GI rays that see sky.hdr in folder; -1 when it fails.
double litPlane(const TempFolder &folder, double degrees) {
  const std::string size = std::to_string(planePixels);
  kelotest::writeFile(folder / "scene.json", R"({
    "image": {"width": )" + size + R"(, "height": )" + size + R"(, "bits": 32},
    "environment": {"background": [0, 0, 0], "ambient": [0, 0, 0],
                    "map": {"class": "KeloHDRI", "params": {"HDRIMapName": "sky.hdr", "mapType": 2}}},
    "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 1, "gi_on": true,
                 "qmcgi_subdivs": )" + std::to_string(giSubdivs) + R"(, "options_defaultLights": false},
    "materials": {"white": {"class": "KeloMtl", "params": {"diffuse": [1, 1, 1]}}},
    "nodes": [
      {"name": "plane", "material": "white", "object": {"type": "plane", "length": 200, "width": 200},
       "transform": {"rotation": [)" + std::to_string(degrees) + R"(, 0, 0]}},
      {"name": "focus"},
      {"name": "camera", "camera": {"fov": 90, "ortho": true}, "target": "focus", "transform": {"position": [0, 0, 10]}}
    ]
  })");
  const kelotest::ProgramRun result = kelotest::runProgram(
      {"render", "scene.json", "-o", "out.exr", "--plugins", kelotest::testPluginFolder()}, folder);
  EXPECT_EQ(result.status, 0) << result.err;
  const std::vector<BMM_Color_fl> pixels = pixelsOf(folder / "out.exr", planePixels);
  if (pixels.empty())
    return -1.0;
  double sum = 0.0;
  for (const BMM_Color_fl &p : pixels)
    sum += p.r;
  return sum / static_cast<double>(pixels.size());
}

// The GI samples the mean of litPlane averages: subdivs² cosine-weighted directions per pixel.
const double samples = double(planePixels) * planePixels * giSubdivs * giSubdivs;

// Radiance max(0, cos θ) over an up-facing white diffuse plane leaves it (1/π)∫cos²θ dω = 2/3.
// Each cosine-weighted sample returns cos θ, of deviation √(1/2 − 4/9) = 0.236. Bilinear
// filtering along θ of a function of slope at most 1 misses by at most half a row, π / (2 rows).
TEST(HDRIRender, ACosineSkyLightsAnUpFacingWhitePlaneToTwoThirds) {
  TempFolder folder{"kelohdri"};
  constexpr int rows = 2048;
  const float texelError = writeSky(folder / "sky.hdr", rows, [](double theta) { return std::max(0.0, std::cos(theta)); });
  ASSERT_GE(texelError, 0.0f);
  const double tolerance = 4.0 * 0.236 / std::sqrt(samples) + texelError + pi / (2.0 * rows);
  EXPECT_NEAR(litPlane(folder, 0.0), 2.0 / 3.0, tolerance);
}

// A sky of 1 above the horizon and 0 below over a plane tilted by α: the share of its
// cosine-weighted hemisphere above the horizon, (1 + cos α) / 2, each sample 0 or 1. Filtering
// blurs only the rows next to the horizon, |elevation| < π / rows: at most 0.5 off over a band
// whose share is at most 4π / rows.
TEST(HDRIRender, AnUpperHalfSkyLightsATiltedWhitePlaneByItsShareAboveTheHorizon) {
  TempFolder folder{"kelohdri"};
  constexpr int rows = 4096;
  const float texelError = writeSky(folder / "sky.hdr", rows, [](double theta) {
    return theta < pi / 2.0 - 1e-9 ? 1.0 : theta > pi / 2.0 + 1e-9 ? 0.0 : 0.5;
  });
  ASSERT_EQ(texelError, 0.0f);
  for (double degrees : {0.0, 45.0, 75.0}) {
    SCOPED_TRACE(degrees);
    const double expected = (1.0 + std::cos(degrees * pi / 180.0)) / 2.0;
    const double deviation = std::sqrt(expected * (1.0 - expected));
    EXPECT_NEAR(litPlane(folder, degrees), expected, 4.0 * deviation / std::sqrt(samples) + 2.0 * pi / rows);
  }
}

// The demonstration scene reads with its sky as the environment and its spheres of the main
// material; the sky lies beside it under the bare name the scene gives.
TEST(HDRIRender, TheHDRISceneReads) {
  TempFolder folder{"kelohdri"};
  const kelotest::ProgramRun info =
      kelotest::runProgram({"info", std::string(KELO_SCENES_DIR) + "/hdri.json", "--plugins", kelotest::testPluginFolder()}, folder);
  EXPECT_EQ(info.status, 0) << info.err;
  for (const char *line : {"environment   (KeloHDRI)", "left    sphere, 2208 faces; material white (KeloMtl)",
                           "middle  sphere, 2208 faces; material red (KeloMtl)", "options_defaultLights  = false"})
    EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
  EXPECT_TRUE(std::ifstream(std::string(KELO_SCENES_DIR) + "/hdrisky.hdr").good());
}

}  // namespace
