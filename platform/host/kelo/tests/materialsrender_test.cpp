// Textured and reflecting surfaces rendered by the kelo program through quilmar, checked pixel by
// pixel against values worked out here. The camera looks straight down from 100 above the origin
// with a 90 degree view and one sample at each pixel centre, so pixel (i, j) of an N x N image sees
// along (2 (i + 0.5) / N - 1, 1 - 2 (j + 0.5) / N, -1), and a 200 x 200 card at the origin fills
// the image with texture coordinates u = (i + 0.5) / N, v = 1 - (j + 0.5) / N.
#include "host/bitmap.h"
#include "kelotestsupport.h"
#include "renderedimage.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace {

using Rgb = std::array<double, 3>;

constexpr int imageSize = 32;
constexpr double cameraHeight = 100.0;
const Rgb background = {0.8, 0.6, 0.4};

std::string number(double v) { return std::to_string(v); }
std::string colour(const Rgb &c) { return "[" + number(c[0]) + ", " + number(c[1]) + ", " + number(c[2]) + "]"; }

// A card under the camera, turned by tilt degrees about x, with the given object and material; a
// light that is off keeps the host from adding its default light.
std::string cardScene(const std::string &object, const std::string &material, double tilt = 0.0,
                      const std::string &extraNodes = "") {
  return R"({
    "image": {"width": )" + std::to_string(imageSize) + R"(, "height": )" + std::to_string(imageSize) +
         R"(, "bits": 32},
    "environment": {"background": )" + colour(background) + R"(, "ambient": [0, 0, 0]},
    "settings": {"filter_on": false, "imageSampler_type": 0, "gi_on": false},
    "nodes": [
      {"name": "card", "object": )" + object + R"(, "material": )" + material +
         R"(, "transform": {"rotation": [)" + number(tilt) + R"(, 0, 0]}},
      {"name": "off", "light": {"type": "omni", "on": false}, "transform": {"position": [0, 0, 500]}},)" +
         extraNodes + R"(
      {"name": "camera", "camera": {"fov": 90}, "transform": {"position": [0, 0, 100]}}
    ]
  })";
}

kelotest::RenderedImage render(const TempFolder &folder, const std::string &text) {
  return kelotest::renderImage(folder, text, {"--threads", "2"});
}

// The unit direction that pixel (i, j) sees along.
std::array<double, 3> pixelRay(int i, int j) {
  const double x = 2.0 * (i + 0.5) / imageSize - 1.0, y = 1.0 - 2.0 * (j + 0.5) / imageSize;
  const double length = std::sqrt(x * x + y * y + 1.0);
  return {x / length, y / length, -1.0 / length};
}

// A 4 x 3 texture with a different colour in every texel, row 0 at the top.
constexpr int texWidth = 4, texHeight = 3;
Rgb texel(int x, int y) { return {0.1 + 0.25 * x, 0.15 + 0.3 * y, 0.9 - 0.07 * (x + texWidth * y)}; }

void writeTexture(const std::string &file) {
  BitmapInfo info(file.c_str());
  info.SetWidth(texWidth);
  info.SetHeight(texHeight);
  info.SetType(BMM_FLOAT_RGBA_32);
  Bitmap *bitmap = TheManager->Create(&info);
  ASSERT_NE(bitmap, nullptr);
  for (int y = 0; y < texHeight; y++)
    for (int x = 0; x < texWidth; x++) {
      const Rgb c = texel(x, y);
      const BMM_Color_fl p(static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]), 1.0f);
      bitmap->PutPixels(x, y, 1, &p);
    }
  ASSERT_EQ(bitmap->OpenOutput(&info), BMMRES_SUCCESS);
  ASSERT_EQ(bitmap->Write(&info), BMMRES_SUCCESS);
  bitmap->DeleteThis();
}

// Bilinear filtering between texel centres at texel position (x, y), wrapping at every border;
// mirrorU reads column width - 1 - a for the wrapped column a.
Rgb bilinear(double x, double y, bool mirrorU) {
  const double x0 = std::floor(x), y0 = std::floor(y), fx = x - x0, fy = y - y0;
  const auto at = [mirrorU](double a, double b) {
    const int i = (static_cast<int>(a) % texWidth + texWidth) % texWidth;
    const int j = (static_cast<int>(b) % texHeight + texHeight) % texHeight;
    return texel(mirrorU ? texWidth - 1 - i : i, j);
  };
  const Rgb a = at(x0, y0), b = at(x0 + 1, y0), c = at(x0, y0 + 1), d = at(x0 + 1, y0 + 1);
  Rgb out;
  for (int k = 0; k < 3; k++)
    out[k] = (1 - fx) * (1 - fy) * a[k] + fx * (1 - fy) * b[k] + (1 - fx) * fy * c[k] + fx * fy * d[k];
  return out;
}

void expectPixel(const kelotest::RenderedImage &image, int i, int j, const Rgb &want, const std::string &what) {
  const BMM_Color_fl &p = image.at(i, j);
  const float got[3] = {p.r, p.g, p.b};
  for (int k = 0; k < 3; k++)
    EXPECT_NEAR(got[k], want[k], 2e-4) << what << ", pixel " << i << ", " << j << ", channel " << k;
}

const std::string card = R"({"type": "plane", "length": 200, "width": 200})";

// Bitmap: (u, v) tiled, then offset, then wrapped into the image, v = 0 its bottom row, pixel
// centres at half-texel positions. KeloBmpFilter: texel position (width u + u_offset,
// height v + v_offset), rows counted from the top of the image, optionally mirrored.
TEST(MaterialsRender, TexturesShowTheFilteredTexelAtEachPixelsCoordinates) {
  struct Case {
    const char *what;
    std::string map;
    // The texel position of texture coordinates (u, v).
    std::array<double, 2> (*position)(double u, double v);
    bool mirrorU;
  };
  const Case cases[] = {
      {"Bitmap", R"({"class": "Bitmap", "params": {"fileName": "tex.exr"}})",
       [](double u, double v) { return std::array<double, 2>{u * texWidth - 0.5, (1 - v) * texHeight - 0.5}; }, false},
      {"Bitmap tiled and offset",
       R"({"class": "Bitmap", "params": {"fileName": "tex.exr", "uTiling": 2.5, "vTiling": -1.5,
                                          "uOffset": 0.3, "vOffset": -0.7}})",
       [](double u, double v) {
         const double s = u * 2.5 + 0.3, t = v * -1.5 - 0.7;
         return std::array<double, 2>{(s - std::floor(s)) * texWidth - 0.5, (1 - (t - std::floor(t))) * texHeight - 0.5};
       },
       false},
      {"KeloBmpFilter", R"({"class": "KeloBmpFilter", "params": {"bitmap": "tex.exr"}})",
       [](double u, double v) { return std::array<double, 2>{u * texWidth - 0.5, v * texHeight - 0.5}; }, false},
      {"KeloBmpFilter offset and mirrored",
       R"({"class": "KeloBmpFilter", "params": {"bitmap": "tex.exr", "u_offset": 0.7, "v_offset": -2.25, "u_flip": true}})",
       [](double u, double v) { return std::array<double, 2>{u * texWidth + 0.7, v * texHeight - 2.25}; }, true},
  };
  for (const Case &c : cases) {
    TempFolder folder{"kelo"};
    writeTexture(folder / "tex.exr");
    const std::string material =
        R"({"class": "Standard", "params": {"selfIllumAmount": 1, "diffuseMap": )" + c.map + "}}";
    const kelotest::RenderedImage image = render(folder, cardScene(card, material));
    ASSERT_EQ(image.width, imageSize) << c.what;
    for (int j = 0; j < imageSize; j++)
      for (int i = 0; i < imageSize; i++) {
        const auto [x, y] = c.position((i + 0.5) / imageSize, 1.0 - (j + 0.5) / imageSize);
        const Rgb want = bilinear(x, y, c.mirrorU);
        expectPixel(image, i, j, want, c.what);
      }
  }
}

// Unpolarised Fresnel reflectance from outside into a medium of index eta at incidence cosine c.
double fresnel(double c, double eta) {
  const double sinT2 = (1 - c * c) / (eta * eta);
  if (sinT2 >= 1) return 1.0;
  const double t = std::sqrt(1 - sinT2);
  const double rs = (c - eta * t) / (c + eta * t), rp = (eta * c - t) / (eta * c + t);
  return 0.5 * (rs * rs + rp * rp);
}

// A black mirror with Fresnel reflection shows the uniform background scaled by the reflectance
// at each pixel's angle of incidence, on a card square to the camera and on one turned away.
TEST(MaterialsRender, AFresnelMirrorReflectsTheBackgroundByTheReflectanceOfItsIndex) {
  const double half = 2000.0;
  for (double tilt : {0.0, 50.0})
    for (double ior : {1.5, 2.4}) {
      TempFolder folder{"kelo"};
      const std::string mirror = R"({"class": "KeloMtl", "params": {"diffuse": [0, 0, 0], "reflection": [1, 1, 1],
                                     "reflection_fresnel": true, "option_cutOff": 0, "refraction_ior": )" +
                                 number(ior) + "}}";
      const std::string bigCard = R"({"type": "plane", "length": )" + number(2 * half) + R"(, "width": )" +
                                  number(2 * half) + "}";
      const kelotest::RenderedImage image = render(folder, cardScene(bigCard, mirror, tilt));
      ASSERT_EQ(image.width, imageSize);
      const double a = tilt * std::acos(-1.0) / 180.0;
      const std::array<double, 3> n = {0.0, -std::sin(a), std::cos(a)}, along = {0.0, std::cos(a), std::sin(a)};
      int checked = 0;
      for (int j = 0; j < imageSize; j++)
        for (int i = 0; i < imageSize; i++) {
          const auto d = pixelRay(i, j);
          const double cosI = -(d[0] * n[0] + d[1] * n[1] + d[2] * n[2]);
          const double t = cameraHeight * n[2] / cosI;
          const double hitX = t * d[0], hitAlong = t * (d[1] * along[1] + d[2] * along[2]) + cameraHeight * along[2];
          if (!(cosI > 0.0) || std::fabs(hitX) > 0.99 * half || std::fabs(hitAlong) > 0.99 * half) continue;
          const double f = fresnel(cosI, ior);
          expectPixel(image, i, j, {f * background[0], f * background[1], f * background[2]},
                      "tilt " + number(tilt) + ", ior " + number(ior));
          checked++;
        }
      EXPECT_GT(checked, imageSize * imageSize / 2);
    }
}

// Per channel (preservation mode 0) or by their mean (mode 1), reflection takes its share from
// refraction and both take theirs from diffuse, so a lit card shows
//   q' = q (1 - r),  d' = d (1 - (r + q')),  colour = d' I N.L + (r + q') background
// with the refraction seeing the background through a card of index 1.
TEST(MaterialsRender, DiffuseReflectionAndRefractionShareTheLightPerChannelOrByTheirMean) {
  const Rgb d = {0.8, 0.6, 0.2}, r = {0.5, 0.2, 0.9}, q = {0.3, 0.6, 0.1};
  const double intensity = 0.9;
  const std::array<double, 3> light = {30.0, -20.0, 60.0};
  for (int mode : {0, 1}) {
    TempFolder folder{"kelo"};
    const std::string material = R"({"class": "KeloMtl", "params": {"diffuse": )" + colour(d) +
                                 R"(, "reflection": )" + colour(r) + R"(, "refraction": )" + colour(q) +
                                 R"(, "refraction_ior": 1.0, "option_cutOff": 0, "preservationMode": )" +
                                 std::to_string(mode) + "}}";
    const std::string lamp = R"(
      {"name": "lamp", "light": {"type": "omni", "intensity": )" + number(intensity) +
                             R"(}, "transform": {"position": [30, -20, 60]}},)";
    const kelotest::RenderedImage image = render(folder, cardScene(card, material, 0.0, lamp));
    ASSERT_EQ(image.width, imageSize);
    const auto share = [mode](const Rgb &c, const Rgb &taken) {
      const double mean = (taken[0] + taken[1] + taken[2]) / 3.0;
      return Rgb{c[0] * (1 - (mode ? mean : taken[0])), c[1] * (1 - (mode ? mean : taken[1])),
                 c[2] * (1 - (mode ? mean : taken[2]))};
    };
    const Rgb refracted = share(q, r);
    const Rgb diffuse = share(d, {r[0] + refracted[0], r[1] + refracted[1], r[2] + refracted[2]});
    for (int j = 0; j < imageSize; j++)
      for (int i = 0; i < imageSize; i++) {
        const auto ray = pixelRay(i, j);
        const double t = cameraHeight / -ray[2];
        const std::array<double, 3> toLight = {light[0] - t * ray[0], light[1] - t * ray[1], light[2]};
        const double cosL =
            toLight[2] / std::sqrt(toLight[0] * toLight[0] + toLight[1] * toLight[1] + toLight[2] * toLight[2]);
        Rgb want;
        for (int k = 0; k < 3; k++)
          want[k] = diffuse[k] * intensity * cosL + (r[k] + refracted[k]) * background[k];
        expectPixel(image, i, j, want, "preservation mode " + std::to_string(mode));
      }
  }
}

}  // namespace
