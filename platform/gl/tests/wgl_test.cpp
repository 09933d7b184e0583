/*
 * Checks the WGL layer by drawing a two-colour picture and reading it back from where the layer
 * leaves it. The helpers build a format descriptor, a bitmap to draw in and a current context,
 * then paint the picture. The tests cover the choice of format, the bitmap's pixels after glFinish
 * in both row orders, and the window after SwapBuffers, where the recorded draws show which pixels
 * arrived.
 */
#include "wgl.h"

#include "wingdi.h"
#include "winhooks.h"
#include "winuser.h"
#include "winwindow.h"

#include <gtest/gtest.h>

namespace {

PIXELFORMATDESCRIPTOR descriptor(DWORD flags) {
  PIXELFORMATDESCRIPTOR format{};
  format.nSize = sizeof format;
  format.nVersion = 1;
  format.dwFlags = PFD_SUPPORT_OPENGL | flags;
  format.iPixelType = PFD_TYPE_RGBA;
  format.cColorBits = 24;
  format.cDepthBits = 32;
  format.cStencilBits = 8;
  return format;
}

// A memory context with a 32-bit DIB section of the size; height < 0 makes it top-down.
HDC bitmapContext(LONG width, LONG height, DWORD** bits, HBITMAP* bitmap) {
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  *bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(bits), nullptr, 0);
  // The bitmap must be selected before a context is made, because the context takes its buffer
  // size from what dc holds at that time.
  SelectObject(dc, *bitmap);
  return dc;
}

HGLRC makeContext(HDC dc, DWORD flags) {
  PIXELFORMATDESCRIPTOR format = descriptor(flags);
  int chosen = ChoosePixelFormat(dc, &format);
  // wglCreateContext refuses a device context without a pixel format, so this has to come first.
  EXPECT_TRUE(SetPixelFormat(dc, chosen, &format));
  HGLRC context = wglCreateContext(dc);
  EXPECT_NE(context, nullptr);
  EXPECT_TRUE(wglMakeCurrent(dc, context));
  return context;
}

// Red lower half, blue upper half of the picture, as OpenGL counts rows from the bottom.
void drawHalves(LONG width, LONG height) {
  glViewport(0, 0, width, height);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  // gluOrtho2D multiplies the current matrix, so without this reset a second picture in the same
  // context would also be scaled by the first one's projection.
  glLoadIdentity();
  gluOrtho2D(0, width, 0, height);
  glColor3f(1, 0, 0);
  glRectf(0, 0, static_cast<GLfloat>(width), height / 2.0f);
}

}  // namespace

TEST(Wgl, ChoosesBitmapOrWindowFormats) {
  HDC dc = CreateCompatibleDC(nullptr);
  PIXELFORMATDESCRIPTOR format = descriptor(PFD_DRAW_TO_BITMAP);
  // The descriptor's flags decide the answer, so a new memory context with no bitmap selected into
  // it is enough.
  EXPECT_EQ(ChoosePixelFormat(dc, &format), 2);
  format = descriptor(PFD_DRAW_TO_WINDOW | PFD_DOUBLEBUFFER);
  EXPECT_EQ(ChoosePixelFormat(dc, &format), 1);
  format.dwFlags &= ~PFD_SUPPORT_OPENGL;
  EXPECT_EQ(ChoosePixelFormat(dc, &format), 0);
  // No format set yet: no context.
  EXPECT_EQ(wglCreateContext(dc), nullptr);
  DeleteDC(dc);
}

// glFinish leaves the picture in the bitmap's pixels, in the bitmap's own row order.
TEST(Wgl, BitmapHoldsThePictureAfterFinish) {
  for (LONG height : {6L, -6L}) {
    DWORD* bits = nullptr;
    HBITMAP bitmap = nullptr;
    HDC dc = bitmapContext(8, height, &bits, &bitmap);
    HGLRC context = makeContext(dc, PFD_DRAW_TO_BITMAP);
    drawHalves(8, 6);
    glFinish();
    const DWORD red = 0xff0000, blue = 0x0000ff;
    // Rows are 8 pixels wide, so bits + 40 is the last of the 6 rows in memory: the top of the
    // picture in a bottom-up bitmap, the bottom in a top-down one.
    const DWORD* bottomRow = height > 0 ? bits : bits + 5 * 8;
    const DWORD* topRow = height > 0 ? bits + 5 * 8 : bits;
    // The mask drops the fourth byte, which is not part of the colour.
    EXPECT_EQ(bottomRow[3] & 0xffffff, red) << height;
    EXPECT_EQ(topRow[3] & 0xffffff, blue) << height;
    EXPECT_TRUE(wglDeleteContext(context));
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
}

LRESULT CALLBACK plainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// SwapBuffers puts the picture on the window; made current again, the context takes the
// window's new size.
TEST(Wgl, SwapBuffersPutsThePictureOnTheWindow) {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = plainProcedure;
  windowClass.lpszClassName = "WglTestWindow";
  ASSERT_NE(RegisterClassExA(&windowClass), 0);
  HWND window = CreateWindowExA(0, "WglTestWindow", "", WS_OVERLAPPEDWINDOW, 0, 0, 10, 4, nullptr, nullptr,
                                nullptr, nullptr);
  HDC dc = GetDC(window);
  HGLRC context = makeContext(dc, PFD_DRAW_TO_WINDOW | PFD_DOUBLEBUFFER);
  // Starts from an empty list, so that the two swaps account for the two records expected below.
  kwin32::hooks::clearDrawRecords();
  drawHalves(10, 4);
  EXPECT_TRUE(SwapBuffers(dc));
  SetWindowPos(window, nullptr, 0, 0, 6, 2, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_TRUE(wglMakeCurrent(dc, context));
  drawHalves(6, 2);
  EXPECT_TRUE(SwapBuffers(dc));
  auto records = kwin32::hooks::drawRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].window, window);
  // The whole 10 x 4 window counts as client area here, which gives 40 pixels; after the resize to
  // 6 x 2 the second record has 12.
  ASSERT_EQ(records[0].pixels.size(), 40u);
  EXPECT_EQ(records[0].pixels[0] & 0xffffff, 0x0000ffu);   // top left: blue
  EXPECT_EQ(records[0].pixels[39] & 0xffffff, 0xff0000u);  // bottom right: red
  EXPECT_EQ(records[1].pixels.size(), 12u);
  wglDeleteContext(context);
  ReleaseDC(window, dc);
  DestroyWindow(window);
  UnregisterClassA("WglTestWindow", nullptr);
}
