// Proxy nodes rendered by the kelo program through quilmar into EXR files, one camera sample per
// pixel at its centre unless a test asks for more: an orthographic camera from +z sees the square
// [-1, 1]^2 over 32 x 32 pixels, and the proxy files hold unit squares facing +z. Expected values
// follow from where the squares lie and from the default material's documented shading.
#include "kelotestsupport.h"
#include "proxysquares.h"
#include "renderedimage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

using kelotest::RenderedImage;

// The proxy node (its transform and extra keys in place of the default), the lights and further
// render settings (the samples per pixel among them), with the proxy file "squares.klmesh" beside the description.
std::string scene(const std::string& proxyKeys = "", const std::string& lights = "",
                  const std::string& settings = R"(, "fixedRate_subdivs": 1)") {
  return R"({
    "image": {"width": 32, "height": 32, "bits": 32},
    "environment": {"background": [0, 0, 0], "ambient": [0, 0, 0]},
    "settings": {"filter_on": false, "imageSampler_type": 0,
                 "system_keloLog_file": "render.log", "system_keloLog_level": 4)" + settings + R"(},
    "nodes": [
      {"name": "proxy", "wireColor": [255, 51, 0],
       "object": {"class": "KeloProxy", "params": {"fileName": "squares.klmesh", "display": 0}})" + proxyKeys + R"(},
      )" + lights + R"(
      {"name": "focus"},
      {"name": "camera", "camera": {"fov": 90, "ortho": true}, "target": "focus", "transform": {"position": [0, 0, 10]}}
    ]
  })";
}

const std::string omniLight =
    R"({"name": "omni", "light": {"type": "omni", "color": [1, 1, 1], "intensity": 0.5}, "transform": {"position": [0, 0, 2]}},)";

// The unit square at the origin, and one far outside the view that no ray comes near.
void writeSquares(const TempFolder& folder) {
  writeSquaresFile(folder / "squares.klmesh", {ProxySquare{}, ProxySquare{.x = 10.0f, .y = 10.0f}}, true);
}

RenderedImage render(const TempFolder& folder, const std::string& input, const std::string& output = "out.exr") {
  const kelotest::ProgramRun run = kelotest::runProgram(
      {"render", input, "-o", output, "--plugins", kelotest::testPluginFolder()}, folder);
  EXPECT_EQ(run.status, 0) << run.err;
  return kelotest::loadRenderedImage(folder / output);
}

// The world point that pixel (x, y) sees on the plane z = 0.
void pixelPoint(int x, int y, float& px, float& py) {
  px = (x + 0.5f) / 32.0f * 2.0f - 1.0f;
  py = 1.0f - (y + 0.5f) / 32.0f * 2.0f;
}

TEST(ProxyRender, SquareCoversItsPlaceShadedByItsOutwardNormal) {
  // A mirrored node moves the square to the left of the axis and keeps its normal facing up.
  struct Case {
    const char* what;
    const char* keys;
    float xMin, xMax;
  };
  for (const Case& c : {Case{"plain", "", 0.0f, 1.0f},
                        Case{"mirrored", R"(, "transform": {"scale": [-1, 1, 1]})", -1.0f, 0.0f}}) {
    SCOPED_TRACE(c.what);
    TempFolder folder{"proxyrender"};
    writeSquares(folder);
    kelotest::writeFile(folder / "scene.json", scene(c.keys, omniLight));
    const RenderedImage image = render(folder, "scene.json");
    ASSERT_EQ(image.width, 32);
    // Diffuse wire x cos plus 0.2 x cos^4 from the omni light at height 2 (the default
    // material's Phong lobe; the view is straight down).
    for (int y = 0; y < 32; y++)
      for (int x = 0; x < 32; x++) {
        float px, py;
        pixelPoint(x, y, px, py);
        const BMM_Color_fl& p = image.at(x, y);
        if (px > c.xMin && px < c.xMax && py > 0.0f && py < 1.0f) {
          const float cosine = 2.0f / std::sqrt(px * px + py * py + 4.0f);
          const float spec = 0.2f * 0.5f * std::pow(cosine, 4.0f);
          EXPECT_NEAR(p.r, 0.5f * cosine + spec, 2e-3f) << x << ", " << y;
          EXPECT_NEAR(p.g, 0.2f * 0.5f * cosine + spec, 2e-3f) << x << ", " << y;
          EXPECT_NEAR(p.b, spec, 2e-3f) << x << ", " << y;
        } else {
          EXPECT_EQ(p.r, 0.0f) << x << ", " << y;
        }
      }
    const std::string log = kelotest::readFile(folder / "render.log");
    EXPECT_NE(log.find("Proxy \"proxy\": 1 of 3 voxels loaded"), std::string::npos)
        << "the square out of view is never read";
  }
}

TEST(ProxyRender, MovingProxyIsBlurredAlongItsPath) {
  // A square of width 1 moving one unit along x per frame. However the shutter samples the
  // motion, each row through the square collects one unit of coverage in all; without motion
  // blur no pixel is partly covered.
  const std::string keys = R"(, "transform": [{"frame": 0, "position": [-0.75, -0.5, 0]},
                                              {"frame": 1, "position": [0.25, -0.5, 0]}])";
  TempFolder folder{"proxyblur"};
  writeSquares(folder);
  const std::string samples = R"(, "fixedRate_subdivs": 8)";
  kelotest::writeFile(folder / "still.json", scene(keys, "", samples));
  kelotest::writeFile(folder / "moving.json",
                      scene(keys, "", samples + R"(, "moblur_on": true, "moblur_duration": 1.0)"));
  const RenderedImage still = render(folder, "still.json", "still.exr");
  const RenderedImage moving = render(folder, "moving.json", "moving.exr");
  ASSERT_EQ(moving.width, 32);
  const float full = still.at(4, 16).r;
  ASSERT_GT(full, 0.05f);

  int partial = 0;
  for (int y = 0; y < 32; y++) {
    float covered = 0.0f;
    for (int x = 0; x < 32; x++) {
      const float f = moving.at(x, y).r / full;
      covered += f * (2.0f / 32.0f);
      partial += f > 0.1f && f < 0.9f;
      const float s = still.at(x, y).r / full;
      EXPECT_TRUE(s < 0.01f || s > 0.99f) << "still pixel " << x << ", " << y;
    }
    float px, py;
    pixelPoint(0, y, px, py);
    const bool inside = py > -0.5f && py < 0.5f;
    EXPECT_NEAR(covered, inside ? 1.0f : 0.0f, 0.04f) << "row " << y;
  }
  EXPECT_GT(partial, 32) << "the moving square leaves partly covered pixels";
  EXPECT_NE(kelotest::readFile(folder / "render.log").find("Proxy \"proxy\": 1 of 3 voxels loaded"),
            std::string::npos);
}

TEST(ProxyRender, SavedSceneRendersItsFileAndWarnsWhenTheFileIsGone) {
  TempFolder folder{"proxysaved"};
  writeSquares(folder);
  kelotest::writeFile(folder / "scene.json", scene("", omniLight));
  const kelotest::ProgramRun save = kelotest::runProgram(
      {"save", "scene.json", "-o", "scene.klscene", "--plugins", kelotest::testPluginFolder()}, folder);
  ASSERT_EQ(save.status, 0) << save.err;
  const RenderedImage saved = render(folder, "scene.klscene", "saved.exr");
  ASSERT_EQ(saved.width, 32);
  EXPECT_GT(saved.at(24, 8).r, 0.1f);
  EXPECT_EQ(saved.at(8, 8).r, 0.0f);

  std::filesystem::remove(folder / "squares.klmesh");
  const kelotest::ProgramRun missing = kelotest::runProgram(
      {"render", "scene.klscene", "-o", "missing.exr", "--plugins", kelotest::testPluginFolder()}, folder);
  ASSERT_EQ(missing.status, 0) << missing.err;
  const std::string warning =
      "Failed to initialize proxy object \"proxy\" with file \"" + (folder / "squares.klmesh") + "\"";
  EXPECT_NE(missing.err.find(warning), std::string::npos) << missing.err;
  const RenderedImage empty = kelotest::loadRenderedImage(folder / "missing.exr");
  ASSERT_EQ(empty.width, 32);
  EXPECT_EQ(empty.at(24, 8).r, 0.0f);

  // The renderer's missing-files check finds the file through the proxy object.
  const kelotest::ProgramRun checked =
      kelotest::runProgram({"render", "scene.klscene", "-o", "checked.exr", "--set", "system_checkForMissingFiles=true",
                            "--plugins", kelotest::testPluginFolder()},
                           folder);
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.err.find("these files are missing: \"" + (folder / "squares.klmesh") + "\""), std::string::npos)
      << checked.err;
}

TEST(ProxyRender, ExportedMeshNodeRendersAsItsProxy) {
  // A selected sphere rendered, then exported by the script command after the render; its proxy
  // at the same place covers the same pixels with the same shading.
  TempFolder folder{"proxyexport"};
  const std::string place = R"(, "transform": {"position": [0.1, -0.1, 0]}, "wireColor": [255, 51, 0])";
  const std::string sphere = R"({"name": "ball", "object": {"type": "sphere", "radius": 0.8, "segments": 24},
                                 "selected": true)" + place + "},";
  const std::string proxy = R"({"name": "ball", "object": {"class": "KeloProxy", "params": {"fileName": "ball.klmesh"}})" +
                            place + "},";
  auto replaceNode = [](std::string text, const std::string& node) {
    const size_t from = text.find(R"({"name": "proxy")");
    const size_t to = text.find("}}},", from) + 4;
    return text.replace(from, to - from, node);
  };
  kelotest::writeFile(folder / "mesh.json", replaceNode(scene("", omniLight), sphere));
  const kelotest::ProgramRun exported = kelotest::runProgram(
      {"render", "mesh.json", "-o", "mesh.exr", "--plugins", kelotest::testPluginFolder(), "--call",
       "KeloCommands.keloMeshExport=" + folder.path() + "/"},
      folder);
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out.substr(exported.out.size() - 2), "1\n") << exported.out;
  ASSERT_TRUE(std::filesystem::exists(folder / "ball.klmesh"));

  kelotest::writeFile(folder / "proxy.json", replaceNode(scene("", omniLight), proxy));
  const RenderedImage original = kelotest::loadRenderedImage(folder / "mesh.exr");
  const RenderedImage fromProxy = render(folder, "proxy.json", "proxy.exr");
  ASSERT_EQ(original.width, 32);
  ASSERT_EQ(fromProxy.width, 32);
  int covered = 0;
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) {
      const bool hit = original.at(x, y).a > 0.5f;
      covered += hit;
      EXPECT_EQ(fromProxy.at(x, y).a > 0.5f, hit) << x << ", " << y;
      EXPECT_NEAR(fromProxy.at(x, y).r, original.at(x, y).r, 2e-3f) << x << ", " << y;
    }
  // A disc of radius 0.8 in a view of width 2: about pi 0.16 of the 1024 pixels.
  EXPECT_NEAR(covered, 0.16 * 3.14159 * 1024, 25);
}

}  // namespace
