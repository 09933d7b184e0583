// The sun and the sky as users meet them: scenes rendered by the kelo program with azurel loaded
// from the plug-in folder, into float EXR images, one camera sample per pixel centre.
//
// A white Lambert floor shows irradiance / π. The sun's disc has radiance L over the solid angle
// Ω = 2π(1 - cos r), and sunIllumination is L (1 - cos r), so the irradiance normal to the sun is
// 2π sunIllumination and the floor shows 2 sunIllumination cos θ. With the renderer's
// photometric option on (its default) and no tone operator, every intensity is multiplied by
// π / 1500.
#include "azurel/skymodel.h"
#include "kelotestsupport.h"
#include "renderedimage.h"
#include "testing/tempfolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr float photometric = pi / 1500.0f;

using KUtils::Color;
using KUtils::Vector;

std::string number(float v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

// The unit direction towards a sun at elevation degrees above the horizon, from the -y side.
Vector sunDirection(float elevation) {
  const float e = elevation * pi / 180.0f;
  return Vector(0.0f, -std::cos(e), std::sin(e));
}

// A sun node 200 units from the origin towards direction, aimed at the origin's "focus" node.
std::string sunNode(const Vector& d, const std::string& params) {
  return R"({"name": "sun", "light": {"class": "KeloSun", "params": {)" + params +
         R"(}}, "target": "focus", "transform": {"position": [)" + number(200 * d.x) + ", " + number(200 * d.y) +
         ", " + number(200 * d.z) + "]}},";
}

std::string scene(const std::string& nodes, const std::string& environment = "", const std::string& settings = "") {
  return R"({
    "image": {"width": 1, "height": 1, "bits": 32},
    "environment": {"background": [0, 0, 0])" + environment + R"(},
    "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 1, "gi_on": false,
                 "system_numThreads": 2)" + settings + R"(},
    "nodes": [)" + nodes + R"(
      {"name": "focus"}
    ]
  })";
}

// A white floor seen straight down at its origin.
std::string floorNodes(const std::string& material) {
  return R"({"name": "floor", "object": {"type": "plane", "length": 800, "width": 800}, "material": )" + material +
         R"(},
      {"name": "camera", "camera": {"fov": 90}, "target": "focus", "transform": {"position": [0, 0, 50]}},)";
}

const std::string keloWhite = R"({"class": "KeloMtl", "params": {"diffuse": [1, 1, 1]}})";

// A camera at the origin looking along d through a view fov degrees wide.
std::string lookingAlong(const Vector& d, float fov = 0.1f) {
  return R"({"name": "aim", "transform": {"position": [)" + number(100 * d.x) + ", " + number(100 * d.y) + ", " +
         number(100 * d.z) + R"(]}},
      {"name": "camera", "camera": {"fov": )" + number(fov) + R"(}, "target": "aim"},)";
}

SkyModel model(const SunSkyParams& params) {
  SkyModel* m = nullptr;
  updateSkyModel(&m, params);
  SkyModel copy = *m;
  delete m;
  return copy;
}

Color pixel(const std::string& text) {
  TempFolder folder{"azurel"};
  const kelotest::RenderedImage image = kelotest::renderImage(folder, text);
  if (image.width != 1) return Color(-1.0f, -1.0f, -1.0f);
  return Color(image.at(0, 0).r, image.at(0, 0).g, image.at(0, 0).b);
}

// The sun's model for a sun towards d with the given turbidity and multiplier (the photometric
// factor included).
SkyModel sunModel(const Vector& d, float multiplier, float turbidity = 3.0f) {
  SunSkyParams p;
  p.sunDirection = d;
  p.turbidity = turbidity;
  p.intensityMultiplier = multiplier;
  return model(p);
}

void expectColor(const Color& got, const Color& expected, float relative, const std::string& what) {
  EXPECT_NEAR(got.r, expected.r, relative * expected.r) << what;
  EXPECT_NEAR(got.g, expected.g, relative * expected.g) << what;
  EXPECT_NEAR(got.b, expected.b, relative * expected.b) << what;
}

// 2 sunIllumination cos θ on the white floor, for the renderer's material and for the host's
// standard material, which asks the sun through Illuminate.
TEST(SunSkyRender, SunLightsAWhiteFloorByTheCosineLaw) {
  const std::string standardWhite = R"({"class": "Standard", "params": {"diffuse": [1, 1, 1]}})";
  for (const std::string& material : {keloWhite, standardWhite})
    for (float elevation : {15.0f, 40.0f, 75.0f}) {
      const Vector d = sunDirection(elevation);
      const Color got = pixel(scene(floorNodes(material) + sunNode(d, R"("intensity_multiplier": 0.001)")));
      const Color expected = sunModel(d, 0.001f * photometric).sunIllumination * (2.0f * d.z);
      expectColor(got, expected, 0.01f, material + " at " + number(elevation) + " degrees");
    }
}

// Without the photometric option the multiplier is taken as it is; size and subdivisions do not
// change the mean.
TEST(SunSkyRender, PhotometricOptionAndDiscSize) {
  const Vector d = sunDirection(50.0f);
  const Color plain = pixel(scene(floorNodes(keloWhite) + sunNode(d, R"("intensity_multiplier": 0.0001)"), "",
                                  R"(, "options_use3dsMaxPhotometricUnits": false)"));
  expectColor(plain, sunModel(d, 0.0001f).sunIllumination * (2.0f * d.z), 0.01f, "photometric off");
  const Color wide = pixel(scene(floorNodes(keloWhite) +
                                 sunNode(d, R"("intensity_multiplier": 0.001, "size_multiplier": 20, "shadow_subdivs": 6)")));
  expectColor(wide, sunModel(d, 0.001f * photometric).sunIllumination * (2.0f * d.z), 0.01f, "a wide disc");
  const Color point = pixel(scene(floorNodes(keloWhite) +
                                  sunNode(d, R"("intensity_multiplier": 0.001, "size_multiplier": 0)")));
  expectColor(point, sunModel(d, 0.001f * photometric).sunIllumination * (2.0f * d.z), 1e-4f, "a point sun");
}

// A box on the way to the sun, above the camera, shades the floor point; a sun that is off, or
// below the horizon, gives nothing.
TEST(SunSkyRender, ShadowsAndSunsThatGiveNoLight) {
  const Vector d = sunDirection(45.0f);
  const std::string blocker = R"({"name": "blocker", "object": {"type": "box", "length": 20, "width": 20, "height": 20},
       "transform": {"position": [0, -100, 90]}},)";
  const Color blocked = pixel(scene(floorNodes(keloWhite) + blocker + sunNode(d, R"("intensity_multiplier": 0.001)")));
  EXPECT_EQ(blocked.r, 0.0f);
  EXPECT_EQ(blocked.b, 0.0f);
  const Color off = pixel(scene(floorNodes(keloWhite) + sunNode(d, R"("enabled": false)")));
  EXPECT_EQ(off.g, 0.0f);
  const Color set = pixel(scene(floorNodes(keloWhite) + sunNode(sunDirection(-5.0f), "")));
  EXPECT_EQ(set.g, 0.0f);
}

std::string skyMap(const std::string& params = "") {
  return R"(, "map": {"class": "KeloSky", "params": {)" + params + "}}";
}

// Straight up the sky map shows the model's zenith: luminance Y_z times the multipliers, in the
// zenith chromaticity; the sun is the scene's.
TEST(SunSkyRender, SkySeenStraightUpIsTheZenith) {
  for (float elevation : {20.0f, 60.0f}) {
    const Vector d = sunDirection(elevation);
    const Color got = pixel(scene(lookingAlong(Vector(0.0f, 0.0f, 1.0f), 10.0f) +
                                  sunNode(d, R"("intensity_multiplier": 0.01)"), skyMap()));
    const SkyModel m = sunModel(d, 0.01f * photometric);
    EXPECT_NEAR((got.r + got.g + got.b) / 3.0f, m.zenithY * 0.01f * photometric, m.zenithY * 0.01f * photometric * 1e-4f);
    expectColor(got, skyColor(m, Vector(0.0f, 0.0f, 1.0f), 0.0f), 1e-4f, "zenith at " + number(elevation));
  }
  // Without a sun the sky takes the record's default direction.
  const Color lone = pixel(scene(lookingAlong(Vector(0.0f, 0.0f, 1.0f), 10.0f), skyMap()));
  expectColor(lone, skyColor(sunModel(Vector(0.57735f, 0.57735f, 0.57735f), photometric), Vector(0.0f, 0.0f, 1.0f), 0.0f),
              1e-4f, "default sun");
}

// In manual mode the map takes its sun from the picked node's +z axis, with its own atmosphere
// and multiplier; the scene's sun is not asked.
TEST(SunSkyRender, ManualSkyFollowsThePickedNode) {
  const Vector d = sunDirection(35.0f);
  const std::string picked = R"({"name": "picked", "target": "focus", "transform": {"position": [)" + number(50 * d.x) +
                             ", " + number(50 * d.y) + ", " + number(50 * d.z) + "]}},";
  const std::string params =
      R"("manual_sun_node": true, "sun_node": "picked", "sun_turbidity": 6, "sun_intensity_multiplier": 0.02)";
  const Color got = pixel(scene(lookingAlong(Vector(0.0f, 0.0f, 1.0f), 10.0f) + picked +
                                    sunNode(sunDirection(70.0f), R"("intensity_multiplier": 5)"),
                                skyMap(params)));
  expectColor(got, skyColor(sunModel(d, 0.02f * photometric, 6.0f), Vector(0.0f, 0.0f, 1.0f), 0.0f), 1e-4f, "manual");

  TempFolder folder{"azurel"};
  kelotest::writeFile(folder / "scene.json",
                      scene(lookingAlong(Vector(0.0f, 0.0f, 1.0f)), skyMap(R"("sun_node": "pickd")")));
  const kelotest::ProgramRun run = kelotest::runProgram(
      {"render", "scene.json", "-o", "out.exr", "--plugins", kelotest::testPluginFolder()}, folder);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("/environment/map/params/sun_node"), std::string::npos) << run.err;
}

// Views below the horizon see the horizon of their azimuth.
TEST(SunSkyRender, BelowTheHorizonTheSkyShowsItsHorizon) {
  const Vector d = sunDirection(25.0f);
  const Vector down = normalize(Vector(0.3f, 0.9f, -0.5f));
  const Color got = pixel(scene(lookingAlong(down) + sunNode(d, R"("intensity_multiplier": 0.015)"), skyMap()));
  const Vector horizon = normalize(Vector(0.3f, 0.9f, 0.001f * Vector(0.3f, 0.9f, 0.0f).length()));
  expectColor(got, skyColor(sunModel(d, 0.015f * photometric), horizon, 0.0f), 1e-3f, "horizon");
}

// The renderer's legacy option switches the sun and the sky to the model's legacy scales.
TEST(SunSkyRender, LegacyOptionSelectsTheLegacyModel) {
  const Vector d = sunDirection(50.0f);
  SunSkyParams p;
  p.sunDirection = d;
  p.intensityMultiplier = 0.01f * photometric;
  p.legacyModel = 1;
  const SkyModel legacy = model(p);
  const std::string option = R"(, "options_useLegacyModels": true)";
  const Color floor = pixel(scene(floorNodes(keloWhite) + sunNode(d, R"("intensity_multiplier": 0.01)"), "", option));
  expectColor(floor, legacy.sunIllumination * (2.0f * d.z), 0.01f, "legacy sun");
  const Color zenith = pixel(scene(lookingAlong(Vector(0.0f, 0.0f, 1.0f), 10.0f) +
                                       sunNode(d, R"("intensity_multiplier": 0.01)"),
                                   skyMap(), option));
  expectColor(zenith, skyColor(legacy, Vector(0.0f, 0.0f, 1.0f), 0.0f), 1e-4f, "legacy zenith");
}

// The sky lights a white floor through GI: the floor shows (1/π) ∫ L cos θ dω over the
// hemisphere. The sun's light is off; the sky still takes its sun.
TEST(SunSkyRender, SkyLightsTheFloorThroughGI) {
  const Vector d = sunDirection(40.0f);
  const SkyModel m = sunModel(d, 0.01f * photometric);
  Color expected(0.0f, 0.0f, 0.0f);
  constexpr int rings = 200, sectors = 400;
  for (int i = 0; i < rings; i++)
    for (int j = 0; j < sectors; j++) {
      const float theta = (i + 0.5f) * 0.5f * pi / rings, phi = (j + 0.5f) * 2.0f * pi / sectors;
      const Vector w(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
      expected += skyColor(m, w, 0.0f) * (std::cos(theta) * std::sin(theta));
    }
  expected *= (0.5f * pi / rings) * (2.0f * pi / sectors) / pi;
  std::string text = scene(floorNodes(keloWhite) + sunNode(d, R"("intensity_multiplier": 0.01, "enabled": false)"),
                           skyMap(), R"(, "gi_primary_type": 2, "qmcgi_subdivs": 100)");
  const std::string off = R"("gi_on": false)";
  text.replace(text.find(off), off.size(), R"("gi_on": true)");
  const Color got = pixel(text);
  expectColor(got, expected, 0.02f, "sky light");
}

// Towards the sun a camera ray sees the disc on top of the sky; invisible takes it away.
TEST(SunSkyRender, DiscIsSeenUnlessInvisible) {
  const Vector d = sunDirection(30.0f);
  const float k = 1e-6f;
  const SkyModel m = sunModel(d, k * photometric);
  const Color sky = skyColor(m, d, 0.0f);
  const Color seen = pixel(scene(lookingAlong(d) + sunNode(d, R"("intensity_multiplier": 1e-6)"), skyMap()));
  expectColor(seen, sky + m.sunColor, 1e-3f, "disc");
  const Color hidden =
      pixel(scene(lookingAlong(d) + sunNode(d, R"("intensity_multiplier": 1e-6, "invisible": true)"), skyMap()));
  expectColor(hidden, sky, 1e-3f, "invisible");
}

// A hazier sky is brighter and less blue at the zenith, as the model's Perez terms say.
TEST(SunSkyRender, TurbidityChangesTheColourAsTheModelSays) {
  const Vector d = sunDirection(45.0f);
  Color zenith[2];
  const float turbidity[2] = {2.0f, 10.0f};
  for (int i = 0; i < 2; i++) {
    zenith[i] = pixel(scene(lookingAlong(Vector(0.0f, 0.0f, 1.0f), 10.0f) +
                                sunNode(d, R"("intensity_multiplier": 0.01, "turbidity": )" + number(turbidity[i])),
                            skyMap()));
    expectColor(zenith[i], skyColor(sunModel(d, 0.01f * photometric, turbidity[i]), Vector(0.0f, 0.0f, 1.0f), 0.0f),
                1e-4f, "turbidity " + number(turbidity[i]));
  }
  EXPECT_GT(zenith[1].g, zenith[0].g);
  EXPECT_LT(zenith[1].b / zenith[1].r, zenith[0].b / zenith[0].r);
}

} // namespace
