// The HDRI map as the kelo program renders it through the loaded quilmar: a picture written by
// the test, named by the scene as its environment map and seen by camera rays that miss.
#include "host/bitmap.h"
#include "host/hostapp.h"
#include "kelotestsupport.h"
#include "rgbewriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(HDRIRender, CameraRaysThatMissSeeTheEnvironmentMap) {
  TempFolder folder{"kelohdri"};
  // Latitude-longitude: the upper half (rows 0 to 3) 0.25, the lower half 1.
  std::vector<rgbetest::Pixel> pixels(8 * 8, rgbetest::Pixel{128, 128, 128, 129});
  for (size_t i = 0; i < 8 * 4; ++i)
    pixels[i] = {128, 128, 128, 127};
  ASSERT_TRUE(rgbetest::writeBytes(folder / "sky.hdr", rgbetest::header(8, 8) + rgbetest::encoded(pixels, 8)));
  // Looking up with a field of view of 90 degrees: every ray is within 55 degrees of +z, so it
  // reads rows 0 to 3 only; the multiplier doubles 0.25.
  kelotest::writeFile(folder / "scene.json", R"({
    "image": {"width": 16, "height": 16},
    "environment": {"background": [0, 0, 0],
                    "map": {"class": "KeloHDRI", "params": {"HDRIMapName": "sky.hdr", "mapType": 2, "multiplier": 2}}},
    "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 1},
    "nodes": [
      {"name": "focus", "transform": {"position": [0.01, 0, 10]}},
      {"name": "camera", "camera": {"fov": 90}, "target": "focus", "transform": {"position": [0, 0, 0]}}
    ]
  })");
  const kelotest::ProgramRun result = kelotest::runProgram(
      {"render", "scene.json", "-o", "out.png", "--plugins", kelotest::testPluginFolder()}, folder);
  ASSERT_EQ(result.status, 0) << result.err;
  BitmapInfo info((folder / "out.png").c_str());
  BMMRES status = BMMRES_SUCCESS;
  Bitmap *bitmap = TheManager->Load(&info, &status);
  ASSERT_NE(bitmap, nullptr);
  std::vector<BMM_Color_fl> row(16);
  for (int y = 0; y < 16; ++y) {
    bitmap->GetPixels(0, y, 16, row.data());
    for (int x = 0; x < 16; ++x) {
      EXPECT_NEAR(row[x].r, 0.5f, 1.0f / 255.0f) << x << ", " << y;
      EXPECT_NEAR(row[x].b, 0.5f, 1.0f / 255.0f) << x << ", " << y;
    }
  }
  bitmap->DeleteThis();
}

}  // namespace
