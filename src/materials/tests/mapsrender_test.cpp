// The renderer's texture maps rendered by the kelo program through quilmar, from straight above
// with an orthographic camera: the image spans x and y from -1 to 1 in 64 x 64 pixels of 1/32
// each, pixel (0, 0) at the top left. An ambient light of 1 alone lights the host's standard
// material, so a pixel shows its diffuse map's colour; filtering is off, so a pixel's one sample
// is at its centre.
#include "host/bitmap.h"
#include "kelotestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using kelotest::ProgramRun;

constexpr int size = 64;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

// The 8-bit colours of the image, row by row from the top; empty when it cannot be read.
std::vector<Rgb> pixels(const std::string &file) {
  BitmapInfo info(file.c_str());
  BMMRES status = BMMRES_SUCCESS;
  Bitmap *bitmap = TheManager->Load(&info, &status);
  std::vector<Rgb> out;
  if (bitmap == nullptr || bitmap->Width() != size || bitmap->Height() != size)
    return out;
  std::vector<BMM_Color_fl> row(size);
  for (int y = 0; y < size; ++y) {
    bitmap->GetPixels(0, y, size, row.data());
    for (const BMM_Color_fl &p : row)
      out.push_back({static_cast<int>(std::lround(p.r * 255.0f)), static_cast<int>(std::lround(p.g * 255.0f)),
                     static_cast<int>(std::lround(p.b * 255.0f))});
  }
  bitmap->DeleteThis();
  return out;
}

// A plane of 1 x 1 units in 4 x 4 segments, shifted by half a pixel so that its edges run through
// pixel centres (columns 16, 24, ... 48 and rows 15, 23, ... 47), with the given map as its
// diffuse map.
std::vector<Rgb> renderPlane(const std::string &map) {
  TempFolder folder{"kelo"};
  kelotest::writeFile(folder / "scene.json", R"({
    "image": {"width": 64, "height": 64},
    "environment": {"background": [0, 0, 0], "ambient": [1, 1, 1]},
    "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 1},
    "materials": {"m": {"class": "Standard", "params": {"diffuse": [0, 0, 0], "diffuseMap": )" + map + R"(}}},
    "nodes": [
      {"name": "floor", "transform": {"position": [0.015625, 0.015625, 0]}, "material": "m",
       "object": {"type": "plane", "length": 1, "width": 1, "lengthSegs": 4, "widthSegs": 4}},
      {"name": "light", "light": {"type": "omni", "on": false}, "transform": {"position": [0, 0, 5]}},
      {"name": "focus"},
      {"name": "camera", "camera": {"fov": 90, "ortho": true}, "target": "focus", "transform": {"position": [0, 0, 10]}}
    ]
  })");
  const ProgramRun result = kelotest::runProgram(
      {"render", "scene.json", "-o", "out.png", "--plugins", kelotest::testPluginFolder()}, folder);
  EXPECT_EQ(result.status, 0) << result.err;
  return pixels(folder / "out.png");
}

TEST(MapsRender, EdgesDrawInThePixelsThatAVisibleEdgeCrosses) {
  const Rgb edge{255, 128, 64}, black{0, 0, 0};
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden edges" : "visible edges only");
    const std::vector<Rgb> image = renderPlane(
        std::string(R"({"class": "KeloEdgesTex", "params": {"widthType": 1, "pixelWidth": 1, "edgesColor": [1, 0.502, 0.251], "HiddenEdges": )") +
        (hidden ? "true" : "false") + "}}");
    ASSERT_EQ(image.size(), static_cast<std::size_t>(size * size));
    // Pixels whose centres lie inside the plane; the quads' diagonals run through the centres
    // with x + y + 1 a multiple of 8. A pixel one step beside a diagonal has a footprint corner
    // on it, which may count either way.
    for (int y = 16; y < 47; ++y)
      for (int x = 17; x < 48; ++x) {
        const bool onGrid = (x - 16) % 8 == 0 || (y - 15) % 8 == 0;
        const int diagonal = (x + y + 1) % 8;
        if (hidden && !onGrid && (diagonal == 1 || diagonal == 7))
          continue;
        const bool drawn = onGrid || (hidden && diagonal == 0);
        EXPECT_EQ(image[static_cast<std::size_t>(y * size + x)], drawn ? edge : black) << x << ", " << y;
      }
  }
}

}  // namespace
