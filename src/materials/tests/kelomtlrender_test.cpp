// The main material rendered by the kelo program through quilmar into EXR files, each pixel from
// one sample at its centre, with the default light kept out by a light that is off. Expected
// values follow from physics: a white furnace (a uniform environment of 1 seen by GI, reflection
// and refraction rays) is 1 wherever a closed convex object conserves energy; Fresnel's equations;
// the shift of an image through a glass slab.
#include "host/bitmap.h"
#include "kelotestsupport.h"
#include "renderedimage.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using kelotest::ProgramRun;

using Image = kelotest::RenderedImage;

Image load(const std::string &file) { return kelotest::loadRenderedImage(file); }

// A scene of materials and nodes in a uniform environment of the given brightness, seen by an
// orthographic camera looking at the origin from camera (by default from +z, looking down), 64
// pixels spanning 2 units.
std::string scene(const std::string &materials, const std::string &nodes, const std::string &settings = "",
                  float environment = 1.0f, const std::string &camera = "[0, 0, 10]", int size = 64) {
  const std::string e = std::to_string(environment);
  return R"({
    "image": {"width": )" + std::to_string(size) + R"(, "height": )" + std::to_string(size) + R"(, "bits": 32},
    "environment": {"background": [)" + e + ", " + e + ", " + e + R"(], "ambient": [0, 0, 0]},
    "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 1,
                 "options_reflectionRefraction": true)" + settings + R"(},
    "materials": {)" + materials + R"(},
    "nodes": [
      )" + nodes + R"(,
      {"name": "light", "light": {"type": "omni", "on": false}, "transform": {"position": [0, 0, 50]}},
      {"name": "focus"},
      {"name": "camera", "camera": {"fov": 90, "ortho": true}, "target": "focus", "transform": {"position": )" + camera + R"(}}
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
    const Image image = render(scene(R"("m": {"class": "KeloMtl", "params": {)" + c.params + "}}", facetedSphere(), R"(, "gi_on": true)"));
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

// Reflection lobes of black-diffuse white mirrors: a lobe sample that would leave below the surface
// is lost, never gained, so no pixel exceeds 1; at the centre, seen along the normal, the whole
// Phong lobe lies above the surface and every one of the subdivs² samples returns 1.
TEST(KeloMtlRender, GlossyLobesInTheFurnaceNeverGainEnergy) {
  const std::string ball = facetedSphere();
  for (int type : {0, 1, 2})
    for (const char *glossiness : {"0.3", "0.6", "0.9"}) {
      SCOPED_TRACE(std::to_string(type) + " " + glossiness);
      const Image image = render(scene(R"("m": {"class": "KeloMtl", "params": {"diffuse": [0, 0, 0],
          "reflection": [1, 1, 1], "reflection_subdivs": 8, "brdf_type": )" + std::to_string(type) +
                                           R"(, "reflection_glossiness": )" + glossiness + "}}",
                                       ball, R"(, "gi_on": true, "options_glossyEffects": true)"));
      ASSERT_EQ(image.width, 64);
      forSpherePixels(image, [&](const BMM_Color_fl &p, int x, int y) { EXPECT_LE(p.g, 1.0f + 1e-5f) << x << ", " << y; });
      if (type == 0)
        for (int y : {31, 32})
          for (int x : {31, 32}) {
            EXPECT_GE(image.at(x, y).g, 1.0f - 1.0f / 64.0f) << x << ", " << y;
          }
    }
}

// A black plane with a white Fresnel mirror of index 1.5, tilted by the incidence angle against
// the view: the reflectance of unpolarised light, ((rs² + rp²) / 2), times the environment of 2.
TEST(KeloMtlRender, FresnelMirrorsReflectByTheirIncidence) {
  struct Case {
    float degrees, reflectance;
  };
  for (const Case &c : {Case{0.0f, 0.0400f}, Case{45.0f, 0.0502f}, Case{56.31f, 0.0740f}, Case{75.0f, 0.2531f}}) {
    SCOPED_TRACE(c.degrees);
    const Image image = render(scene(R"("m": {"class": "KeloMtl", "params": {"diffuse": [0, 0, 0],
        "reflection": [1, 1, 1], "reflection_fresnel": true, "refraction_ior": 1.5}})",
                                     R"({"name": "mirror", "material": "m", "object": {"type": "plane", "length": 200,
        "width": 200}, "transform": {"rotation": [)" + std::to_string(c.degrees) + R"(, 0, 0]}})",
                                     R"(, "gi_on": false)", 2.0f));
    ASSERT_EQ(image.width, 64);
    for (int y : {8, 32, 56})
      for (int x : {8, 32, 56}) EXPECT_NEAR(image.at(x, y).r, 2.0f * c.reflectance, 2e-4f) << x << ", " << y;
  }
}

// The first row in column 32 on the other side of the edge between the environment (white) and
// the black plane; -1 when there is none.
int edgeRow(const Image &image) {
  for (int y = 1; y < image.height; y++)
    if ((image.at(32, y - 1).r > 0.5f) != (image.at(32, y).r > 0.5f)) return y;
  return -1;
}

// A glass slab of thickness t seen at angle θ moves the image of an edge behind it by
// t·sinθ·(1 − cosθ/√(n² − sin²θ)) along the image, here in units of 1/32 pixel.
TEST(KeloMtlRender, AGlassSlabShiftsTheImageBehindIt) {
  const double pi = 3.14159265358979;
  const std::string glass = R"("glass": {"class": "KeloMtl", "params": {"diffuse": [0, 0, 0], "reflection": [0, 0, 0],
      "refraction": [1, 1, 1], "refraction_ior": 1.5, "option_cutOff": 0}},
      "black": {"class": "KeloMtl", "params": {"diffuse": [0, 0, 0]}})";
  const std::string slab = R"({"name": "slab", "material": "glass", "object": {"type": "box", "length": 40,
      "width": 40, "height": 1}, "transform": {"position": [0, 0, -0.5]}})";
  for (double degrees : {30.0, 45.0}) {
    SCOPED_TRACE(degrees);
    const double theta = degrees * pi / 180.0, s = std::sin(theta), c = std::cos(theta);
    const std::string camera = "[0, " + std::to_string(-10.0 * s) + ", " + std::to_string(10.0 * c) + "]";
    // The plane's edge, 1.5 below the origin, lies on the view's centre line.
    const std::string floor = R"({"name": "floor", "material": "black", "object": {"type": "plane", "length": 100,
        "width": 100}, "transform": {"position": [0, )" + std::to_string(50.0 + 1.5 * s / c) + R"(, -1.5]}})";
    const int bare = edgeRow(render(scene(glass, floor, R"(, "gi_on": false)", 1.0f, camera)));
    const int through = edgeRow(render(scene(glass, floor + ",\n" + slab, R"(, "gi_on": false)", 1.0f, camera)));
    ASSERT_GE(bare, 0);
    ASSERT_GE(through, 0);
    const double shift = s * (1.0 - c / std::sqrt(1.5 * 1.5 - s * s));
    EXPECT_NEAR(std::abs(through - bare), shift * 32.0, 1.0);
  }
}

// The demonstration scene of the materials reads with its three spheres of the main material.
TEST(KeloMtlRender, TheMaterialsSceneReads) {
  TempFolder folder{"kelomtl"};
  const ProgramRun info = kelotest::runProgram(
      {"info", std::string(KELO_SCENES_DIR) + "/materials.json", "--plugins", kelotest::testPluginFolder()}, folder);
  EXPECT_EQ(info.status, 0) << info.err;
  for (const char *material : {"material glossy (KeloMtl)", "material mirror (KeloMtl)", "material glass (KeloMtl)"})
    EXPECT_NE(info.out.find(material), std::string::npos) << info.out;
}

}  // namespace

// A plane wrapped as a matte over a red material is cut out of the image: its pixels show the
// background of 0.5, with the alpha that "alphaContribution" gives.
TEST(KeloMtlWrapperRender, AMattePlaneShowsTheBackgroundWithItsAlpha) {
  for (float contribution : {1.0f, 0.5f, -1.0f}) {
    SCOPED_TRACE(contribution);
    const std::string materials =
        R"("red": {"class": "KeloMtl", "params": {"diffuse": [1, 0, 0]}},
           "m": {"class": "KeloMtlWrapper", "params": {"baseMtl": "red", "matteSurface": true,
                 "alphaContribution": )" + std::to_string(contribution) + "}}";
    const std::string plane =
        R"({"name": "floor", "material": "m", "object": {"type": "plane", "length": 100, "width": 100}})";
    const Image image = render(scene(materials, plane, "", 0.5f, "[0, 0, 10]", 8));
    ASSERT_EQ(image.width, 8);
    const float alpha = contribution >= 0.0f ? contribution : 0.0f;
    for (int y = 0; y < image.height; y++)
      for (int x = 0; x < image.width; x++) {
        EXPECT_NEAR(image.at(x, y).r, 0.5f, 1e-4f) << x << ", " << y;
        EXPECT_NEAR(image.at(x, y).g, 0.5f, 1e-4f) << x << ", " << y;
        EXPECT_NEAR(image.at(x, y).a, alpha, 1e-4f) << x << ", " << y;
      }
  }
}

// A white diffuse sphere in the white furnace receives its GI as the wrapper says: none with
// "receiveGI" off, half with "receiveGIMult" 0.5.
TEST(KeloMtlWrapperRender, TheWrapperScalesTheGIItsSurfaceReceives) {
  const std::string ball = facetedSphere();
  for (const auto &[params, expected] : {std::pair<std::string, float>{R"("receiveGI": false)", 0.0f},
                                         std::pair<std::string, float>{R"("receiveGIMult": 0.5)", 0.5f}}) {
    SCOPED_TRACE(params);
    const std::string materials = R"("white": {"class": "KeloMtl", "params": {"diffuse": [1, 1, 1]}},
        "m": {"class": "KeloMtlWrapper", "params": {"baseMtl": "white", )" + params + "}}";
    const Image image = render(scene(materials, ball, R"(, "gi_on": true)"));
    ASSERT_EQ(image.width, 64);
    int seen = 0;
    forSpherePixels(image, [&](const BMM_Color_fl &p, int x, int y) {
      seen++;
      EXPECT_NEAR(p.r, expected, 1e-4f) << x << ", " << y;
    });
    EXPECT_GT(seen, 2000);
  }
}

// A black sphere of the host's standard material with a Reflect KeloMap in its reflection slot
// mirrors the uniform environment: all of it, half of it through a filter of 0.5, and the map's
// own environment in its place when it has one (a map of type 2, which is black).
TEST(KeloMapRender, AReflectMapMirrorsTheEnvironment) {
  const std::string ball = facetedSphere();
  struct Case {
    const char *name;
    std::string params;
    float expected;
  };
  const Case cases[] = {
      {"plain", "", 1.0f},
      {"filter 0.5", R"(, "reflect_color": [0.5, 0.5, 0.5])", 0.5f},
      {"own environment", R"(, "EnvironmentMap": {"class": "KeloMap", "params": {"Type": 2}})", 0.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string materials = R"("m": {"class": "Standard", "params": {"diffuse": [0, 0, 0],
        "reflectionMap": {"class": "KeloMap", "params": {"Type": 0)" + c.params + "}}}}";
    const Image image = render(scene(materials, ball, R"(, "gi_on": false)"));
    ASSERT_EQ(image.width, 64);
    int seen = 0;
    forSpherePixels(image, [&](const BMM_Color_fl &p, int x, int y) {
      seen++;
      EXPECT_NEAR(p.r, c.expected, 1e-4f) << x << ", " << y;
    });
    EXPECT_GT(seen, 2000);
  }
}

// A slab 2 thick of the standard material ("ior" 1) with a Refract KeloMap whose fog colour is
// (0.5, 1, 1) seen at normal incidence against white: the refracted ray crosses 2 units of fog,
// (0.5, 1, 1)² = (0.25, 1, 1).
TEST(KeloMapRender, ARefractMapFogsTheRayByTheDistanceInside) {
  const std::string materials = R"("m": {"class": "Standard", "params": {"diffuse": [0, 0, 0], "ior": 1,
      "refractionMap": {"class": "KeloMap", "params": {"Type": 1, "fog_color": [0.5, 1, 1]}}}})";
  const std::string slab =
      R"({"name": "slab", "material": "m", "object": {"type": "box", "length": 100, "width": 100, "height": 2},
          "transform": {"position": [0, 0, -1]}})";
  const Image image = render(scene(materials, slab, R"(, "gi_on": false)", 1.0f, "[0, 0, 10]", 8));
  ASSERT_EQ(image.width, 8);
  for (int y = 0; y < image.height; y++)
    for (int x = 0; x < image.width; x++) {
      EXPECT_NEAR(image.at(x, y).r, 0.25f, 1e-4f) << x << ", " << y;
      EXPECT_NEAR(image.at(x, y).g, 1.0f, 1e-4f) << x << ", " << y;
    }
}
