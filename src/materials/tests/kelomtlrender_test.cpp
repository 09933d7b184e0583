// The main material rendered by the kelo program through quilmar into EXR files, each pixel from
// one sample at its centre, with the default light kept out by a light that is off. Expected
// values follow from physics: a white furnace (a uniform environment of 1 seen by GI, reflection
// and refraction rays) is 1 wherever a closed convex object conserves energy; Fresnel's equations;
// the shift of an image through a glass slab.
#include "host/bitmap.h"
#include "kelotestsupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using kelotest::ProgramRun;

struct Image {
  int width = 0, height = 0;
  std::vector<BMM_Color_fl> pixels;
  const BMM_Color_fl &at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

Image load(const std::string &file) {
  Image image;
  BitmapInfo info(file.c_str());
  BMMRES status = BMMRES_SUCCESS;
  Bitmap *bitmap = TheManager->Load(&info, &status);
  if (bitmap == nullptr)
    return image;
  image.width = bitmap->Width();
  image.height = bitmap->Height();
  image.pixels.resize(static_cast<size_t>(image.width * image.height));
  for (int y = 0; y < image.height; y++)
    bitmap->GetPixels(0, y, image.width, &image.pixels[static_cast<size_t>(y * image.width)]);
  bitmap->DeleteThis();
  return image;
}

// A scene of materials and nodes in a uniform environment of the given brightness, seen by an
// orthographic camera on +z looking down, 64 pixels spanning 2 units.
std::string scene(const std::string &materials, const std::string &nodes, const std::string &settings = "",
                  float environment = 1.0f, int size = 64) {
  const std::string e = std::to_string(environment);
  return R"({
    "image": {"width": )" + std::to_string(size) + R"(, "height": )" + std::to_string(size) + R"(, "bits": 32},
    "environment": {"background": [)" + e + ", " + e + ", " + e + R"(], "ambient": [0, 0, 0]},
    "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 1, "gi_on": true,
                 "options_reflectionRefraction": true)" + settings + R"(},
    "materials": {)" + materials + R"(},
    "nodes": [
      )" + nodes + R"(,
      {"name": "light", "light": {"type": "omni", "on": false}, "transform": {"position": [0, 0, 50]}},
      {"name": "focus"},
      {"name": "camera", "camera": {"fov": 90, "ortho": true}, "target": "focus", "transform": {"position": [0, 0, 10]}}
    ]
  })";
}

Image render(const std::string &text) {
  TempFolder folder{"kelomtl"};
  kelotest::writeFile(folder / "scene.json", text);
  const ProgramRun run = kelotest::runProgram(
      {"render", "scene.json", "-o", "out.exr", "--plugins", kelotest::testPluginFolder()}, folder);
  EXPECT_EQ(run.status, 0) << run.err;
  return load(folder / "out.exr");
}

// The pixels whose centres see the unit sphere at the origin.
template <class Check>
void forSpherePixels(const Image &image, Check check) {
  for (int y = 0; y < image.height; y++)
    for (int x = 0; x < image.width; x++) {
      const float px = (x + 0.5f) / image.width * 2.0f - 1.0f, py = 1.0f - (y + 0.5f) / image.height * 2.0f;
      // Away from the silhouette, where the faceted mesh and the sphere part.
      if (px * px + py * py < 0.9f)
        check(image.at(x, y), x, y);
    }
}

// A unit sphere of flat faces (rings of latitude by meridians), wound outwards: its shading normals
// are its face normals, so no ray that leaves a face above it meets the sphere again. 90 meridians
// keep the edges off the pixel centres: the ray server lets a ray that starts exactly on an edge
// hit the face across it.
std::string facetedSphere(int rings = 45, int meridians = 90) {
  const double pi = 3.14159265358979;
  std::vector<std::array<double, 3>> points;
  points.push_back({0.0, 0.0, 1.0});
  for (int i = 1; i < rings; i++)
    for (int j = 0; j < meridians; j++) {
      const double theta = pi * i / rings, phi = 2.0 * pi * j / meridians;
      points.push_back({std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)});
    }
  points.push_back({0.0, 0.0, -1.0});
  const int south = static_cast<int>(points.size()) - 1;
  auto ring = [&](int i, int j) { return 1 + (i - 1) * meridians + (j % meridians); };
  std::vector<std::array<int, 3>> faces;
  for (int j = 0; j < meridians; j++) {
    faces.push_back({0, ring(1, j), ring(1, j + 1)});
    for (int i = 1; i + 1 < rings; i++) {
      faces.push_back({ring(i, j), ring(i + 1, j), ring(i + 1, j + 1)});
      faces.push_back({ring(i, j), ring(i + 1, j + 1), ring(i, j + 1)});
    }
    faces.push_back({ring(rings - 1, j), south, ring(rings - 1, j + 1)});
  }
  std::string text = R"({"name": "ball", "material": "m", "object": {"type": "mesh", "smooth": false, "vertices": [)";
  for (size_t i = 0; i < points.size(); i++)
    text += (i ? ", [" : "[") + std::to_string(points[i][0]) + ", " + std::to_string(points[i][1]) + ", " +
            std::to_string(points[i][2]) + "]";
  text += R"(], "faces": [)";
  for (size_t f = 0; f < faces.size(); f++) {
    // Outwards: the face's normal along its first corner.
    auto [a, b, c] = faces[f];
    const auto &p = points[static_cast<size_t>(a)], &q = points[static_cast<size_t>(b)], &r = points[static_cast<size_t>(c)];
    const double u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]}, v[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    if (n[0] * (p[0] + q[0] + r[0]) + n[1] * (p[1] + q[1] + r[1]) + n[2] * (p[2] + q[2] + r[2]) < 0.0)
      std::swap(b, c);
    text += (f ? ", [" : "[") + std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c) + "]";
  }
  return text + "]}}";
}

TEST(KeloMtlRender, WhiteFurnaceKeepsDiffuseAndFresnelMirrorEnergy) {
  struct Case {
    const char *name;
    std::string params;
    float expected;
  };
  const Case cases[] = {
      {"white diffuse", R"("diffuse": [1, 1, 1])", 1.0f},
      {"diffuse 0.8", R"("diffuse": [0.8, 0.8, 0.8])", 0.8f},
      {"white diffuse under a white Fresnel mirror",
       R"("diffuse": [1, 1, 1], "reflection": [1, 1, 1], "reflection_fresnel": true)", 1.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = render(scene(R"("m": {"class": "KeloMtl", "params": {)" + c.params + "}}", facetedSphere()));
    ASSERT_EQ(image.width, 64);
    int seen = 0;
    forSpherePixels(image, [&](const BMM_Color_fl &p, int x, int y) {
      seen++;
      EXPECT_NEAR(p.r, c.expected, 1e-4f) << x << ", " << y;
      EXPECT_NEAR(p.b, c.expected, 1e-4f) << x << ", " << y;
    });
    EXPECT_GT(seen, 2000);
  }
}

}  // namespace
