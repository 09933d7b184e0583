// The render stamp in an image that the kelo program renders: the band's pixels against the
// same render without it. The stamp font is the renderer's default, 13 pixels high, so each
// character is a cell 7 columns wide and 13 rows high, black but for its last column (wingdi.h).
#include "host/bitmap.h"
#include "kelotestsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The scene text below repeats this size. load reads this many pixels and at uses width as the row
// stride, so the constants and the JSON must change together.
constexpr int width = 160, height = 40;
constexpr int cellWidth = 7, bandHeight = 13;

const char* const scene = R"({
  "image": {"width": 160, "height": 40, "bits": 16},
  "environment": {"background": [0.3, 0.5, 0.7], "ambient": [0.2, 0.2, 0.2]},
  "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 1},
  "materials": {"red": {"class": "Standard", "params": {"diffuse": [0.8, 0.2, 0.1]}}},
  "nodes": [
    {"name": "ball", "object": {"type": "sphere", "radius": 30}, "material": "red"},
    {"name": "light", "light": {"type": "omni"}, "transform": {"position": [50, -80, 80]}},
    {"name": "focus"},
    {"name": "camera", "camera": {"fov": 60}, "target": "focus", "transform": {"position": [0, -150, 0]}}
  ]
})";

using Image = std::vector<BMM_Color_64>;

// A file that cannot be loaded gives an empty image, so the tests check the size before they
// index. Rows lie one after another: pixel (3, 2) is element 2 * 160 + 3 = 323.
Image load(const std::string& file) {
  BitmapInfo info(file.c_str());
  BMMRES status = BMMRES_SUCCESS;
  Bitmap* bitmap = TheManager->Load(&info, &status);
  if (!bitmap) return {};
  Image pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; y++) bitmap->GetPixels(0, y, width, &pixels[static_cast<size_t>(y) * width]);
  bitmap->DeleteThis();
  return pixels;
}

class StampRender : public ::testing::Test {
protected:
  // Each setting becomes its own --set pair. A failed run is only recorded here and load still
  // follows, so the result may be empty.
  Image render(const std::string& name, std::vector<std::string> settings) {
    std::vector<std::string> args{"render", description, "-o", name, "--plugins", kelotest::testPluginFolder()};
    for (const std::string& setting : settings) args.insert(args.end(), {"--set", setting});
    const kelotest::ProgramRun run = kelotest::runProgram(args, folder);
    EXPECT_EQ(run.status, 0) << run.err;
    return load(folder / name);
  }
  static const BMM_Color_64& at(const Image& image, int x, int y) {
    return image[static_cast<size_t>(y) * width + x];
  }

  // Must stay ahead of description, whose initialiser writes the scene into this folder; members
  // are initialised in the order they are declared.
  TempFolder folder{"kelo-stamp-render"};
  std::string description = kelotest::writeFile(folder / "ball.json", scene);
};

// What a channel becomes under the band: darkened where the band is white (k 0), lightened by
// the text where it is black (k 255).
WORD underBand(WORD c, bool text) { return static_cast<WORD>((c * 159 + (text ? 255 : 0) * 24576) / 255); }

// Alpha must come through unblended. For a colour channel of 40000, white gives 40000 * 159 / 255
// = 24941 and text adds 24576, giving 49517. Even 65535 under text gives 65439, which still fits a
// WORD.
void expectBlended(const BMM_Color_64& stamped, const BMM_Color_64& plain, bool text) {
  EXPECT_EQ(stamped.r, underBand(plain.r, text));
  EXPECT_EQ(stamped.g, underBand(plain.g, text));
  EXPECT_EQ(stamped.b, underBand(plain.b, text));
  EXPECT_EQ(stamped.a, plain.a);
}

TEST_F(StampRender, BandOverTheBottomRowsOfTheRenderedImage) {
  const Image plain = render("plain.png", {});
  ASSERT_EQ(plain.size(), static_cast<size_t>(width * height));
  // What the stamp string below must expand to at frame 0, with the number padded to four digits.
  // Its 20 characters cover columns 0 to 139, leaving 140 to 159 white.
  const std::string text = "160 x 40, frame 0000";
  const Image stamped = render("stamped.png", {"system_frameStamp_on=true", "system_frameStamp_fullWidth=true",
                                                "system_frameStamp_justify=0",
                                                "system_frameStamp_string=%w x %h, frame %frame"});
  ASSERT_EQ(stamped.size(), plain.size());

  // Rows 0 to 26 lie above the band and must be equal bit for bit.
  for (int y = 0; y < height - bandHeight; y++)
    for (int x = 0; x < width; x++) {
      const BMM_Color_64 &s = at(stamped, x, y), &p = at(plain, x, y);
      ASSERT_TRUE(s.r == p.r && s.g == p.g && s.b == p.b && s.a == p.a) << "pixel " << x << ", " << y;
    }
  for (int y = height - bandHeight; y < height; y++)
    for (int x = 0; x < width; x++) {
      const size_t character = static_cast<size_t>(x / cellWidth);
      // The length test must come first, because columns from 140 on give an index past the text.
      // Column 6 of each cell is white, as are the blanks.
      const bool black = character < text.size() && text[character] != ' ' && x % cellWidth != cellWidth - 1;
      SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
      expectBlended(at(stamped, x, y), at(plain, x, y), black);
      // One wrong pixel ends the test; otherwise a shifted band could report up to 160 * 13 = 2080
      // pixels.
      if (HasFailure()) return;
    }
}

TEST_F(StampRender, RightJustifiedTextLeavesTheColumnsLeftOfIt) {
  const Image plain = render("plain.png", {});
  // The scene's file is the description the program read.
  const std::string text = "ball.json 0000";
  const Image stamped =
      render("stamped.png", {"system_frameStamp_on=true", "system_frameStamp_fullWidth=false",
                             "system_frameStamp_justify=2", "system_frameStamp_string=%filename %frame"});
  ASSERT_EQ(stamped.size(), plain.size());
  ASSERT_EQ(plain.size(), static_cast<size_t>(width * height));
  // 14 characters of 7 columns are 98 wide, so the text starts at column 62.
  const int first = width - static_cast<int>(text.size()) * cellWidth;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
      const BMM_Color_64 &s = at(stamped, x, y), &p = at(plain, x, y);
      // Without full width the band's own rows also stay as rendered left of the text, so both
      // conditions lead to the plain comparison.
      if (y < height - bandHeight || x < first) {
        EXPECT_TRUE(s.r == p.r && s.g == p.g && s.b == p.b && s.a == p.a);
      } else {
        const int column = x - first;
        // column runs from 0 to 97 here, so the index stays within the 14 characters without a
        // length test.
        const bool black = text[static_cast<size_t>(column / cellWidth)] != ' ' && column % cellWidth != cellWidth - 1;
        expectBlended(s, p, black);
      }
      if (HasFailure()) return;
    }
}

}  // namespace
