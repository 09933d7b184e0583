/*
 * Lays a line of text over the bottom of an image in two stages. A helper object first renders the
 * text with GDI into an off-screen bitmap as wide as the image, and the drawing function then
 * reads its bytes and mixes them into the image one row at a time. Because both have the same
 * width, an image column is also the band's column, and only the rows need an offset.
 */
#include "renderer/stampband.h"

#include "host/bitmap.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The text drawn black on white into a 32-bit top-down bitmap as wide as the image.
class TextBand {
public:
  TextBand(int width, const char* text, const LOGFONT& font, int justify) {
    dc = CreateCompatibleDC(nullptr);
    // The font has to be selected before the text is measured, since the extent, and with it the
    // band's height, depends on it.
    fontHandle = CreateFontIndirectA(&font);
    previousFont = SelectObject(dc, fontHandle);
    SIZE size{};
    GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &size);
    textWidth = size.cx;
    height = size.cy;
    // Leaving here or on a failed bitmap keeps the pixel pointer null, which is how the caller
    // learns that there is no band.
    if (width <= 0 || height <= 0) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes row 0 the top row; at 32 bits a row has no padding, so rows lie
    // exactly width x 4 bytes apart.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!section) return;
    pixels = static_cast<const BYTE*>(bits);
    previousBitmap = SelectObject(dc, section);
    RECT area{0, 0, width, height};
    FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    const UINT alignments[] = {DT_LEFT, DT_CENTER, DT_RIGHT};
    // DT_NOPREFIX draws an ampersand as itself instead of underlining the next character.
    if (justify >= 0 && justify <= 2)
      DrawTextA(dc, text, -1, &area, alignments[justify] | DT_SINGLELINE | DT_NOPREFIX);
  }
  ~TextBand() {
    if (section) {
      // GDI objects must be deselected before they are deleted, so the previous bitmap and font go
      // back first and the context is deleted last.
      SelectObject(dc, previousBitmap);
      DeleteObject(section);
    }
    SelectObject(dc, previousFont);
    DeleteObject(fontHandle);
    DeleteDC(dc);
  }
  TextBand(const TextBand&) = delete;
  TextBand& operator=(const TextBand&) = delete;

  // Blue, green, red and unused bytes of row y; null without pixels.
  const BYTE* row(int y, int width) const { return pixels ? pixels + static_cast<size_t>(y) * width * 4 : nullptr; }

  int textWidth = 0;
  int height = 0;

private:
  HDC dc = nullptr;
  HFONT fontHandle = nullptr;
  HGDIOBJ previousFont = nullptr;
  HBITMAP section = nullptr;
  HGDIOBJ previousBitmap = nullptr;
  const BYTE* pixels = nullptr;
};

// White band (byte 255) scales the channel by 159/255, so 65535 becomes 40863; black text adds
// 24576 on top, giving 65439, which still fits a WORD.
WORD blend(WORD channel, BYTE bandByte) {
  const int k = 255 - bandByte;
  return static_cast<WORD>((channel * 159 + k * 24576) / 255);
}

}  // namespace

void drawStampBand(Bitmap& bitmap, int fullWidth, int justify, const char* text, const LOGFONT& font) {
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  const TextBand band(width, text, font, justify);
  if (!band.row(0, width)) return;

  int first = 0, count = 0;
  if (fullWidth) {
    count = width;
  } else if (justify == 0) {
    count = band.textWidth;
  } else if (justify == 1) {
    first = width / 2 - band.textWidth / 2;
    count = band.textWidth;
  } else if (justify == 2) {
    first = width - band.textWidth;
    count = band.textWidth;
  }
  // Text wider than the image starts left of it: width 100 and centred text of 140 give first -20
  // and end 120, clipped to columns 0 to 100.
  const int left = std::max(first, 0);
  const int right = std::min(first + count, width);
  if (left >= right) return;

  std::vector<BMM_Color_64> pixels(static_cast<size_t>(right - left));
  for (int i = 0; i < band.height; i++) {
    // A text higher than the image loses its top rows rather than writing above the image.
    const int y = height - band.height + i;
    if (y < 0 || y >= height) continue;
    // A row that cannot be read is left as it is, so the previous row's contents of the shared
    // buffer are not written into it.
    if (!bitmap.GetPixels(left, y, right - left, pixels.data())) continue;
    const BYTE* source = band.row(i, width);
    for (int x = left; x < right; x++) {
      BMM_Color_64& pixel = pixels[static_cast<size_t>(x - left)];
      // The band is indexed by the image column, the buffer by the distance from the left edge of
      // the clipped span.
      const BYTE* bytes = source + static_cast<size_t>(x) * 4;
      pixel.b = blend(pixel.b, bytes[0]);
      pixel.g = blend(pixel.g, bytes[1]);
      pixel.r = blend(pixel.r, bytes[2]);
    }
    bitmap.PutPixels(left, y, right - left, pixels.data());
  }
}
