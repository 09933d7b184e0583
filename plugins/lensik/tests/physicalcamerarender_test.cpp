// Scenes rendered by the kelo program through a KeloPhysicalCamera, the plug-in loaded from the
// plug-in folder as a user's host loads it. One sample per pixel at its centre, no filter, a
// float image: pixel values are the background (or the shading) times the camera's multiplier.
//
// The exposure of the default camera follows from its parameters: focal length f = 40 mm,
// f-number N = 8, focus d = 200 scene units of 1 m, so the image distance is v = f d / (d - f)
// and the magnification-corrected f-number B = N (q + 1) / q with q = d / v; a still camera with
// shutter speed s and film speed ISO at 30 frames a second, with the renderer's photometric
// option on and no tone operator, gives
//   E = 1/120 / B^2 / pi * 1500 * (1 / s) * ISO.
#include "renderedimage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace {

using kelotest::RenderedImage;

constexpr double pi = std::numbers::pi;
constexpr int width = 64, height = 48;

double imageDistance(double f = 0.04, double d = 200.0) { return f * d / (d - f); }

double exposure(double shutterSpeed, double iso, double fNumber = 8.0) {
  const double q = 200.0 / imageDistance();
  const double b = fNumber * (q + 1.0) / q;
  return 0.008333334 / (b * b) / pi * 1500.0 / shutterSpeed * iso;
}

// A camera 200 units in front of the origin looking at it along +y, over a grey background;
// object is an extra node (or nothing).
std::string scene(const std::string &camera, const std::string &object = "") {
  return R"({
    "image": {"width": 64, "height": 48, "bits": 32},
    "environment": {"background": [0.5, 0.5, 0.5]},
    "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 1},
    "nodes": [)" +
         object + R"(
      {"name": "camera", "camera": )" +
         camera + R"(, "transform": {"position": [0, -200, 0], "rotation": [90, 0, 0]}}
    ]
  })";
}

std::string physicalCamera(const std::string &params) {
  return R"({"class": "KeloPhysicalCamera", "params": {)" + params + "}}";
}

RenderedImage render(const std::string &text) {
  TempFolder folder{"lensik"};
  return kelotest::renderImage(folder, text);
}

double centreRed(const RenderedImage &image) { return image.at(width / 2, height / 2).r; }

TEST(PhysicalCameraRender, ExposureFollowsShutterFilmSpeedAndAperture) {
  struct Case {
    const char *params;
    double expected;
  } cases[] = {
      {R"("vignetting": false)", 0.5 * exposure(200.0, 100.0)},
      {R"("vignetting": false, "shutter_speed": 100)", 0.5 * exposure(100.0, 100.0)},
      {R"("vignetting": false, "ISO": 400)", 0.5 * exposure(200.0, 400.0)},
      {R"("vignetting": false, "f_number": 4)", 0.5 * exposure(200.0, 100.0, 4.0)},
      // A movie camera open half a frame: 1/60 s.
      {R"("vignetting": false, "type": 1)", 0.5 * exposure(60.0, 100.0)},
      {R"("vignetting": false, "exposure": false)", 0.5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.params);
    const RenderedImage image = render(scene(physicalCamera(c.params)));
    ASSERT_EQ(image.width, width);
    EXPECT_NEAR(centreRed(image), c.expected, 1e-4 * c.expected);
  }
  // The formula's own ratios: half the shutter speed doubles the value, ISO is linear.
  EXPECT_NEAR(cases[1].expected / cases[0].expected, 2.0, 1e-9);
  EXPECT_NEAR(cases[2].expected / cases[0].expected, 4.0, 1e-9);
}

TEST(PhysicalCameraRender, WhiteBalanceDividesTheChannelsKeepingTheirMean) {
  const double e = 0.5 * exposure(200.0, 100.0);
  const double w[3] = {1.0 / 0.75, 1.0 / 0.8863636, 1.0};
  const double mean = (w[0] + w[1] + w[2]) / 3.0;
  for (const char *params : {R"("vignetting": false, "whiteBalance": [0.75, 0.8863636, 1])",
                             R"("vignetting": false, "whiteBalance_preset": 2)"}) {
    SCOPED_TRACE(params);
    const RenderedImage image = render(scene(physicalCamera(params)));
    ASSERT_EQ(image.width, width);
    const BMM_Color_fl &p = image.at(width / 2, height / 2);
    EXPECT_NEAR(p.r, e * w[0] / mean, 1e-4 * e);
    EXPECT_NEAR(p.g, e * w[1] / mean, 1e-4 * e);
    EXPECT_NEAR(p.b, e * w[2] / mean, 1e-4 * e);
    EXPECT_GT(p.r, p.g);
    EXPECT_GT(p.g, p.b);
  }
}

// Film width 36 mm over the image distance v gives the host camera's horizontal angle
// 2 atan(36 / (2 v)): both cameras then see the same sphere in the same pixels.
TEST(PhysicalCameraRender, FieldOfViewMatchesTheHostCameraOfTheSameAngle) {
  const std::string ball = R"(
      {"name": "ball", "object": {"type": "sphere", "radius": 40, "segments": 48},
       "transform": {"position": [30, 0, 10]}},)";
  const double degrees = 2.0 * std::atan(0.036 / (2.0 * imageDistance())) * 180.0 / pi;
  const RenderedImage host = render(scene(R"({"fov": )" + std::to_string(degrees) + "}", ball));
  const RenderedImage physical = render(scene(physicalCamera(R"("vignetting": false, "exposure": false)"), ball));
  const RenderedImage wider = render(scene(physicalCamera(R"("vignetting": false, "exposure": false,
                                                             "film_width": 48)"),
                                           ball));
  ASSERT_EQ(host.width, width);
  ASSERT_EQ(physical.width, width);
  ASSERT_EQ(wider.width, width);
  int ballPixels = 0, differing = 0, differingWider = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double a = host.at(x, y).r, b = physical.at(x, y).r;
      if (std::fabs(a - 0.5) > 1e-3) ++ballPixels;
      if (std::fabs(a - b) > 1e-3) ++differing;
      if (std::fabs(a - wider.at(x, y).r) > 1e-3) ++differingWider;
    }
  }
  EXPECT_GT(ballPixels, width * height / 10);
  EXPECT_EQ(differing, 0);
  EXPECT_GT(differingWider, width * height / 20);
}

// Without shift, a pixel's weight is cos^4 of the angle between the axis and its film point seen
// from the lens centre (one sample per pixel: depth of field is off, so the lens point is the
// centre).
TEST(PhysicalCameraRender, VignettingDarkensTheCornersByTheFourthPowerOfTheCosine) {
  const RenderedImage image = render(scene(physicalCamera(R"("exposure": false)")));
  ASSERT_EQ(image.width, width);
  const double filmWidth = 0.036, v = imageDistance();
  auto expected = [&](int x, int y) {
    const double nx = (width * 0.5 - (x + 0.5)) / width, ny = (y + 0.5 - height * 0.5) / width;
    const double r2 = (nx * filmWidth) * (nx * filmWidth) + (ny * filmWidth) * (ny * filmWidth);
    const double cosine2 = v * v / (v * v + r2);
    return 0.5 * cosine2 * cosine2;
  };
  for (auto [x, y] : {std::pair{0, 0}, {width - 1, height - 1}, {width / 2, 0}, {0, height / 2}})
    EXPECT_NEAR(image.at(x, y).r, expected(x, y), 1e-5) << x << ", " << y;
  EXPECT_LT(image.at(0, 0).r, 0.6 * image.at(width / 2, height / 2).r);
  EXPECT_NEAR(image.at(width / 2, height / 2).r, 0.5, 0.002);
}

// A scene file keeps the camera's parameters and its version: the saved white-balance preset and
// film speed render as before.
TEST(PhysicalCameraRender, SavedScenesRenderTheSameThroughTheCamera) {
  TempFolder folder{"lensik"};
  kelotest::writeFile(folder / "scene.json",
                      scene(physicalCamera(R"("vignetting": false, "ISO": 400, "whiteBalance_preset": 2)")));
  const std::string plugins = kelotest::testPluginFolder();
  const kelotest::ProgramRun save =
      kelotest::runProgram({"save", "scene.json", "-o", "scene.klscene", "--plugins", plugins}, folder);
  ASSERT_EQ(save.status, 0) << save.err;
  const kelotest::ProgramRun run =
      kelotest::runProgram({"render", "scene.klscene", "-o", "saved.exr", "--plugins", plugins}, folder);
  ASSERT_EQ(run.status, 0) << run.err;
  const RenderedImage saved = kelotest::loadRenderedImage(folder / "saved.exr");
  const RenderedImage direct = render(scene(physicalCamera(R"("vignetting": false, "ISO": 400,
                                                              "whiteBalance_preset": 2)")));
  ASSERT_EQ(saved.width, width);
  ASSERT_EQ(direct.width, width);
  const BMM_Color_fl &a = saved.at(width / 2, height / 2), &b = direct.at(width / 2, height / 2);
  EXPECT_EQ(a.r, b.r);
  EXPECT_EQ(a.b, b.b);
  EXPECT_GT(a.r, a.b);
  EXPECT_NEAR((a.r + a.g + a.b) / 3.0, 0.5 * exposure(200.0, 400.0), 1e-4);
}

// The vertical shift tilts the film while rendering: a point c of camera space (x right, y up,
// looking along -z) lands on image row H/2 - W fy / film, with
//   fy = c.y sqrt(1 + shift^2) v / (-c.z - c.y shift).
// A small self-lit sphere 40 units above the view axis 200 units away moves up by the factor the
// formula gives.
TEST(PhysicalCameraRender, LensShiftMovesTheImageAsTheTiltedFilmSees) {
  auto centroidRow = [](const std::string &shift) {
    TempFolder folder{"lensik"};
    const RenderedImage image = kelotest::renderImage(folder, R"({
      "image": {"width": 64, "height": 48, "bits": 32},
      "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 4},
      "nodes": [
        {"name": "ball", "object": {"type": "sphere", "radius": 6, "segments": 48},
         "material": {"class": "Standard", "params": {"diffuse": [1, 1, 1], "selfIllumAmount": 1}},
         "transform": {"position": [0, 0, 40]}},
        {"name": "light", "light": {"type": "omni", "on": false}},
        {"name": "camera", "camera": {"class": "KeloPhysicalCamera", "params": {
           "exposure": false, "vignetting": false, "lens_shift": )" + shift + R"(}},
         "transform": {"position": [0, -200, 0], "rotation": [90, 0, 0]}}
      ]
    })");
    double sum = 0.0, weighted = 0.0;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        sum += image.at(x, y).r;
        weighted += image.at(x, y).r * (y + 0.5);
      }
    return sum > 0.0 ? weighted / sum : -1.0;
  };
  const double v = imageDistance();
  auto expectedRow = [&](double shift) {
    const double fy = 40.0 * std::sqrt(1.0 + shift * shift) * v / (200.0 - 40.0 * shift);
    return height / 2.0 - width * fy / 0.036;
  };
  EXPECT_NEAR(centroidRow("0"), expectedRow(0.0), 0.15);
  EXPECT_NEAR(centroidRow("0.5"), expectedRow(0.5), 0.15);
  EXPECT_GT(expectedRow(0.0) - expectedRow(0.5), 3.0);
}

// A self-lit white sphere 500 units away on black, the lens focused at 200 units of a millimetre:
// with depth of field on, the 40 mm lens at f/2 (a 20 mm aperture) spreads each point of the
// sphere's outline over a disc of 20 (1/200 - 1/500) = 0.06 radians, about 5 pixels, so the
// outline turns into a band of pixels between the two; without it only pixels that the outline
// crosses are mixed. A lens focused on the sphere keeps it sharp.
TEST(PhysicalCameraRender, DepthOfFieldBlursWhatLiesOutsideTheFocus) {
  auto mixedPixels = [](const std::string &params) {
    TempFolder folder{"lensik"};
    const RenderedImage image = kelotest::renderImage(folder, R"({
      "image": {"width": 64, "height": 48, "bits": 32},
      "metersPerUnit": 0.001,
      "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 6},
      "nodes": [
        {"name": "ball", "object": {"type": "sphere", "radius": 60, "segments": 64},
         "material": {"class": "Standard", "params": {"diffuse": [1, 1, 1], "selfIllumAmount": 1}},
         "transform": {"position": [0, 300, 0]}},
        {"name": "light", "light": {"type": "omni", "on": false}},
        {"name": "camera", "camera": {"class": "KeloPhysicalCamera", "params": {
           "exposure": false, "vignetting": false, "f_number": 2, )" + params + R"(}},
         "transform": {"position": [0, -200, 0], "rotation": [90, 0, 0]}}
      ]
    })");
    EXPECT_EQ(image.width, width);
    int mixed = 0;
    for (const BMM_Color_fl &p : image.pixels)
      if (p.r > 0.05f && p.r < 0.95f) ++mixed;
    return mixed;
  };
  const int sharp = mixedPixels(R"("use_dof": false)");
  const int blurred = mixedPixels(R"("use_dof": true)");
  const int focused = mixedPixels(R"("use_dof": true, "specify_focus": true, "focus_distance": 500)");
  EXPECT_GT(sharp, 10);
  EXPECT_GT(blurred, 3 * sharp);
  EXPECT_LT(focused, 2 * sharp);
}

}  // namespace
