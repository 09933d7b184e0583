/*
 * Checks drawing calls against exact numbers: font metrics, text extents, pixels in memory
 * bitmaps, system values and icon contents. Results are read in two ways: some tests inspect the
 * bitmap memory that was drawn into, others read back the records that kwin32::hooks keeps of each
 * draw. Those records outlast a single call, so a test that counts them clears them first, after
 * any setup. The expected sizes rest on a font whose cells are 6 pixels wide and 11 high.
 */
#include <windows.h>

#include "winhooks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Gdi, FontMetricsFollowTheRequestedHeight) {
  HDC screen = GetDC(nullptr);
  // The height computed below depends on this value, so another resolution stops the test here.
  ASSERT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
  // 8 points at 96 dots per inch, as a console asks for it.
  int height = -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72);
  // 8 * 96 / 72 is 10.67, which MulDiv rounds to 11; the minus sign asks for a character height
  // rather than a cell height.
  EXPECT_EQ(height, -11);
  HFONT font = CreateFontA(height, 0, 0, 0, 500, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH, "Microsoft Sans Serif");
  HGDIOBJ previous = SelectObject(screen, font);
  EXPECT_NE(previous, nullptr);
  TEXTMETRICA metrics;
  ASSERT_TRUE(GetTextMetricsA(screen, &metrics));
  EXPECT_EQ(metrics.tmHeight, 11);
  EXPECT_EQ(metrics.tmAscent + metrics.tmDescent, 11);
  EXPECT_EQ(metrics.tmAveCharWidth, 6);
  EXPECT_EQ(metrics.tmMaxCharWidth, 11);
  SIZE extent;
  ASSERT_TRUE(GetTextExtentPoint32A(screen, "hello", 5, &extent));
  // Five characters at 6 pixels each; the height is that of one line.
  EXPECT_EQ(extent.cx, 30);
  EXPECT_EQ(extent.cy, 11);
  // The font has to leave the device context before it is deleted, so the earlier one goes back
  // first.
  SelectObject(screen, previous);
  DeleteObject(font);
  ReleaseDC(nullptr, screen);
  // -21 / 2 is -10.5, and halves round away from zero; a zero divisor gives -1 instead of a fault.
  EXPECT_EQ(MulDiv(-7, 3, 2), -11);
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

TEST(Gdi, WindowDrawingIsRecordedWithColoursAndPositions) {
  kwin32::hooks::clearDrawRecords();
  HDC dc = GetDC(nullptr);
  // Eleven rows, 10 to 20, since the bottom edge is exclusive: the height of one text line.
  RECT band{0, 10, 100, 21};
  HBRUSH brush = CreateSolidBrush(RGB(192, 128, 128));
  FillRect(dc, &band, brush);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(64, 16, 16));
  // The negative x starts the text two cells left of the edge. The record keeps the unclipped
  // rectangle, from -12 to 12.
  TextOutA(dc, -12, 10, "line", 4);
  auto records = kwin32::hooks::drawRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].kind, kwin32::hooks::DrawRecord::fillKind);
  EXPECT_EQ(records[0].color, RGB(192, 128, 128));
  EXPECT_EQ(records[0].rect.bottom, 21);
  EXPECT_EQ(records[1].kind, kwin32::hooks::DrawRecord::textKind);
  EXPECT_EQ(records[1].text, "line");
  EXPECT_EQ(records[1].color, RGB(64, 16, 16));
  EXPECT_EQ(records[1].backgroundMode, TRANSPARENT);
  EXPECT_EQ(records[1].rect.left, -12);
  EXPECT_EQ(records[1].rect.right, -12 + 4 * 6);
  DeleteObject(brush);
  ReleaseDC(nullptr, dc);
}

TEST(Gdi, TextDrawnIntoADibSectionReadsBackAsGlyphCells) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 40;
  info.bmiHeader.biHeight = -11;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(section, nullptr);
  SelectObject(dc, section);
  RECT all{0, 0, 40, 11};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  // DrawTextA takes a writable rectangle, so it gets a copy.
  RECT area = all;
  DrawTextA(dc, "a b", -1, &area, DT_RIGHT);
  const auto* pixels = static_cast<const BYTE*>(bits);
  // Each pixel takes four bytes with blue first, and a row is 40 pixels, so (22, 0) reads byte 88.
  // Black text gives 0 and the white background 255.
  auto blue = [&](int x, int y) { return pixels[(y * 40 + x) * 4]; };
  // Right-aligned: three cells of 6 pixels from x = 22; a glyph fills its cell but the last column.
  EXPECT_EQ(blue(21, 5), 255);
  EXPECT_EQ(blue(22, 0), 0);
  EXPECT_EQ(blue(26, 10), 0);
  EXPECT_EQ(blue(27, 5), 255);
  EXPECT_EQ(blue(30, 5), 255);  // the blank
  EXPECT_EQ(blue(34, 5), 0);
  EXPECT_EQ(blue(39, 5), 255);
  BITMAP description;
  ASSERT_EQ(GetObjectA(section, sizeof description, &description), static_cast<int>(sizeof description));
  EXPECT_EQ(description.bmWidth, 40);
  // The height comes back positive although the header held -11 to ask for top-down rows.
  EXPECT_EQ(description.bmHeight, 11);
  EXPECT_EQ(description.bmBits, bits);
  // The section is still selected into this context, so the context goes first and the bitmap can
  // then be deleted.
  DeleteDC(dc);
  DeleteObject(section);
}

TEST(Gdi, FixedDisplayValues) {
  RECT work;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.right, 1920);
  EXPECT_EQ(work.bottom, 1040);
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), RGB(0, 0, 0));
}

TEST(Gdi, DeviceIndependentBitsAreRecordedAndDrawnFromTheTopRow) {
  // Two rows stored bottom-up: the first stored row is the picture's lower one.
  const DWORD bits[4] = {0xFF000003, 0x80000004, 0x01000001, 0x02000002};
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 2, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  BITMAPINFO target = info;
  target.bmiHeader.biWidth = 4;
  // Top-down, so the pixel at column x and row y is drawn[y * 4 + x].
  target.bmiHeader.biHeight = -4;
  void* pixels = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, &target, DIB_RGB_COLORS, &pixels, nullptr, 0);
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(memory, section);
  kwin32::hooks::clearDrawRecords();

  EXPECT_EQ(SetDIBitsToDevice(memory, 1, 1, 2, 2, 0, 0, 0, 2, bits, &info, DIB_RGB_COLORS), 2);
  // Only the source's right column: the area is clipped to the bitmap.
  EXPECT_EQ(SetDIBitsToDevice(memory, 0, 3, 5, 1, 1, 1, 0, 2, bits, &info, DIB_RGB_COLORS), 2);
  const auto records = kwin32::hooks::drawRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].kind, kwin32::hooks::DrawRecord::dibKind);
  EXPECT_EQ(records[0].bitmap, section);
  EXPECT_EQ(records[0].rect.left, 1);
  EXPECT_EQ(records[0].rect.bottom, 3);
  // The record lists the rows from the top down and keeps the high byte of each pixel.
  EXPECT_EQ(records[0].pixels, (std::vector<DWORD>{0x01000001, 0x02000002, 0xFF000003, 0x80000004}));
  EXPECT_EQ(records[1].rect.right - records[1].rect.left, 1);
  EXPECT_EQ(records[1].pixels, (std::vector<DWORD>{0x80000004}));
  const auto* drawn = static_cast<const DWORD*>(pixels);
  // In the target bitmap the high byte is zero: 0x01000001 arrives as 0x000001.
  EXPECT_EQ(drawn[1 * 4 + 1], 0x000001u);
  EXPECT_EQ(drawn[2 * 4 + 2], 0x000004u);
  EXPECT_EQ(drawn[3 * 4 + 0], 0x000004u);

  // Partial bits and other formats draw nothing.
  EXPECT_EQ(SetDIBitsToDevice(memory, 0, 0, 2, 2, 0, 0, 0, 1, bits, &info, DIB_RGB_COLORS), 0);
  BITMAPINFO other = info;
  other.bmiHeader.biBitCount = 24;
  EXPECT_EQ(SetDIBitsToDevice(memory, 0, 0, 2, 2, 0, 0, 0, 2, bits, &other, DIB_RGB_COLORS), 0);
  EXPECT_EQ(kwin32::hooks::drawRecords().size(), 2u);
  SelectObject(memory, previous);
  DeleteDC(memory);
  DeleteObject(section);
}

TEST(Gdi, IconsKeepCopiesOfTheirBitmaps) {
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 2, -1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP color = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  static_cast<DWORD*>(bits)[0] = 0x11223344;
  static_cast<DWORD*>(bits)[1] = 0x55667788;
  HBITMAP mask = CreateCompatibleBitmap(nullptr, 2, 1);
  HBITMAP wrongMask = CreateCompatibleBitmap(nullptr, 1, 1);
  ICONINFO iconInfo{TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&iconInfo);
  ASSERT_NE(icon, nullptr);
  // Both source bitmaps go before the icon is read, so the image below can only come from the
  // icon's own copies.
  DeleteObject(color);
  DeleteObject(mask);
  const auto image = kwin32::hooks::iconImage(icon);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 2);
  EXPECT_EQ(image->height, 1);
  EXPECT_EQ(image->color, (std::vector<DWORD>{0x11223344, 0x55667788}));
  EXPECT_EQ(image->mask, (std::vector<DWORD>{0, 0}));

  // The mask is 1 by 1 and the colour bitmap 2 by 2; differing sizes yield no icon. The colour
  // handle given here is only a placeholder until the next line.
  ICONINFO mismatched{TRUE, 0, 0, wrongMask, wrongMask};
  mismatched.hbmColor = CreateCompatibleBitmap(nullptr, 2, 2);
  EXPECT_EQ(CreateIconIndirect(&mismatched), nullptr);
  EXPECT_EQ(CreateIconIndirect(nullptr), nullptr);
  DeleteObject(mismatched.hbmColor);
  DeleteObject(wrongMask);
  EXPECT_TRUE(DestroyIcon(icon));
  // A destroyed handle is refused the second time and no longer yields an image.
  EXPECT_FALSE(DestroyIcon(icon));
  EXPECT_FALSE(kwin32::hooks::iconImage(icon).has_value());
}

}  // namespace
