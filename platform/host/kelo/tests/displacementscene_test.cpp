// Scene descriptions with displacement modifiers, read and rendered by the kelo program through
// quilmar.
#include "host/bitmap.h"
#include "kelotestsupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using kelotest::ProgramRun;

// A self-illuminated plane filling the right half of the view of a camera looking down, with the
// modifiers given (a JSON list, or nothing) and the renderer's displacement switch.
std::string description(const std::string &modifiers, bool displacement) {
  return R"({
    "image": {"width": 32, "height": 24},
    "environment": {"background": [0.1, 0.1, 0.1], "ambient": [0, 0, 0]},
    "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 1,
                 "options_displacement": )" +
         std::string(displacement ? "true" : "false") + R"(},
    "nodes": [
      {"name": "floor", "object": {"type": "plane", "length": 400, "width": 200},
       "material": {"class": "Standard", "params": {"diffuse": [0.2, 0.4, 0.6], "selfIllumAmount": 1}},
       "transform": {"position": [100, 0, 0]})" +
         (modifiers.empty() ? "" : ", \"modifiers\": " + modifiers) + R"(},
      {"name": "light", "light": {"type": "omni", "on": false}, "transform": {"position": [0, 0, 50]}},
      {"name": "focus"},
      {"name": "camera", "camera": {"fov": 90}, "target": "focus", "transform": {"position": [0, 0, 100]}}
    ]
  })";
}

const std::string twoModifiers =
    R"([{"class": "KeloDisplacementMod", "params": {"type": 1, "amount": 5, "shift": -1}},
        {"class": "KeloDisplacementMod", "params": {"type": 0}, "enabled": false}])";

ProgramRun run(const TempFolder &folder, const std::string &text, std::vector<std::string> args) {
  kelotest::writeFile(folder / "scene.json", text);
  args.insert(args.end(), {"--plugins", KELO_TEST_PLUGIN_FOLDER});
  return kelotest::runProgram(args, folder);
}

// Every pixel of an image, as floats; empty when it cannot be read.
std::vector<float> pixels(const std::string &file) {
  BitmapInfo info(file.c_str());
  BMMRES status = BMMRES_SUCCESS;
  Bitmap *bitmap = TheManager->Load(&info, &status);
  if (bitmap == nullptr) return {};
  std::vector<float> values;
  for (int y = 0; y < bitmap->Height(); y++)
    for (int x = 0; x < bitmap->Width(); x++) {
      BMM_Color_fl p;
      bitmap->GetPixels(x, y, 1, &p);
      values.insert(values.end(), {p.r, p.g, p.b, p.a});
    }
  bitmap->DeleteThis();
  return values;
}

TEST(DisplacementScene, ClassesListTheModifier) {
  TempFolder folder{"kelo"};
  const ProgramRun result = kelotest::runProgram({"classes", "--plugins", KELO_TEST_PLUGIN_FOLDER}, folder);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("KeloDisplacementMod"), std::string::npos) << result.out;
}

// Which pixels of a render show the self-illuminated white object on the black background.
struct Mask {
  int width = 0, height = 0;
  std::vector<char> on;
  bool at(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && on[y * width + x]; }
  // Every pixel that is on has a pixel on in other within one pixel.
  bool within(const Mask &other) const {
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) {
        if (!at(x, y)) continue;
        bool near = false;
        for (int dy = -1; dy <= 1; dy++)
          for (int dx = -1; dx <= 1; dx++) near |= other.at(x + dx, y + dy);
        if (!near) return false;
      }
    return true;
  }
  // The smallest and largest x and y that are on.
  std::vector<int> bounds() const {
    std::vector<int> b = {width, height, -1, -1};
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++)
        if (at(x, y)) b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
    return b;
  }
};

// The subdivision scene with the box placed by matrix (four rows), rendered to a mask; params
// extend the modifier's, a null one removes the modifier.
Mask renderSubdivBox(const TempFolder &folder, const nlohmann::json &matrix,
                     const nlohmann::json &params = nlohmann::json::object()) {
  nlohmann::json scene = nlohmann::json::parse(kelotest::readFile(KELO_SCENES_DIR "/displace-subdiv.json"));
  nlohmann::json &box = scene["nodes"][0];
  box["transform"]["matrix"] = matrix;
  if (params.is_null())
    box.erase("modifiers");
  else
    box["modifiers"][0]["params"].update(params);
  const ProgramRun result = run(folder, scene.dump(), {"render", "scene.json", "-o", "box.png"});
  EXPECT_EQ(result.status, 0) << result.err;
  const std::vector<float> values = pixels(folder / "box.png");
  Mask mask;
  mask.width = scene["image"]["width"];
  mask.height = scene["image"]["height"];
  if (values.size() != static_cast<size_t>(4 * mask.width * mask.height)) return mask;
  for (size_t i = 0; i < values.size(); i += 4) mask.on.push_back(values[i] > 0.5f ? 1 : 0);
  return mask;
}

// A box of quads rendered as a subdivision surface without displacement: its limit surface has
// the cube's symmetry, so seen along x, y and z, and turned a quarter about the view, it shows
// the same outline, and it lies inside the control net's convex hull, so the outline lies strictly
// inside the plain box's square. Displaced by a constant, the outline grows by as much.
TEST(DisplacementScene, SubdivisionBoxShowsOneOutlineStrictlyInsideTheBox) {
  TempFolder folder{"kelo"};
  using nlohmann::json;
  // The box's centre at the origin, the camera on -y: each matrix turns another axis of the box
  // towards the camera.
  const json alongY = json::array({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -10}});
  const json alongX = json::array({{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -10}});
  const json alongZ = json::array({{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 10, 0}});
  const json quarterTurn = json::array({{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {10, 0, 0}});
  const Mask front = renderSubdivBox(folder, alongY);
  ASSERT_FALSE(front.on.empty());
  const std::vector<int> outline = front.bounds();
  ASSERT_GE(outline[2], outline[0]);
  for (const json &matrix : {alongX, alongZ, quarterTurn}) {
    const Mask other = renderSubdivBox(folder, matrix);
    ASSERT_FALSE(other.on.empty()) << matrix;
    EXPECT_TRUE(other.within(front)) << matrix;
    EXPECT_TRUE(front.within(other)) << matrix;
  }
  const Mask plain = renderSubdivBox(folder, alongY, nullptr);
  const std::vector<int> square = plain.bounds();
  EXPECT_GT(outline[0], square[0]);
  EXPECT_GT(outline[1], square[1]);
  EXPECT_LT(outline[2], square[2]);
  EXPECT_LT(outline[3], square[3]);

  // Heights from the object's material, which has no displacement: the shift alone, 2 units along
  // the limit normal. The outline widens by the shift seen at the silhouette's depth, between the
  // near face (50) and the centre (60): 32 px / (tan 15 degrees x depth) per unit, 4.0 to 4.8 px,
  // within a pixel.
  const Mask shifted = renderSubdivBox(folder, alongY, {{"amount", 1}, {"shift", 2}, {"useObjectMtl", true}});
  const std::vector<int> grown = shifted.bounds();
  for (int side = 0; side < 4; side++) {
    const int growth = side < 2 ? outline[side] - grown[side] : grown[side] - outline[side];
    EXPECT_GE(growth, 3) << side;
    EXPECT_LE(growth, 6) << side;
  }
}

TEST(DisplacementScene, InfoAcceptsAnEnabledModifierAboveADisabledOne) {
  TempFolder folder{"kelo"};
  const ProgramRun result = run(folder, description(twoModifiers, true), {"info", "scene.json"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("modifiers KeloDisplacementMod, KeloDisplacementMod (off)"), std::string::npos)
      << result.out;
}

TEST(DisplacementScene, AParameterOutOfRangeIsABadDescription) {
  TempFolder folder{"kelo"};
  const ProgramRun result =
      run(folder, description(R"([{"class": "KeloDisplacementMod", "params": {"resolution": 0}}])", true),
          {"info", "scene.json"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("/nodes/0/modifiers/0/params/resolution"), std::string::npos) << result.err;
}

TEST(DisplacementScene, WithDisplacementOffTheModifierChangesNoPixel) {
  TempFolder folder{"kelo"};
  ProgramRun result = run(folder, description(twoModifiers, false), {"render", "scene.json", "-o", "displaced.png"});
  ASSERT_EQ(result.status, 0) << result.err;
  result = run(folder, description("", false), {"render", "scene.json", "-o", "plain.png"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<float> displaced = pixels(folder / "displaced.png"), plain = pixels(folder / "plain.png");
  ASSERT_EQ(displaced.size(), 32u * 24u * 4u);
  EXPECT_EQ(displaced, plain);
}

// Far from the origin floats are a unit apart while a camera half a unit above the ground asks for
// segments of a fraction of that: the displacement still renders, as the plain plane would.
TEST(DisplacementScene, AGroundFarFromTheOriginSeenFromCloseRenders) {
  TempFolder folder{"kelo"};
  const ProgramRun result = run(folder, R"({
    "image": {"width": 32, "height": 24},
    "environment": {"background": [0, 0, 0], "ambient": [0, 0, 0]},
    "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 1, "options_displacement": true},
    "maps": {"sine": {"class": "Bitmap", "params": {"fileName": ")" KELO_SCENES_DIR R"(/displace-2d-sine.png"}}},
    "nodes": [
      {"name": "ground", "object": {"type": "plane", "length": 40, "width": 40},
       "material": {"class": "Standard", "params": {"diffuse": [1, 1, 1], "selfIllumAmount": 1}},
       "transform": {"position": [10000000, 5000000, 0]},
       "modifiers": [{"class": "KeloDisplacementMod",
                      "params": {"type": 1, "texmap": "sine", "amount": 0.1, "shift": 0, "edgeLength": 0.5}}]},
      {"name": "focus", "transform": {"position": [10000000, 5000000, 0]}},
      {"name": "camera", "camera": {"fov": 60}, "target": "focus", "transform": {"position": [10000000, 4999996, 0.5]}}
    ]
  })", {"render", "scene.json", "-o", "far.png"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<float> image = pixels(folder / "far.png");
  ASSERT_EQ(image.size(), 32u * 24u * 4u);
  // The lower half looks at the ground in front of the camera.
  for (size_t i = image.size() / 2; i < image.size(); i += 4) EXPECT_EQ(image[i], 1.0f) << i / 4;
}

// scenes/displace-2d.json: a 100 x 100 plane (u along x, v along y) displaced in 2D mapping by
// 20 times a map of 0.5 + 0.5 sin(2 pi u), seen from (0, -350, 250) towards (0, 10, 0) with a
// horizontal field of view of 18 degrees on 200 x 150 pixels.
struct Terrain {
  static constexpr int width = 200, height = 150;
  static constexpr double amount = 20.0;
  const double k = std::tan(18.0 * M_PI / 360.0) / (width / 2.0);  // view-plane extent of a pixel
  double camera[3] = {0.0, -350.0, 250.0};
  double axisX[3], axisY[3], axisZ[3];  // the camera's right, up and backward directions

  Terrain() {
    const double target[3] = {0.0, 10.0, 0.0};
    double f[3], length = 0.0;
    for (int i = 0; i < 3; i++) {
      f[i] = target[i] - camera[i];
      length += f[i] * f[i];
    }
    for (double &c : f) c /= std::sqrt(length);
    for (int i = 0; i < 3; i++) axisZ[i] = -f[i];
    // Right = up x backward, with up the world's z; then the camera's up completes the frame.
    const double right[3] = {-axisZ[1], axisZ[0], 0.0};
    const double r = std::hypot(right[0], right[1]);
    for (int i = 0; i < 3; i++) axisX[i] = right[i] / r;
    axisY[0] = axisZ[1] * axisX[2] - axisZ[2] * axisX[1];
    axisY[1] = axisZ[2] * axisX[0] - axisZ[0] * axisX[2];
    axisY[2] = axisZ[0] * axisX[1] - axisZ[1] * axisX[0];
  }
  static double surface(double x) { return amount * (0.5 + 0.5 * std::sin(2.0 * M_PI * (x / 100.0 + 0.5))); }
  // The pixel position (column, row) of a world point.
  void project(const double p[3], double &column, double &row) const {
    double v[3], xc = 0, yc = 0, zc = 0;
    for (int i = 0; i < 3; i++) {
      v[i] = p[i] - camera[i];
      xc += v[i] * axisX[i];
      yc += v[i] * axisY[i];
      zc += v[i] * axisZ[i];
    }
    column = width / 2.0 + xc / -zc / k;
    row = height / 2.0 - yc / -zc / k;
  }
  // The point of the displaced edge at y whose image lies on the centre of column c.
  double edgeX(double y, int c) const {
    double lo = -50.0, hi = 50.0;
    for (int i = 0; i < 60; i++) {
      const double mid = (lo + hi) / 2, p[3] = {mid, y, surface(mid)};
      double column, row;
      project(p, column, row);
      (column < c + 0.5 ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
  }
  // The row where the displaced far edge crosses the centre of column c.
  double farEdgeRow(int c) const {
    const double x = edgeX(50.0, c), p[3] = {x, 50.0, surface(x)};
    double column, row;
    project(p, column, row);
    return row;
  }
};

// The first row of column c, from the top, that shows the surface; none when no row does.
std::optional<int> topBorder(const std::vector<float> &image, int c) {
  for (int r = 0; r < Terrain::height; r++)
    if (image[(r * Terrain::width + c) * 4 + 3] > 0.5f) return r;
  return std::nullopt;
}

std::vector<float> renderTerrain(const TempFolder &folder, bool water) {
  nlohmann::json scene = nlohmann::json::parse(kelotest::readFile(KELO_SCENES_DIR "/displace-2d.json"));
  scene["maps"]["sine"]["params"]["fileName"] = KELO_SCENES_DIR "/displace-2d-sine.png";
  scene["nodes"][0]["modifiers"][0]["params"]["waterLevelOn"] = water;
  const std::string out = water ? "water.png" : "terrain.png";
  const ProgramRun result = run(folder, scene.dump(), {"render", "scene.json", "-o", out});
  EXPECT_EQ(result.status, 0) << result.err;
  return pixels(folder / out);
}

TEST(DisplacementScene, TheTerrainsFarEdgeFollowsTheSine) {
  TempFolder folder{"kelo"};
  const std::vector<float> image = renderTerrain(folder, false);
  ASSERT_EQ(image.size(), 200u * 150u * 4u);
  const Terrain terrain;
  for (int c = 40; c < 160; c++) {
    const std::optional<int> top = topBorder(image, c);
    ASSERT_TRUE(top.has_value()) << "column " << c;
    // The first row whose centre lies below the edge, within a pixel.
    EXPECT_NEAR(*top + 0.5, terrain.farEdgeRow(c), 1.0) << "column " << c;
  }
}

TEST(DisplacementScene, WaterAtHalfHeightRemovesTheLowColumns) {
  TempFolder folder{"kelo"};
  const std::vector<float> dry = renderTerrain(folder, false), wet = renderTerrain(folder, true);
  ASSERT_EQ(wet.size(), 200u * 150u * 4u);
  const Terrain terrain;
  int hidden = 0, kept = 0;
  for (int c = 40; c < 160; c++) {
    // The heights that the column sees from the near edge to the far one.
    double low = 1e9, high = -1e9;
    for (double y : {-50.0, 50.0}) {
      const double h = Terrain::surface(terrain.edgeX(y, c));
      low = std::min(low, h);
      high = std::max(high, h);
    }
    if (high < 9.0) {
      EXPECT_FALSE(topBorder(wet, c).has_value()) << "column " << c;
      hidden++;
    } else if (low > 11.0) {
      EXPECT_EQ(topBorder(wet, c), topBorder(dry, c)) << "column " << c;
      kept++;
    }
  }
  EXPECT_GT(hidden, 20);
  EXPECT_GT(kept, 20);
}

}  // namespace

namespace {

// scenes/displace-3d.json: an orthographic camera looking along y, tilted down by 30 degrees, sees
// a 100 x 100 plane centred at (-55, 0, 0) displaced in 3D mapping along z by 20 times a map of
// 0.5 + 0.5 sin(2 pi u), and a sphere of radius 25 at (55, 0, 0) displaced by 5 times a white
// map, both white on black.
struct Orthographic {
  int width = 0, height = 0;
  double k = 0.0;  // world units per pixel
  static constexpr double tilt = M_PI / 6.0;
  explicit Orthographic(const nlohmann::json &scene)
      : width(scene["image"]["width"]), height(scene["image"]["height"]) {
    double fov = 0.0;
    for (const nlohmann::json &node : scene["nodes"])
      if (node["name"] == "camera") fov = node["camera"]["fov"];
    k = std::tan(fov * M_PI / 360.0) / (width / 2.0);
  }
  // The image position of a world point: columns follow x, rows the camera's up (0, sin, cos).
  double column(double x) const { return width / 2.0 + x / k; }
  double row(double y, double z) const { return height / 2.0 - (y * std::sin(tilt) + z * std::cos(tilt)) / k; }
  double x(double column) const { return (column - width / 2.0) * k; }
};

double waveHeight(double x, double amount) { return amount * (0.5 + 0.5 * std::sin(2.0 * M_PI * ((x + 55.0) / 100.0 + 0.5))); }

nlohmann::json scene3d() {
  nlohmann::json scene = nlohmann::json::parse(kelotest::readFile(KELO_SCENES_DIR "/displace-3d.json"));
  scene["maps"]["sine"]["params"]["fileName"] = KELO_SCENES_DIR "/displace-2d-sine.png";
  scene["maps"]["white"]["params"]["fileName"] = KELO_SCENES_DIR "/displace-3d-white.png";
  return scene;
}

std::vector<float> render3d(const TempFolder &folder, const nlohmann::json &scene, const std::string &out,
                            std::vector<std::string> extra = {}, ProgramRun *result = nullptr) {
  std::vector<std::string> args = {"render", "scene.json", "-o", out};
  args.insert(args.end(), extra.begin(), extra.end());
  const ProgramRun run3d = run(folder, scene.dump(), args);
  EXPECT_EQ(run3d.status, 0) << run3d.err;
  if (result) *result = run3d;
  return pixels(folder / out);
}

// The top border of column c's coverage, in rows from the image's top: the uncovered part of the
// rows down to the first one wholly covered.
double coverageTop(const std::vector<float> &image, int width, int height, int c) {
  double top = 0.0;
  for (int r = 0; r < height; r++) {
    const float alpha = image[(r * width + c) * 4 + 3];
    if (alpha > 0.999f) return top;
    top += 1.0 - alpha;
  }
  return top;
}

// The plane's far edge (y = 50) in every column it covers lies where the height map puts it.
void expectFarEdge(const std::vector<float> &image, const Orthographic &view, double amount) {
  ASSERT_EQ(image.size(), static_cast<size_t>(view.width * view.height * 4));
  int columns = 0;
  for (int c = 0; c < view.width; c++) {
    const double x = view.x(c + 0.5);
    if (x < -104.0 || x > -6.0) continue;
    EXPECT_NEAR(coverageTop(image, view.width, view.height, c), view.row(50.0, waveHeight(x, amount)), 1.0)
        << "column " << c;
    columns++;
  }
  EXPECT_GT(columns, 90);
}

}  // namespace

TEST(DisplacementScene, The3dPlanesFarEdgeFollowsTheSineAndTheSphereGrowsByItsHeight) {
  TempFolder folder{"kelo"};
  const nlohmann::json scene = scene3d();
  const Orthographic view(scene);
  const std::vector<float> image = render3d(folder, scene, "three.png");
  ASSERT_EQ(image.size(), static_cast<size_t>(view.width * view.height * 4));
  expectFarEdge(image, view, 20.0);
  // The sphere's outline: a circle of radius 25 + 5 about its centre's image, within a pixel.
  const double centreColumn = view.column(55.0), centreRow = view.row(0.0, 0.0), radius = 30.0 / view.k;
  int inside = 0;
  for (int r = 0; r < view.height; r++)
    for (int c = view.width / 2; c < view.width; c++) {
      const double d = std::hypot(c + 0.5 - centreColumn, r + 0.5 - centreRow);
      const float alpha = image[(r * view.width + c) * 4 + 3];
      if (d < radius - 1.0) {
        EXPECT_GT(alpha, 0.999f) << c << " " << r;
      } else if (d > radius + 1.0) {
        EXPECT_EQ(alpha, 0.0f) << c << " " << r;
      }
      inside += d < radius - 1.0;
    }
  EXPECT_GT(inside, 2000);
}

// Under motion blur the first frame of a render takes displaced objects that do not move as
// constant, as the frames after it do: a frame renders the same alone as within a sequence.
TEST(DisplacementScene, AFrameUnderMotionBlurRendersAloneAsInASequence) {
  TempFolder folder{"kelo"};
  nlohmann::json scene = scene3d();
  scene["image"] = {{"width", 32}, {"height", 24}};
  const std::vector<std::string> blur = {"--set", "moblur_on=true"};
  std::vector<std::string> sequence = {"--frames", "0-1"}, alone = {"--frames", "1-1"};
  sequence.insert(sequence.end(), blur.begin(), blur.end());
  alone.insert(alone.end(), blur.begin(), blur.end());
  render3d(folder, scene, "sequence.png", sequence);
  const std::vector<float> first = render3d(folder, scene, "alone.png", alone);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(pixels(folder / "sequence0001.png"), first);
}

// Without a modifier the renderer's own displacement takes the standard material's displacement
// slot: displacement_amount 20 times the slot's sine (amount 1) puts the far edge where the
// modifier's amount of 20 does.
TEST(DisplacementScene, TheMaterialsDisplacementSlotDisplacesByTheRenderersAmount) {
  TempFolder folder{"kelo"};
  nlohmann::json scene = scene3d();
  nlohmann::json &wave = scene["nodes"][0];
  wave.erase("modifiers");
  wave["material"] = {{"class", "Standard"},
                      {"params", {{"diffuse", {1, 1, 1}}, {"selfIllumAmount", 1}, {"displacementMap", "sine"},
                                  {"displacementMapAmount", 1}}}};
  scene["settings"].update({{"displacement_amount", 20}, {"displacement_viewDependent", false},
                            {"displacement_edgeLength", 1}});
  expectFarEdge(render3d(folder, scene, "slot.png"), Orthographic(scene), 20.0);
}

// Inside a sphere displaced by a map that reflects, a reflected ray would meet the sphere again,
// whose normal there evaluates the map again. Displacement traces no rays: the map answers with
// its exit colour at every depth it may trace to.
TEST(DisplacementScene, AReflectingDisplacementMapSeenFromInsideItsSurfaceRenders) {
  for (int depth : {1, 5, 100}) {
    TempFolder folder{"kelo"};
    const nlohmann::json reflecting = {{"class", "KeloMap"},
                                       {"params", {{"reflect_backSide", true}, {"reflect_maxDepth", depth}}}};
    const nlohmann::json scene = {
        {"image", {{"width", 8}, {"height", 8}}},
        {"nodes",
         {{{"name", "room"},
           {"object", {{"type", "sphere"}, {"radius", 50}}},
           {"material", {{"class", "Standard"}, {"params", {{"displacementMap", reflecting}}}}}},
          {{"name", "camera"}, {"camera", nlohmann::json::object()}}}}};
    const std::vector<float> image = render3d(folder, scene, "room.exr");
    ASSERT_EQ(image.size(), 8u * 8u * 4u) << "depth " << depth;
    EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](float v) { return std::isfinite(v); }));
  }
}

namespace {

// What a render's log says about its on-demand geometry: the ray server's collapses and the
// manager's peak (the trees and the compiled bytes), and the peak of the four pools' blocks.
struct GeometryMemory {
  long long collapses = -1, managerPeak = -1, poolPeak = -1;
};

GeometryMemory geometryMemory(const std::string &log) {
  GeometryMemory memory;
  const size_t line = log.find("On-demand geometry: ");
  if (line != std::string::npos)
    std::sscanf(log.c_str() + line, "On-demand geometry: %lld collapses, peak memory %lld bytes", &memory.collapses,
                &memory.managerPeak);
  const size_t pools = log.find("Displaced geometry pools: ");
  if (pools != std::string::npos)
    std::sscanf(log.c_str() + pools, "Displaced geometry pools: peak %lld bytes", &memory.poolPeak);
  return memory;
}

// A 100 x 100 plane of 9 x 9 segments under 5 times the sine map in 3D mapping, with edges of
// 0.12: 162 faces of 128 leaves of 256 micro-triangles, 5.3 million in all. Tight bounds keep
// each ray to the few leaves about its hit, and 160 x 160 rays reach nearly every leaf. A lamp
// near the plane makes every pixel's shade depend on where its ray hits.
nlohmann::json finePlane(int memoryLimit) {
  using nlohmann::json;
  json scene = {
      {"image", {{"width", 160}, {"height", 160}}},
      {"camera", "camera"},
      {"environment", {{"background", {0, 0, 0}}, {"ambient", {0, 0, 0}}}},
      {"settings",
       {{"filter_on", false}, {"imageSampler_type", 0}, {"fixedRate_subdivs", 1}, {"options_displacement", true},
        {"system_raycaster_memLimit", memoryLimit}}},
      {"maps", {{"sine", {{"class", "Bitmap"}, {"params", {{"fileName", KELO_SCENES_DIR "/displace-2d-sine.png"}}}}}}},
      {"nodes",
       {{{"name", "wave"},
         {"object", {{"type", "plane"}, {"length", 100}, {"width", 100}, {"lengthSegs", 9}, {"widthSegs", 9}}},
         {"material", {{"class", "Standard"}, {"params", {{"diffuse", {0.8, 0.8, 0.8}}}}}},
         {"modifiers",
          {{{"class", "KeloDisplacementMod"},
            {"params",
             {{"type", 1}, {"texmap", "sine"}, {"amount", 5}, {"shift", 0}, {"viewDependent", false},
              {"edgeLength", 0.12}, {"tightBounds3d", true}}}}}}},
        {{"name", "lamp"}, {"light", {{"type", "omni"}}}, {"transform", {{"position", {20, -10, 30}}}}},
        {{"name", "focus"}},
        // 120 units across: tan(fov / 2) = 60.
        {{"name", "camera"},
         {"camera", {{"fov", 178.09}, {"ortho", true}}},
         {"target", "focus"},
         {"transform", {{"position", {0, -50, 200}}}}}}}};
  return scene;
}

}  // namespace

// The memory limit takes 100 to 3000 MB. At 3000 the plane's micro-triangles all stay loaded at
// once (no collapse), in more than three times 100 MB of pool blocks; at 100 the ray server
// unloads and recompiles them as the render goes, and the image comes out the same to the bit.
// The manager collapses at the end of each search, so its peak passes the limit only by what the
// searches running at once compiled; the pools' blocks stay within that plus one part-filled
// block per pool.
TEST(DisplacementScene, APlaneNeedingSeveralTimesTheMemoryLimitRendersAsWithoutIt) {
  TempFolder unlimitedFolder{"kelo"}, limitedFolder{"kelo"};
  const std::vector<std::string> twoThreads = {"--threads", "2"};
  const std::vector<float> unlimited = render3d(unlimitedFolder, finePlane(3000), "plane.exr", twoThreads);
  const std::vector<float> limited = render3d(limitedFolder, finePlane(100), "plane.exr", twoThreads);
  ASSERT_EQ(unlimited.size(), 160u * 160u * 4u);
  EXPECT_EQ(limited, unlimited);
  int lit = 0;
  std::vector<float> shades;
  for (size_t i = 0; i < unlimited.size(); i += 4) {
    lit += unlimited[i] > 0.0f;
    shades.push_back(unlimited[i]);
  }
  std::sort(shades.begin(), shades.end());
  EXPECT_GT(lit, 130 * 125);
  EXPECT_GT(std::unique(shades.begin(), shades.end()) - shades.begin(), 100) << "the shades follow the hits";

  const GeometryMemory whole = geometryMemory(kelotest::readFile(unlimitedFolder / ".drives/c/kelolog.txt"));
  EXPECT_EQ(whole.collapses, 0);
  const long long limit = 100ll << 20, poolBlockBytes = 64 << 10;
  EXPECT_GT(whole.poolPeak, 3 * limit);

  const GeometryMemory bounded = geometryMemory(kelotest::readFile(limitedFolder / ".drives/c/kelolog.txt"));
  EXPECT_GT(bounded.collapses, 0);
  ASSERT_GT(bounded.managerPeak, 0);
  const long long searching = std::max(0ll, bounded.managerPeak - limit);
  // Two searches compile a few leaves each.
  EXPECT_LT(searching, limit / 20);
  ASSERT_GT(bounded.poolPeak, 0);
  EXPECT_LE(bounded.poolPeak, limit + searching + 4 * poolBlockBytes);
}
