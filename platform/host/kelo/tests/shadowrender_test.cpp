// Scenes with the renderer's shadow type on the host's lights, rendered by the kelo program through
// quilmar into EXR files, each pixel from one sample at its centre. Expected values follow from the
// host standard material's shading, colour = Kd * (ambient + light * N.L * shadow), and from where
// the geometry puts shadows and penumbrae.
#include "host/bitmap.h"
#include "kelotestsupport.h"
#include "renderedimage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using kelotest::ProgramRun;

constexpr float kd = 0.5f, ambient = 0.2f;

struct Vec {
  float x, y, z;
  Vec operator+(const Vec& b) const { return {x + b.x, y + b.y, z + b.z}; }
  Vec operator-(const Vec& b) const { return {x - b.x, y - b.y, z - b.z}; }
  Vec operator*(float k) const { return {x * k, y * k, z * k}; }
  float dot(const Vec& b) const { return x * b.x + y * b.y + z * b.z; }
  float length() const { return std::sqrt(dot(*this)); }
  Vec unit() const { return *this * (1.0f / length()); }
};

using Image = kelotest::RedChannel;

// A camera at height above the origin looking straight down with a 90 degree view: image right is
// +x, up is +y. The floor is a grey standard material under an ambient light of 0.2.
std::string scene(int width, int height, float cameraHeight, const std::string& nodes, int threads = 1) {
  return R"({
    "image": {"width": )" + std::to_string(width) + R"(, "height": )" + std::to_string(height) + R"(},
    "environment": {"background": [0, 0, 0], "ambient": [0.2, 0.2, 0.2]},
    "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 1, "gi_on": false,
                 "system_numThreads": )" + std::to_string(threads) + R"(},
    "materials": {"grey": {"class": "Standard", "params": {"diffuse": [0.5, 0.5, 0.5]}}},
    "nodes": [
      {"name": "floor", "object": {"type": "plane", "length": 800, "width": 800}, "material": "grey"},
      )" + nodes + R"(,
      {"name": "focus"},
      {"name": "camera", "camera": {"fov": 90}, "target": "focus",
       "transform": {"position": [0, 0, )" + std::to_string(cameraHeight) + R"(]}}
    ]
  })";
}

Image render(const TempFolder& folder, const std::string& text) { return kelotest::renderRedChannel(folder, text); }

// The floor point that pixel (x, y) sees from a camera at height h with a 90 degree view.
Vec floorPoint(const Image& image, int x, int y, float h) {
  const float pixel = 2.0f * h / static_cast<float>(image.width);
  return {(x + 0.5f - 0.5f * image.width) * pixel, -(y + 0.5f - 0.5f * image.height) * pixel, 0.0f};
}

// The box [lo, hi] met by the segment p + t d, t in (0, 1).
bool segmentHitsBox(const Vec& p, const Vec& d, const Vec& lo, const Vec& hi) {
  float t0 = 0.0f, t1 = 1.0f;
  const float ps[3] = {p.x, p.y, p.z}, ds[3] = {d.x, d.y, d.z}, los[3] = {lo.x, lo.y, lo.z},
              his[3] = {hi.x, hi.y, hi.z};
  for (int a = 0; a < 3; a++) {
    if (ds[a] == 0.0f) {
      if (ps[a] < los[a] || ps[a] > his[a]) return false;
      continue;
    }
    float n = (los[a] - ps[a]) / ds[a], f = (his[a] - ps[a]) / ds[a];
    if (n > f) std::swap(n, f);
    t0 = std::max(t0, n);
    t1 = std::min(t1, f);
    if (t0 > t1) return false;
  }
  return true;
}

const Vec boxLow{-10.0f, -10.0f, 0.0f}, boxHigh{10.0f, 10.0f, 20.0f};
constexpr char boxNode[] = R"({"name": "box", "object": {"type": "box", "length": 20, "width": 20, "height": 20},
                               "material": "grey"})";

// Checks the floor pixels that the box does not hide and whose corners and centre agree on being
// in shadow: Kd * ambient in shadow, the formula with N.L toward the light elsewhere. shadowed(p)
// says whether floor point p is in shadow, toLight(p) the unit direction of the light.
template <class Shadowed, class ToLight>
void checkFloor(const Image& image, float cameraHeight, Shadowed shadowed, ToLight toLight, int& lit, int& dark) {
  const Vec eye{0.0f, 0.0f, cameraHeight};
  for (int y = 0; y < image.height; y++)
    for (int x = 0; x < image.width; x++) {
      const Vec centre = floorPoint(image, x, y, cameraHeight);
      const float half = 0.5f * (2.0f * cameraHeight / image.width);
      bool uniform = true;
      const bool state = shadowed(centre);
      for (float dx : {-half, half})
        for (float dy : {-half, half}) {
          const Vec corner = centre + Vec{dx, dy, 0.0f};
          uniform = uniform && shadowed(corner) == state && !segmentHitsBox(eye, corner - eye, boxLow, boxHigh);
        }
      if (!uniform || segmentHitsBox(eye, centre - eye, boxLow, boxHigh)) continue;
      const float expected = state ? kd * ambient : kd * (ambient + std::max(0.0f, toLight(centre).z));
      EXPECT_NEAR(image.at(x, y), expected, 2e-3f) << "pixel " << x << ", " << y << (state ? " shadowed" : " lit");
      (state ? dark : lit)++;
    }
}

TEST(ShadowRender, AnOmniLightsHardShadowIsWhereTheBoxHidesTheLight) {
  TempFolder folder{"kelo"};
  const Vec light{30.0f, 5.0f, 60.0f};
  const Image image = render(folder, scene(64, 48, 100.0f, std::string(boxNode) + R"(,
      {"name": "omni", "light": {"type": "omni", "shadowType": {"class": "KeloShadow", "params": {"bias": 0.01}}},
       "transform": {"position": [30, 5, 60]}})"));
  ASSERT_EQ(image.width, 64);
  int lit = 0, dark = 0;
  checkFloor(
      image, 100.0f, [&](const Vec& p) { return segmentHitsBox(p, light - p, boxLow, boxHigh); },
      [&](const Vec& p) { return (light - p).unit(); }, lit, dark);
  EXPECT_GT(lit, 1000);
  EXPECT_GT(dark, 30);
}

TEST(ShadowRender, ADirectLightsShadowIsTheBoxsProjectionAlongItsAxis) {
  TempFolder folder{"kelo"};
  const Vec axis = Vec{80.0f, -40.0f, 60.0f}.unit();
  const Image image = render(folder, scene(64, 48, 100.0f, std::string(boxNode) + R"(,
      {"name": "sun", "light": {"type": "direct", "hotspot": 900, "falloff": 1000,
                                "shadowType": {"class": "KeloShadow", "params": {"bias": 0.01}}},
       "target": "focus", "transform": {"position": [80, -40, 60]}})"));
  ASSERT_EQ(image.width, 64);
  int lit = 0, dark = 0;
  checkFloor(
      image, 100.0f, [&](const Vec& p) { return segmentHitsBox(p, axis * 1000.0f, boxLow, boxHigh); },
      [&](const Vec&) { return axis; }, lit, dark);
  EXPECT_GT(lit, 1000);
  EXPECT_GT(dark, 30);
}

// A light at height H over the edge x = 0 of a roof at height h that covers x < 0; the camera at
// height 20, under the roof, sees the floor from x = -20 to 20 in 65 columns, the middle one
// centred below the edge.
constexpr float lightHeight = 50.0f, roofHeight = 25.0f, cameraHeight = 20.0f;

std::string penumbraScene(const std::string& shadowParams, int threads = 1) {
  return scene(65, 9, cameraHeight, R"({"name": "roof", "object": {"type": "plane", "length": 800, "width": 400},
       "material": "grey", "transform": {"position": [-200, 0, 25]}},
      {"name": "omni", "light": {"type": "omni", "shadowType": {"class": "KeloShadow", "params": )" +
                                                     shadowParams + R"(}},
       "transform": {"position": [0, 0, 50]}})",
               threads);
}

// The fraction of the light's surface (a function from two numbers in [0, 1) to a point) that
// floor point x sees past the roof, on a fine grid.
template <class Surface>
float visibleFraction(float x, Surface surface) {
  constexpr int n = 400;
  int seen = 0;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      const Vec q = surface((i + 0.5f) / n, (j + 0.5f) / n);
      // Where the segment from (x, 0, 0) to q crosses the roof's height.
      seen += x + (q.x - x) * (roofHeight / q.z) > 0.0f ? 1 : 0;
    }
  return static_cast<float>(seen) / (n * n);
}

// Checks the middle row: full shadow and full light beyond the penumbra's half width, and in it the
// fraction of the light that the geometry lets through, within the sampling's error.
template <class Surface>
void checkPenumbra(const Image& image, float halfWidth, Surface surface, float tolerance) {
  ASSERT_EQ(image.width, 65);
  const int row = image.height / 2;
  int inside = 0;
  for (int x = 0; x < image.width; x++) {
    const float px = floorPoint(image, x, row, cameraHeight).x;
    const Vec p{px, floorPoint(image, x, row, cameraHeight).y, 0.0f};
    const float cosine = (Vec{0.0f, 0.0f, lightHeight} - p).unit().z;
    const float got = (image.at(x, row) / kd - ambient) / cosine;
    SCOPED_TRACE(::testing::Message() << "x = " << px);
    if (px < -halfWidth - 0.1f) {
      EXPECT_NEAR(got, 0.0f, 1e-3f) << "full shadow";
    } else if (px > halfWidth + 0.1f) {
      EXPECT_NEAR(got, 1.0f, 1e-3f) << "full light";
    } else if (std::fabs(px) < halfWidth - 0.1f) {
      EXPECT_NEAR(got, visibleFraction(px, surface), tolerance);
      inside++;
    }
  }
  EXPECT_GE(inside, 20);
}

TEST(ShadowRender, ASpheresPenumbraSpansTheTangentsPastTheEdgeWithHalfTheLightBelowIt) {
  TempFolder folder{"kelo"};
  const float radius = 10.0f;
  const Image image = render(folder, penumbraScene(R"({"areaShadow": true, "areaShadowType": 1, "usize": 10,
                                                       "subdivs": 8, "bias": 0})"));
  const float d = lightHeight - roofHeight;
  const float halfWidth = roofHeight * radius / std::sqrt(d * d - radius * radius);
  auto sphere = [&](float u, float v) {
    const float z = 2.0f * u - 1.0f, r = std::sqrt(1.0f - z * z), phi = 6.2831853f * v;
    return Vec{radius * r * std::cos(phi), radius * r * std::sin(phi), lightHeight + radius * z};
  };
  checkPenumbra(image, halfWidth, sphere, 0.07f);
  const int row = image.height / 2;
  EXPECT_NEAR(image.at(32, row), kd * (ambient + 0.5f), 1e-3f) << "half the light below the edge";
}

TEST(ShadowRender, AFlatBoxsPenumbraIsItsWidthScaledByTheRoofsHeight) {
  TempFolder folder{"kelo"};
  const float usize = 20.0f;
  const Image image = render(folder, penumbraScene(R"({"areaShadow": true, "areaShadowType": 0, "usize": 20,
                                                       "vsize": 20, "wsize": 0, "subdivs": 8, "bias": 0})"));
  const float halfWidth = 0.5f * usize * roofHeight / (lightHeight - roofHeight);
  auto square = [&](float u, float v) { return Vec{usize * (u - 0.5f), usize * (v - 0.5f), lightHeight}; };
  checkPenumbra(image, halfWidth, square, 0.05f);
}

// Render threads share the light's generator: eight of them give the one thread's image.
TEST(ShadowRender, AreaShadowsAreTheSameOnOneThreadAndOnEight) {
  TempFolder one{"kelo"}, eight{"kelo"};
  const std::string params = R"({"areaShadow": true, "subdivs": 6})";
  const Image a = render(one, penumbraScene(params, 1));
  const Image b = render(eight, penumbraScene(params, 8));
  ASSERT_EQ(a.red.size(), b.red.size());
  ASSERT_FALSE(a.red.empty());
  for (size_t i = 0; i < a.red.size(); i++) ASSERT_EQ(a.red[i], b.red[i]) << i;
}

}  // namespace
