// The stamp's band over an image. Fonts have fixed metrics (wingdi.h): a font of height P draws
// each character but the blank as a black cell (P + 1) / 2 wide and P high whose last column
// stays white, so the band's brightness of every pixel is known.
#include "host/bitmap.h"
#include "renderer/stampband.h"
#include "rendertestsupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using rendertest::BitmapPtr;

constexpr WORD red = 40000, green = 20000, blue = 65535, alpha = 16384;

LOGFONT fontOfHeight(int height) {
  LOGFONT font{};
  font.lfHeight = -height;
  return font;
}

BitmapPtr image(int width, int height) {
  BitmapPtr bitmap = rendertest::newBitmap(width, height, BMM_TRUE_64);
  std::vector<BMM_Color_64> row(static_cast<size_t>(width), BMM_Color_64{red, green, blue, alpha});
  for (int y = 0; y < height; y++) bitmap->PutPixels(0, y, width, row.data());
  return bitmap;
}

BMM_Color_64 pixel(Bitmap& bitmap, int x, int y) {
  BMM_Color_64 p;
  bitmap.GetPixels(x, y, 1, &p);
  return p;
}

// What a channel becomes where the band's byte is 0 (text) or 255 (white).
WORD blended(WORD c, bool text) { return static_cast<WORD>((c * 159 + (text ? 255 : 0) * 24576) / 255); }

// The pixel is as filled (blend none), or blended under text or under white.
enum Expect { untouched, underText, underWhite };

void expectPixel(Bitmap& bitmap, int x, int y, Expect expect) {
  const BMM_Color_64 p = pixel(bitmap, x, y);
  SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
  if (expect == untouched) {
    EXPECT_EQ(p.r, red);
    EXPECT_EQ(p.g, green);
    EXPECT_EQ(p.b, blue);
  } else {
    const bool text = expect == underText;
    EXPECT_EQ(p.r, blended(red, text));
    EXPECT_EQ(p.g, blended(green, text));
    EXPECT_EQ(p.b, blended(blue, text));
  }
  EXPECT_EQ(p.a, alpha);
}

TEST(StampBand, FullWidthBandSitsOnTheBottomRowsInTheFontsHeight) {
  BitmapPtr bitmap = image(20, 12);
  // Height 10: cells 5 wide; "a b" covers columns 0-3 and 10-13, the blank none.
  drawStampBand(*bitmap, 1, 0, "a b", fontOfHeight(10));
  for (int y = 0; y < 12; y++)
    for (int x = 0; x < 20; x++) {
      const bool inText = (x < 4) || (x >= 10 && x < 14);
      expectPixel(*bitmap, x, y, y < 2 ? untouched : inText ? underText : underWhite);
    }
}

TEST(StampBand, JustifiedTextBlendsOnlyItsColumns) {
  // 20 characters of a height-10 font: 100 columns.
  const std::string text(20, 'a');
  struct Case {
    int justify;
    int first;  // first blended column; -1 for none
  };
  // The centred case is 640 / 2 - 100 / 2 = 270 to 369.
  for (const Case c : {Case{0, 0}, Case{1, 270}, Case{2, 540}, Case{3, -1}}) {
    SCOPED_TRACE("justify " + std::to_string(c.justify));
    BitmapPtr bitmap = image(640, 10);
    drawStampBand(*bitmap, 0, c.justify, text.c_str(), fontOfHeight(10));
    for (int x = 0; x < 640; x++) {
      const bool inText = c.first >= 0 && x >= c.first && x < c.first + 100;
      const bool cellEnd = (x - c.first) % 5 == 4;
      expectPixel(*bitmap, x, 5, !inText ? untouched : cellEnd ? underWhite : underText);
    }
  }
}

TEST(StampBand, UnknownJustifyDrawsNoTextButFullWidthStillDarkens) {
  BitmapPtr bitmap = image(30, 10);
  drawStampBand(*bitmap, 1, 7, "aaaa", fontOfHeight(10));
  for (int x = 0; x < 30; x++) expectPixel(*bitmap, x, 9, underWhite);
}

TEST(StampBand, TextBeyondTheImageIsClippedToItsColumnsAndRows) {
  // The text is 100 wide and 10 high over an image 30 wide and 6 high: right-aligned it starts
  // at column -70, and its top four rows would lie above row 0.
  BitmapPtr bitmap = image(30, 6);
  drawStampBand(*bitmap, 0, 2, std::string(20, 'a').c_str(), fontOfHeight(10));
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 30; x++) expectPixel(*bitmap, x, y, (x + 70) % 5 == 4 ? underWhite : underText);
}

}  // namespace
