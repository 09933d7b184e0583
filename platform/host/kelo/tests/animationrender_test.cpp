// Animated scenes rendered over several frames by the kelo program through quilmar: a frame
// renders the same alone as within a sequence, and motion blur covers the whole shutter
// interval at the ends of the range too.
#include "renderedimage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using kelotest::ProgramRun;

ProgramRun render(const TempFolder &folder, const std::string &output, const std::string &frames) {
  return kelotest::runProgram(
      {"render", "scene.json", "-o", output, "--frames", frames, "--plugins", kelotest::testPluginFolder()}, folder);
}

// A white self-illuminated plane covers x > 0 on black; a camera 100 above it looks straight
// down with a 90 degree view over 64 columns (3.125 units each) and travels along +x by 32
// units (10.24 columns) per frame, at x = 0 at frame 0. The shutter is one frame centred on
// the frame, so the plane's edge sweeps 10.24 columns about where it stands at the frame.
const char *const panningCamera = R"({
  "image": {"width": 64, "height": 4},
  "environment": {"background": [0, 0, 0], "ambient": [0, 0, 0]},
  "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 8,
               "moblur_on": true, "moblur_duration": 1, "moblur_intervalCenter": 0},
  "nodes": [
    {"name": "floor", "object": {"type": "plane", "length": 400, "width": 200},
     "material": {"class": "Standard", "params": {"diffuse": [1, 1, 1], "selfIllumAmount": 1}},
     "transform": {"position": [100, 0, 0]}},
    {"name": "light", "light": {"type": "omni", "on": false}},
    {"name": "camera", "camera": {"fov": 90},
     "transform": [{"frame": -10, "position": [-320, 0, 100]}, {"frame": 10, "position": [320, 0, 100]}]}
  ]
})";

TEST(AnimationRender, CameraMotionBlurCoversTheShutterAndAFrameRendersAloneAsInASequence) {
  TempFolder folder{"kelo"};
  kelotest::writeFile(folder / "scene.json", panningCamera);
  ProgramRun run = render(folder, "seq.png", "0-2");
  ASSERT_EQ(run.status, 0) << run.err;
  run = render(folder, "alone.png", "1");
  ASSERT_EQ(run.status, 0) << run.err;

  struct Case {
    const char *file;
    int frame;
  } cases[] = {{"seq0000.png", 0}, {"seq0001.png", 1}, {"seq0002.png", 2}, {"alone.png", 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const kelotest::RedChannel image = kelotest::loadRedChannel(folder / c.file);
    ASSERT_EQ(image.width, 64);
    for (int y = 0; y < image.height; y++) {
      // Over the shutter the plane covers, on average, the columns right of its edge at the
      // frame; the blur spans the edge's sweep.
      double covered = 0.0;
      int blurred = 0;
      for (int x = 0; x < image.width; x++) {
        covered += image.at(x, y);
        blurred += image.at(x, y) > 0.02f && image.at(x, y) < 0.98f;
      }
      EXPECT_NEAR(covered, 32.0 + 10.24 * c.frame, 0.5) << "row " << y;
      EXPECT_GE(blurred, 8) << "row " << y;
      EXPECT_LE(blurred, 11) << "row " << y;
    }
  }
  EXPECT_EQ(kelotest::readFile(folder / "alone.png"), kelotest::readFile(folder / "seq0001.png"));
}

}  // namespace
