// Area lights (KeloLight) over a white diffuse floor, rendered by the kelo program through
// quilmar into EXR files, one camera sample per pixel centre. A white Lambert floor shows
// irradiance / pi, so under a light of uniform radiance C a floor point shows C times its form
// factor to the light's visible part; the expected values below are those closed forms.
#include "host/bitmap.h"
#include "kelotestsupport.h"
#include "renderedimage.h"
#include "lights/tests/formfactor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

using kelotest::ProgramRun;

constexpr double pi = std::numbers::pi;

using Image = kelotest::RedChannel;

// A camera at height cameraHeight looking straight down with a 90 degree view: pixel x sees the
// floor point ((x + 0.5 - width / 2) * 2 h / width, row's y). The floor is white: KeloMtl, or the
// host's standard material with standard.
std::string scene(int width, int height, float cameraHeight, const std::string& nodes, const std::string& settings = "",
                  bool standard = false, const std::string& extra = "") {
  const std::string floorMaterial = standard ? R"({"class": "Standard", "params": {"diffuse": [1, 1, 1]}})"
                                             : R"({"class": "KeloMtl", "params": {"diffuse": [1, 1, 1]}})";
  return R"({
    "image": {"width": )" + std::to_string(width) + R"(, "height": )" + std::to_string(height) + R"(},
    "environment": {"background": [0, 0, 0], "ambient": [0, 0, 0])" + extra + R"(},
    "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 1, "gi_on": false,
                 "system_numThreads": 2)" + settings + R"(},
    "materials": {"white": )" + floorMaterial + R"(,
                  "grey": {"class": "KeloMtl", "params": {"diffuse": [0.5, 0.5, 0.5]}}},
    "nodes": [
      {"name": "floor", "object": {"type": "plane", "length": 800, "width": 800}, "material": "white"},
      )" + nodes + R"(
      {"name": "focus"},
      {"name": "camera", "camera": {"fov": 90}, "target": "focus",
       "transform": {"position": [0, 0, )" + std::to_string(cameraHeight) + R"(]}}
    ]
  })";
}

// The scene with GI on.
std::string withGI(std::string text) {
  const std::string off = "\"gi_on\": false";
  return text.replace(text.find(off), off.size(), "\"gi_on\": true");
}

Image render(const TempFolder& folder, const std::string& text) { return kelotest::renderRedChannel(folder, text); }

float floorX(const Image& image, int x, float cameraHeight) {
  return (static_cast<float>(x) + 0.5f - 0.5f * static_cast<float>(image.width)) * 2.0f * cameraHeight /
         static_cast<float>(image.width);
}

std::string lightNode(const std::string& params, float height) {
  return R"({"name": "light", "light": {"class": "KeloLight", "params": {)" + params +
         R"(}}, "transform": {"position": [0, 0, )" + std::to_string(height) + "]}},";
}

// A flat Radiance picture of width x height texels, row 0 at the top; every value a power of two
// times a byte, so the file holds it exactly.
void writeHdr(const std::string& path, int width, int height, const std::vector<float>& values) {
  std::string bytes = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " +
                      std::to_string(width) + "\n";
  for (float v : values) {
    int e = 0;
    const float m = std::frexp(v, &e);
    const unsigned char b = v > 0.0f ? static_cast<unsigned char>(m * 256.0f) : 0;
    const unsigned char rgbe[4] = {b, b, b, static_cast<unsigned char>(v > 0.0f ? e + 128 : 0)};
    bytes.append(reinterpret_cast<const char*>(rgbe), 4);
  }
  kelotest::writeFile(path, bytes);
}

// The plane light's light across a floor row, under it and beside it, for both floor materials.
TEST(AreaLightRender, PlaneGivesTheRectanglesFormFactor) {
  for (bool standard : {false, true}) {
    TempFolder folder{"kelo"};
    // 17 pixels of 4 units: points 0, 4 (the edge), 8 and 12 (outside) right of the centre.
    const Image image = render(folder, scene(17, 1, 34.0f,
                                             lightNode(R"("size0": 4, "size1": 2, "multiplier": 3, "color": [1, 0.5, 0.25],
                                                       "subdivs": 16, "invisible": true)",
                                                       10.0f),
                                             "", standard));
    ASSERT_EQ(image.width, 17);
    for (int x = 8; x <= 11; x++) {
      const float px = floorX(image, x, 34.0f);
      const double f = 3.0 * lighttest::rectangleFormFactor(-4.0 - px, 4.0 - px, -2.0, 2.0, 10.0);
      EXPECT_NEAR(image.at(x, 0), f, 0.01 * f + 1e-4) << (standard ? "standard " : "KeloMtl ") << px;
    }
  }
}

// Units 1-4 multiply the light by unitScale's factors: with the photometric scale (no tone
// operator) k π / 1500, without it k alone, k from the units' table for a white 8 x 4 plane of
// 1 m units.
TEST(AreaLightRender, UnitsScaleTheLightByTheirFactors) {
  // Each render's multiplier undoes the factor it should have, so every ratio to the render in
  // units 0 is 1 (the EXR's half floats keep about three digits).
  auto centre = [](int units, bool photometric, double multiplier) {
    TempFolder folder{"kelo"};
    const std::string settings =
        std::string(R"(, "options_use3dsMaxPhotometricUnits": )") + (photometric ? "true" : "false");
    const Image image = render(folder, scene(1, 1, 5.0f,
                                             lightNode(R"("size0": 4, "size1": 2, "subdivs": 4, "multiplier": )" +
                                                           std::to_string(multiplier) + R"(, "normalizeColor": )" +
                                                           std::to_string(units),
                                                       10.0f),
                                             settings));
    return image.width == 1 ? static_cast<double>(image.at(0, 0)) : -1.0;
  };
  const double base = centre(0, true, 1.0);
  ASSERT_GT(base, 0.0);
  const double power = 0.5 / (pi * 8.0 * 4.0);
  const double k[5] = {1.0, power, 0.5, power * 683.0, 341.5};
  for (int units = 1; units <= 4; units++) {
    const double scaled = k[units] * static_cast<double>(static_cast<float>(pi)) / 1500.0;
    EXPECT_NEAR(centre(units, true, 1.0 / scaled) / base, 1.0, 2e-3) << units;
    EXPECT_NEAR(centre(units, false, 1.0 / k[units]) / base, 1.0, 2e-3) << units;
  }
}

// A sphere of radius r whose centre lies at distance d, at angle alpha from the normal: C (r/d)²
// cos alpha while it stays above the horizon. A dome without texture: C.
TEST(AreaLightRender, SphereAndDomeGiveTheirClosedForms) {
  TempFolder folder{"kelo"};
  // The camera looks down on the floor row y = -8 from below the sphere and beside it.
  std::string text = scene(11, 1, 6.0f,
                           lightNode(R"("type": 2, "size0": 3, "multiplier": 2, "subdivs": 16, "invisible": true)", 10.0f));
  text.replace(text.find(R"({"name": "focus"})"), 17, R"({"name": "focus", "transform": {"position": [0, -8, 0]}})");
  text.replace(text.find("[0, 0, 6.000000]"), 16, "[0, -8, 6]");
  const Image sphere = render(folder, text);
  ASSERT_EQ(sphere.width, 11);
  for (int x = 0; x < sphere.width; x++) {
    const double px = floorX(sphere, x, 6.0f), d2 = px * px + 64.0 + 100.0;
    const double expected = 2.0 * 9.0 / d2 * (10.0 / std::sqrt(d2));
    EXPECT_NEAR(sphere.at(x, 0), expected, 0.01 * expected) << px;
  }
  const Image dome = render(
      folder, scene(5, 1, 34.0f, lightNode(R"("type": 1, "multiplier": 0.75, "subdivs": 16, "invisible": true)", 0.0f)));
  for (int x = 0; x < dome.width; x++) EXPECT_NEAR(dome.at(x, 0), 0.75f, 0.01f) << x;
}

// A dome with a constant HDR texture of 0.5 lights the floor with 0.5, hemispherical or spherical,
// whatever its multiplier; a uniform environment of 0.5 does the same through GI; camera rays that
// miss see the texture.
TEST(AreaLightRender, ConstantDomeTextureAndEnvironmentAgree) {
  TempFolder folder{"kelo"};
  writeHdr(folder / "flat.hdr", 4, 2, std::vector<float>(8, 0.5f));
  const std::string map = R"(, "maps": {"sky": {"class": "KeloHDRI", "params": {"HDRIMapName": "flat.hdr", "mapType": 2}}})";
  for (const char* spherical : {"false", "true"}) {
    std::string text = scene(5, 1, 34.0f,
                             lightNode(std::string(R"("type": 1, "multiplier": 9, "subdivs": 8, "texmap": "sky",
                                                   "texmap_resolution": 16, "dome_spherical": )") +
                                           spherical,
                                       0.0f));
    text.insert(text.rfind('}'), map);
    const Image image = render(folder, text);
    for (int x = 0; x < image.width; x++) EXPECT_NEAR(image.at(x, 0), 0.5f, 0.01f) << spherical;
  }
  std::string environment = scene(5, 1, 34.0f, "", R"(, "qmcgi_subdivs": 16, "options_defaultLights": false)", false,
                                  R"(, "map": {"class": "KeloHDRI", "params": {"HDRIMapName": "flat.hdr", "mapType": 2}})");
  const Image gi = render(folder, withGI(environment));
  for (int x = 0; x < gi.width; x++) EXPECT_NEAR(gi.at(x, 0), 0.5f, 0.01f) << "GI " << x;
}

// The bilinear texel blend that the HDRI map makes of a lat-long picture, at direction (theta, phi).
double texture(const std::vector<float>& texels, int width, int height, double theta, double phi) {
  double u = (0.5 + phi / (2.0 * pi)) * width, v = theta / pi * height;
  u -= std::floor(u / width) * width;
  const int x0 = static_cast<int>(std::floor(u)) % width, y0 = std::min(static_cast<int>(std::floor(v)), height - 1);
  const int x1 = (x0 + 1) % width, y1 = (y0 + 1) % height;
  const double fx = u - std::floor(u), fy = v - std::floor(v);
  auto t = [&](int x, int y) { return static_cast<double>(texels[static_cast<size_t>(y * width + x)]); };
  return (1 - fy) * ((1 - fx) * t(x0, y0) + fx * t(x1, y0)) + fy * ((1 - fx) * t(x0, y1) + fx * t(x1, y1));
}

// A dome texture with a small bright plateau over a flat floor: sampling by the texture's
// importance (resolution 512) leaves at least ten times less variance between pixels than uniform
// sampling (a 1 x 1 tree); both means match the cosine-weighted quadrature of the texture.
TEST(AreaLightRender, TexturedDomeSamplesByImportance) {
  TempFolder folder{"kelo"};
  const int width = 64, height = 32;
  std::vector<float> texels(width * height, 0.125f);
  for (int y = 4; y < 6; y++)
    for (int x = 40; x < 42; x++) texels[static_cast<size_t>(y * width + x)] = 512.0f;
  writeHdr(folder / "spot.hdr", width, height, texels);
  // The floor's expected value: (1 / pi) times the integral of L cos theta over the hemisphere.
  double expected = 0.0;
  const int steps = 1024;
  for (int i = 0; i < steps / 2; i++)
    for (int j = 0; j < steps; j++) {
      const double theta = (i + 0.5) * pi / steps, phi = -pi + (j + 0.5) * 2.0 * pi / steps;
      expected += texture(texels, width, height, theta, phi) * std::cos(theta) * std::sin(theta);
    }
  expected *= (pi / steps) * (2.0 * pi / steps) / pi;

  double variance[2];
  const int resolutions[2] = {1, 512};
  for (int r = 0; r < 2; r++) {
    std::string text = scene(32, 32, 10.0f,
                             lightNode(R"("type": 1, "subdivs": 2, "texmap": "sky", "texmap_resolution": )" +
                                           std::to_string(resolutions[r]),
                                       0.0f));
    text.insert(text.rfind('}'),
                R"(, "maps": {"sky": {"class": "KeloHDRI", "params": {"HDRIMapName": "spot.hdr", "mapType": 2}}})");
    const Image image = render(folder, text);
    ASSERT_EQ(image.red.size(), 32u * 32u);
    double sum = 0.0, squares = 0.0;
    for (float v : image.red) {
      sum += v;
      squares += static_cast<double>(v) * v;
    }
    const double n = static_cast<double>(image.red.size()), mean = sum / n;
    variance[r] = (squares - n * mean * mean) / (n - 1.0);
    const double error = std::sqrt(variance[r] / n);
    EXPECT_NEAR(mean, expected, 3.0 * error + 1e-3 * expected) << "resolution " << resolutions[r];
  }
  std::printf("[ figures  ] dome variance at resolution 1 / at 512: %.1f\n", variance[0] / variance[1]);
  EXPECT_GE(variance[0], 10.0 * variance[1]);
}

// A blocker edge at height h under a plane light of half-length s at height H: the penumbra runs
// from -s h / (H - h) to s h / (H - h), and across it each point sees the form factor of the
// light's unblocked part. The camera looks down from below the blocker.
TEST(AreaLightRender, SoftShadowOfAnEdge) {
  TempFolder folder{"kelo"};
  const float lightHeight = 40.0f, blockerHeight = 20.0f, cameraHeight = 15.0f;
  const double s0 = 10.0, s1 = 5.0;
  const std::string blocker =
      R"({"name": "blocker", "object": {"type": "plane", "length": 400, "width": 400}, "material": "grey",
          "transform": {"position": [-200, 0, 20]}},)";
  const Image image = render(folder, scene(30, 1, cameraHeight,
                                           blocker + lightNode(R"("size0": 10, "size1": 5, "multiplier": 1, "subdivs": 24, "invisible": true)",
                                                               lightHeight)));
  ASSERT_EQ(image.width, 30);
  const double reach = (lightHeight - blockerHeight) / blockerHeight;
  int dark = 0, lit = 0, penumbra = 0;
  for (int x = 0; x < image.width; x++) {
    const double px = floorX(image, x, cameraHeight);
    // The part of the light with x' > -px (H - h) / h shows past the edge.
    const double visibleStart = std::clamp(-px * reach, -s0, s0);
    const double f = lighttest::rectangleFormFactor(visibleStart - px, s0 - px, -s1, s1, lightHeight);
    EXPECT_NEAR(image.at(x, 0), f, 0.02 * f + 2e-4) << px;
    (visibleStart >= s0 ? dark : visibleStart <= -s0 ? lit : penumbra)++;
  }
  EXPECT_GT(dark, 0);
  EXPECT_GT(lit, 0);
  EXPECT_GT(penumbra, 10);
}

// GI rays that reach the light and the light's own samples share it by the power heuristic: a
// floor alone renders alike with GI on and off. Looking up, the camera sees the light's colour, or
// through it when it is invisible.
TEST(AreaLightRender, GIAddsNothingTwiceAndTheCameraSeesTheLight) {
  TempFolder folder{"kelo"};
  const std::string light = lightNode(R"("size0": 6, "size1": 6, "multiplier": 2, "subdivs": 8)", 10.0f);
  const std::string settings = R"(, "qmcgi_subdivs": 16)";
  const Image off = render(folder, scene(9, 1, 5.0f, light, settings));
  const Image on = render(folder, withGI(scene(9, 1, 5.0f, light, settings)));
  ASSERT_EQ(on.width, 9);
  for (int x = 0; x < on.width; x++) {
    const double px = floorX(on, x, 5.0f);
    const double f = 2.0 * lighttest::rectangleFormFactor(-6.0 - px, 6.0 - px, -6.0, 6.0, 10.0);
    EXPECT_NEAR(off.at(x, 0), f, 0.01 * f) << px;
    EXPECT_NEAR(on.at(x, 0), f, 0.03 * f) << "GI on " << px;
  }
  for (const char* invisible : {"false", "true"}) {
    std::string up = scene(3, 1, 1.0f,
                           lightNode(std::string(R"("size0": 20, "size1": 20, "multiplier": 2, "color": [1, 0.5, 0.25],
                                                   "invisible": )") + invisible,
                                     10.0f),
                           "", false, "");
    up.replace(up.find(R"({"name": "focus"})"), 17, R"({"name": "focus", "transform": {"position": [0, 0, 50]}})");
    up.replace(up.find(R"("background": [0, 0, 0])"), 23, R"("background": [0.3, 0.3, 0.3])");
    const Image image = render(folder, up);
    ASSERT_EQ(image.width, 3);
    EXPECT_NEAR(image.at(1, 0), invisible[0] == 'f' ? 2.0f : 0.3f, 1e-3f) << invisible;
  }
}

}  // namespace
