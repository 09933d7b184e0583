// The default material and the light material rendered by the kelo program through quilmar into
// EXR files, one sample per pixel at its centre, with the default lights kept out. Expected values
// follow from the materials' documented shading.
#include "kelotestsupport.h"
#include "renderedimage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using kelotest::RenderedImage;

// Materials and nodes seen by an orthographic camera from +z looking down at the origin, 32
// pixels spanning 2 units, against a background of the given brightness. lights replaces the
// light that is off and keeps the default lights out; settings adds to the render's.
std::string scene(const std::string &materials, const std::string &nodes, float background = 0.0f,
                  const std::string &lights = R"({"name": "light", "light": {"type": "omni", "on": false}})",
                  const std::string &settings = "") {
  const std::string b = std::to_string(background);
  return R"({
    "image": {"width": 32, "height": 32, "bits": 32},
    "environment": {"background": [)" + b + ", " + b + ", " + b + R"(], "ambient": [0, 0, 0]},
    "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 1,
                 "options_reflectionRefraction": true)" + settings + R"(},
    "materials": {)" + materials + R"(},
    "nodes": [
      )" + nodes + R"(,
      )" + lights + R"(,
      {"name": "focus"},
      {"name": "camera", "camera": {"fov": 90, "ortho": true}, "target": "focus", "transform": {"position": [0, 0, 10]}}
    ]
  })";
}

RenderedImage render(const std::string &text) {
  TempFolder folder{"mtlextras"};
  kelotest::writeFile(folder / "scene.json", text);
  const kelotest::ProgramRun run = kelotest::runProgram(
      {"render", "scene.json", "-o", "out.exr", "--plugins", kelotest::testPluginFolder()}, folder);
  EXPECT_EQ(run.status, 0) << run.err;
  return kelotest::loadRenderedImage(folder / "out.exr");
}

// The world point that pixel (x, y) sees on the plane z = 0.
void pixelPoint(const RenderedImage &image, int x, int y, float &px, float &py) {
  px = (x + 0.5f) / image.width * 2.0f - 1.0f;
  py = 1.0f - (y + 0.5f) / image.height * 2.0f;
}

TEST(DefaultMtlRender, NodeWithoutMaterialShadesItsWireColourUnderAnOmniLight) {
  // A 4 x 4 plane without material under an omni light of colour C at height h: diffuse
  // wire * C * cos plus 0.2 * C * cos^4, the reflection vector of the straight-down view being +z.
  const float h = 2.0f;
  const RenderedImage image = render(
      scene("", R"({"name": "floor", "wireColor": [255, 51, 0], "object": {"type": "plane", "length": 4, "width": 4}})",
            0.0f, R"({"name": "omni", "light": {"type": "omni", "color": [1, 1, 1], "intensity": 0.5}, "transform": {"position": [0, 0, 2]}})"));
  ASSERT_EQ(image.width, 32);
  for (int y = 0; y < image.height; y += 5)
    for (int x = 0; x < image.width; x += 5) {
      float px, py;
      pixelPoint(image, x, y, px, py);
      const float cosine = h / std::sqrt(px * px + py * py + h * h);
      const float spec = 0.2f * 0.5f * std::pow(cosine, 4.0f);
      const BMM_Color_fl &p = image.at(x, y);
      EXPECT_NEAR(p.r, 0.5f * cosine + spec, 2e-3f) << x << ", " << y;
      EXPECT_NEAR(p.g, 0.2f * 0.5f * cosine + spec, 2e-3f) << x << ", " << y;
      EXPECT_NEAR(p.b, spec, 2e-3f) << x << ", " << y;
    }
}

TEST(LightMtlRender, PlaneGlowsWithColourTimesMultiplierOnItsFrontOnly) {
  // The plane's front faces the camera; turned over, the camera sees its back.
  const std::string materials = R"("glow": {"class": "KeloLightMtl", "params": {"color": [1, 0.5, 0.25], "multiplier": 2}},
      "glow2": {"class": "KeloLightMtl", "params": {"color": [1, 0.5, 0.25], "multiplier": 2, "twoSided": true}})";
  const std::string plane = R"({"name": "plane", "material": ")";
  const std::string object = R"(", "object": {"type": "plane", "length": 4, "width": 4})";
  const std::string turned = R"(, "transform": {"rotation": [180, 0, 0]}})";
  struct Case {
    const char *material;
    bool back;
    float expected[3];
  } cases[] = {{"glow", false, {2.0f, 1.0f, 0.5f}},
               {"glow", true, {0.0f, 0.0f, 0.0f}},
               {"glow2", true, {2.0f, 1.0f, 0.5f}}};
  for (const Case &c : cases) {
    const RenderedImage image =
        render(scene(materials, plane + c.material + object + (c.back ? turned : "}"), 0.5f));
    ASSERT_EQ(image.width, 32);
    for (int y = 0; y < image.height; y += 7)
      for (int x = 0; x < image.width; x += 7) {
        const BMM_Color_fl &p = image.at(x, y);
        EXPECT_NEAR(p.r, c.expected[0], 1e-4f) << c.material << c.back << x << ", " << y;
        EXPECT_NEAR(p.g, c.expected[1], 1e-4f) << c.material << c.back << x << ", " << y;
        EXPECT_NEAR(p.b, c.expected[2], 1e-4f) << c.material << c.back << x << ", " << y;
      }
  }
}

TEST(LightMtlRender, AnEmissiveSphereLightsAWhiteFloorThroughGI) {
  // A sphere of radius R and radiance L, hidden from the camera, with its centre h above a white
  // diffuse floor. It stands wholly above every floor point's horizon, so a point at distance D
  // from its centre, where cos = h / D, receives pi L (R / D)^2 cos and renders L (R / D)^2 cos:
  // L (R / h)^2 straight below. Each of the S cosine-weighted GI samples of a pixel sees the sphere
  // with probability p = (R / D)^2 cos, so a sum over pixels strays from its expectation with the
  // variance of the sum of L^2 p (1 - p) / S.
  const float R = 1.0f, h = 2.0f, L = 4.0f;
  const int subdivs = 8, S = subdivs * subdivs;
  const std::string materials =
      R"("glow": {"class": "KeloLightMtl", "params": {"color": [1, 1, 1], "multiplier": 4}},
      "white": {"class": "KeloMtl", "params": {"diffuse": [1, 1, 1], "reflection": [0, 0, 0]}})";
  const std::string nodes =
      R"({"name": "ball", "material": "glow", "primaryVisibility": false,
          "object": {"type": "sphere", "radius": 1, "segments": 64}, "transform": {"position": [0, 0, 2]}},
        {"name": "floor", "material": "white", "object": {"type": "plane", "length": 100, "width": 100}})";
  const RenderedImage image =
      render(scene(materials, nodes, 0.0f, R"({"name": "light", "light": {"type": "omni", "on": false}})",
                   R"(, "gi_on": true, "qmcgi_subdivs": )" + std::to_string(subdivs)));
  ASSERT_EQ(image.width, 32);
  // Rings around the point below the centre, the innermost its four pixels.
  const float rings[] = {0.0f, 0.1f, 0.5f, 1.0f, 2.0f};
  for (int ring = 0; ring + 1 < 5; ring++) {
    double sum = 0.0, expected = 0.0, variance = 0.0;
    int pixels = 0;
    for (int y = 0; y < image.height; y++)
      for (int x = 0; x < image.width; x++) {
        float px, py;
        pixelPoint(image, x, y, px, py);
        const float rho = std::sqrt(px * px + py * py);
        if (rho < rings[ring] || rho >= rings[ring + 1])
          continue;
        const double D = std::sqrt(rho * rho + h * h);
        const double p = (R / D) * (R / D) * (h / D);
        sum += image.at(x, y).r;
        expected += L * p;
        variance += L * L * p * (1.0 - p) / S;
        pixels++;
      }
    ASSERT_GT(pixels, 0);
    EXPECT_NEAR(sum / pixels, expected / pixels, 3.0 * std::sqrt(variance) / pixels) << "ring " << ring;
  }
  // Straight below: L (R / h)^2 = 1.
  EXPECT_NEAR(image.at(15, 15).r, L * (R / h) * (R / h), 3.0 * L * std::sqrt(0.25 * 0.75 / S));
}

TEST(InteriorVolumeRender, ShadowRaysInsideFogAreDimmedAlongTheirPathInIt) {
  // A floor without material 3 below the top of a tank of fog f (IOR 1, white refraction that lets
  // shadows through) under an omni light of intensity 0.5 inside the tank or 2 above it. A floor
  // point at distance D from the light, cos = height / D, shades (0.5 cos + 0.1 cos^4) times what
  // its shadow ray lets through, f to the length of its path in the fog (all of D, or the 3 of 5
  // units of height below the top), and the camera sees it through 3 units of fog.
  const float f = 0.8f, floorZ = -3.0f;
  const std::string materials =
      R"("fog": {"class": "KeloMtl", "params": {"diffuse": [0, 0, 0], "reflection": [0, 0, 0],
      "refraction": [1, 1, 1], "refraction_ior": 1, "refraction_fogColor": [0.8, 0.8, 0.8],
      "refraction_fogMult": 1, "refraction_affectShadows": true, "option_cutOff": 0}})";
  const std::string nodes =
      R"({"name": "tank", "material": "fog", "object": {"type": "box", "length": 40, "width": 40, "height": 4},
          "transform": {"position": [0, 0, -4]}},
        {"name": "floor", "wireColor": [255, 255, 255], "object": {"type": "plane", "length": 4, "width": 4},
          "transform": {"position": [0, 0, -3]}})";
  struct Case {
    float lightZ, fogShare;
  } cases[] = {{-1.0f, 1.0f}, {2.0f, 3.0f / 5.0f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lightZ);
    const std::string light = R"({"name": "omni", "light": {"type": "omni", "color": [1, 1, 1], "intensity": 0.5,
        "shadowType": {"class": "KeloShadow", "params": {"bias": 0.0001}}},
        "transform": {"position": [0, 0, )" + std::to_string(c.lightZ) + "]}}";
    const RenderedImage image = render(scene(materials, nodes, 0.0f, light));
    ASSERT_EQ(image.width, 32);
    for (int y = 0; y < image.height; y += 5)
      for (int x = 0; x < image.width; x += 5) {
        float px, py;
        pixelPoint(image, x, y, px, py);
        const float height = c.lightZ - floorZ;
        const float D = std::sqrt(px * px + py * py + height * height), cosine = height / D;
        const float lit = 0.5f * cosine + 0.1f * std::pow(cosine, 4.0f);
        const float expected = std::pow(f, -floorZ) * std::pow(f, c.fogShare * D) * lit;
        EXPECT_NEAR(image.at(x, y).r, expected, 1e-3f * expected) << x << ", " << y;
      }
  }
}

TEST(InteriorVolumeRender, FogDimsASlabByItsThickness) {
  // Seen straight through, a slab of thickness L passes fog^(L^e) of the white background: e is 1
  // at bias 0 and 0.5 at bias 1.
  struct Case {
    float thickness, bias;
  } cases[] = {{2.0f, 0.0f}, {4.0f, 1.0f}};
  for (const Case &c : cases) {
    const std::string materials =
        R"("fog": {"class": "KeloMtl", "params": {"diffuse": [0, 0, 0], "reflection": [0, 0, 0],
        "refraction": [1, 1, 1], "refraction_ior": 1, "refraction_fogColor": [0.5, 0.5, 0.5],
        "refraction_fogMult": 1, "option_cutOff": 0, "refraction_fogBias": )" +
        std::to_string(c.bias) + "}}";
    const std::string slab = R"({"name": "slab", "material": "fog", "object": {"type": "box", "length": 40,
        "width": 40, "height": )" + std::to_string(c.thickness) + R"(}, "transform": {"position": [0, 0, )" +
                             std::to_string(-c.thickness / 2.0f) + "]}}";
    const RenderedImage image = render(scene(materials, slab, 1.0f));
    ASSERT_EQ(image.width, 32);
    for (int y = 0; y < image.height; y += 7)
      for (int x = 0; x < image.width; x += 7) {
        const BMM_Color_fl &p = image.at(x, y);
        EXPECT_NEAR(p.r, 0.25f, 1e-3f) << c.thickness << ": " << x << ", " << y;
        EXPECT_NEAR(p.b, 0.25f, 1e-3f) << c.thickness << ": " << x << ", " << y;
      }
  }
}

TEST(InterpolationMapRender, GlossyReflectionRendersAsWithoutInterpolation) {
  // A glossy mirror ball over a black floor against a white background: half its lobe sees the
  // floor. The core's maps compute every lookup, so both renders agree within noise.
  auto meanOverBall = [](bool interpolated) {
    const std::string materials =
        R"("ball": {"class": "KeloMtl", "params": {"diffuse": [0, 0, 0], "reflection": [1, 1, 1],
        "reflection_glossiness": 0.7, "reflection_subdivs": 3, "reflection_useInterpolation": )" +
        std::string(interpolated ? "true" : "false") + R"(}},
        "black": {"class": "KeloMtl", "params": {"diffuse": [0, 0, 0]}})";
    const std::string nodes =
        R"({"name": "ball", "material": "ball", "object": {"type": "sphere", "radius": 1, "segments": 32}},
        {"name": "floor", "material": "black", "object": {"type": "plane", "length": 100, "width": 100},
         "transform": {"position": [0, 0, -1.2]}})";
    const RenderedImage image = render(scene(materials, nodes, 1.0f));
    double sum = 0.0;
    int count = 0;
    for (int y = 0; y < image.height; y++)
      for (int x = 0; x < image.width; x++) {
        float px, py;
        pixelPoint(image, x, y, px, py);
        if (px * px + py * py < 0.8f) {
          sum += image.at(x, y).r;
          count++;
        }
      }
    return count ? sum / count : -1.0;
  };
  const double traced = meanOverBall(false), interpolated = meanOverBall(true);
  EXPECT_GT(traced, 0.2);
  EXPECT_LT(traced, 0.95);
  EXPECT_NEAR(interpolated, traced, 0.02);
}

}  // namespace
