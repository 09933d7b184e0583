// Which part of the view each pixel of a written image shows, for the frame buffer's render types
// (whole image, region, crop, blow-up), rendered by the kelo program through quilmar and checked
// against the view worked out by hand.
#include "renderedimage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kelotest::ProgramRun;

constexpr int width = 64, height = 48;
// The region of the region, crop and blow-up renders: a quarter of the image around its centre,
// of the image's shape, so that a blow-up magnifies it twice along both axes.
constexpr int regionX0 = 16, regionX1 = 48, regionY0 = 12, regionY1 = 36;

// A camera 100 above the origin looking straight down with a 90 degree view: the image spans x
// from -100 to 100 (image right is +x, up is +y), 200 / 64 units a pixel. A self-illuminated card
// covers x from 0 to 25 and y from -10 to 20; the light is off, so the card is white and the rest
// black. One sample at each pixel's centre, no filter: a pixel is white exactly when the view
// position of its centre lies on the card.
const char *const scene = R"({
  "image": {"width": 64, "height": 48, "bits": 32},
  "environment": {"background": [0, 0, 0], "ambient": [0, 0, 0]},
  "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 1},
  "nodes": [
    {"name": "card", "object": {"type": "plane", "width": 25, "length": 30},
     "material": {"class": "Standard", "params": {"diffuse": [1, 1, 1], "selfIllumAmount": 1}},
     "transform": {"position": [12.5, 5, 0]}},
    {"name": "light", "light": {"type": "omni", "on": false}},
    {"name": "focus"},
    {"name": "camera", "camera": {"fov": 90}, "target": "focus", "transform": {"position": [0, 0, 100]}}
  ]
})";

// Whether the whole image's position (u, v), in pixels from its top left corner, sees the card.
bool onCard(double u, double v) {
  const double x = (u - 0.5 * width) * 200.0 / width, y = (0.5 * height - v) * 200.0 / width;
  return x >= 0.0 && x <= 25.0 && y >= -10.0 && y <= 20.0;
}

struct RenderType {
  const char *name;
  int type;  // output_renderType
  // The pixels of the written image that the render fills: the first columns and rows, or the
  // region alone.
  int filledWidth, filledHeight;
  bool regionOnly;
  // The whole image's position that the centre of the written image's pixel (x, y) shows:
  // origin + (x + 0.5, y + 0.5) x scale.
  double originX, originY, scale;
};

const RenderType renderTypes[] = {
    {"whole image", 1, width, height, false, 0.0, 0.0, 1.0},
    {"region", 2, width, height, true, 0.0, 0.0, 1.0},
    // The region alone, as an image of its size from the written image's top left corner.
    {"crop", 3, regionX1 - regionX0, regionY1 - regionY0, false, regionX0, regionY0, 1.0},
    // The region stretched over the whole image.
    {"blow-up", 4, width, height, false, regionX0, regionY0, 0.5},
};

TEST(ImagePlane, EachRenderTypeShowsItsPartOfTheView) {
  TempFolder folder{"kelo"};
  kelotest::writeFile(folder / "scene.json", scene);
  for (const RenderType &render : renderTypes) {
    SCOPED_TRACE(render.name);
    const ProgramRun run = kelotest::runProgram(
        {"render", "scene.json", "-o", "out.exr", "--plugins", kelotest::testPluginFolder(), "--set", "output_on=true",
         "--set", "output_renderType=" + std::to_string(render.type), "--set",
         "output_regxmin=" + std::to_string(regionX0), "--set", "output_regxmax=" + std::to_string(regionX1), "--set",
         "output_regymin=" + std::to_string(regionY0), "--set", "output_regymax=" + std::to_string(regionY1)},
        folder);
    ASSERT_EQ(run.status, 0) << run.err;
    const kelotest::RenderedImage image = kelotest::loadRenderedImage(folder / "out.exr");
    ASSERT_GE(image.width, render.filledWidth);
    ASSERT_GE(image.height, render.filledHeight);
    int wrong = 0, white = 0;
    for (int y = 0; y < render.filledHeight; y++)
      for (int x = 0; x < render.filledWidth; x++) {
        if (render.regionOnly && (x < regionX0 || x >= regionX1 || y < regionY0 || y >= regionY1)) continue;
        const double u = render.originX + (x + 0.5) * render.scale, v = render.originY + (y + 0.5) * render.scale;
        const float expected = onCard(u, v) ? 1.0f : 0.0f;
        white += expected > 0.0f ? 1 : 0;
        const BMM_Color_fl &p = image.at(x, y);
        if (p.r != expected || p.a != expected) {
          if (++wrong <= 5) ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << p.r << ", alpha " << p.a;
        }
      }
    EXPECT_EQ(wrong, 0);
    // The card is in view in every one of them.
    EXPECT_GT(white, 0);
  }
}

}  // namespace
