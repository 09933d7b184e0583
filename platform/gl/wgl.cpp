/*
 * Backs each WGL context with an EGL context and an off-screen pbuffer, and copies the picture to
 * where the device context shows it. A device context first needs a pixel format; then a context
 * is created and made current, and drawing goes to the pbuffer. From there glFinish writes into a
 * selected bitmap, while SwapBuffers sends the pixels to the device context. The current context
 * and its device context are kept per thread; the table of pixel formats is shared by the process
 * under a mutex.
 */
#include "wgl.h"

#include "wingdi.h"
#include "wingdidata.h"
#include "winerror.h"
#include "winwindow.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int windowFormat = 1;
constexpr int bitmapFormat = 2;

// An HGLRC is a pointer to one of these: wglCreateContext hands it out and wglDeleteContext frees
// it, so a handle must not be used after that. width and height are the size asked for surface,
// and the code that reads pixels relies on them.
struct Context {
  EGLContext egl = EGL_NO_CONTEXT;
  EGLConfig config = nullptr;
  EGLSurface surface = EGL_NO_SURFACE;
  LONG width = 0;
  LONG height = 0;
};

// The thread's current context and the device context it draws on: glFinish fills a bitmap's
// pixels from it.
thread_local Context* currentContext = nullptr;
thread_local HDC currentDc = nullptr;

std::mutex& wglMutex() {
  // Never deleted, so it stays usable by code that runs while the program exits.
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::map<HDC, int>& pixelFormats() {
  static auto* formats = new std::map<HDC, int>;
  return *formats;
}

// One display for the process, without a window system: Mesa's surfaceless platform.
EGLDisplay display() {
  // The initialiser runs once, even when threads race for it, and a failure is kept as
  // EGL_NO_DISPLAY for later calls.
  static EGLDisplay shared = [] {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) return EGL_NO_DISPLAY;
    EGLDisplay made = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (made == EGL_NO_DISPLAY || !eglInitialize(made, nullptr, nullptr)) return EGL_NO_DISPLAY;
    return made;
  }();
  return shared;
}

// The pixels a device context shows: its bitmap's size, or its window's client size.
bool surfaceSize(HDC dc, LONG* width, LONG* height) {
  kwin32::DrawingSurface surface;
  if (!kwin32::drawingSurface(dc, &surface)) return false;
  if (surface.window) {
    RECT client;
    if (!GetClientRect(surface.window, &client)) return false;
    *width = client.right - client.left;
    *height = client.bottom - client.top;
  } else {
    *width = surface.width;
    *height = surface.height;
  }
  // An empty client area counts as failure, so fitSurface returns before it touches the buffer it
  // has.
  return *width > 0 && *height > 0;
}

// Gives the context a buffer of the device context's size; keeps one that fits.
bool fitSurface(Context& context, HDC dc) {
  LONG width = 0, height = 0;
  if (!surfaceSize(dc, &width, &height)) return false;
  if (context.surface != EGL_NO_SURFACE && width == context.width && height == context.height) return true;
  if (context.surface != EGL_NO_SURFACE) {
    // EGL does not free a surface while it is current, so the thread lets go of it first. The
    // caller must then make the context current again, as wglMakeCurrent and SwapBuffers do. The
    // old picture goes with the old buffer.
    if (currentContext == &context) eglMakeCurrent(display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(display(), context.surface);
  }
  const EGLint attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  context.surface = eglCreatePbufferSurface(display(), context.config, attributes);
  context.width = width;
  context.height = height;
  return context.surface != EGL_NO_SURFACE;
}

// The picture of the current buffer as 32-bit pixels (blue, green, red, fourth byte), bottom row
// first, as a bottom-up DIB holds them.
void readPicture(const Context& context, void* pixels) {
  // Rows of 4-byte pixels end on a 4-byte boundary, so no padding is added; pixels must have room
  // for width * height * 4 bytes, 192 for 8 x 6.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, context.width, context.height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
}

}  // namespace

// The program's glFinish is this one (the layer is linked statically): it finishes through the
// driver, then fills the bitmap of a PFD_DRAW_TO_BITMAP context.
extern "C" void glFinish(void) {
  // Looked up through EGL because a call to glFinish by name would come back to this function.
  static auto driverFinish = reinterpret_cast<void (*)()>(eglGetProcAddress("glFinish"));
  if (driverFinish) driverFinish();
  if (currentContext == nullptr) return;
  kwin32::DrawingSurface surface;
  if (!kwin32::drawingSurface(currentDc, &surface) || surface.window || surface.pixels == nullptr) return;
  // Another bitmap may have been selected since the buffer was fitted; copying rows of a different
  // size into it could run past its end.
  if (surface.width != currentContext->width || surface.height != currentContext->height) return;
  readPicture(*currentContext, surface.pixels);
  if (!surface.topDown) return;
  const size_t row = static_cast<size_t>(surface.width);
  // Rows trade places from the outside in: with height 6 the pairs are 0 and 5, 1 and 4, 2 and 3;
  // with an odd height the middle row stays.
  for (LONG y = 0; y < surface.height / 2; ++y)
    std::swap_ranges(surface.pixels + y * row, surface.pixels + (y + 1) * row,
                     surface.pixels + (surface.height - 1 - y) * row);
}

int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor) {
  kwin32::DrawingSurface surface;
  if (descriptor == nullptr || !(descriptor->dwFlags & PFD_SUPPORT_OPENGL) || !kwin32::drawingSurface(dc, &surface))
    return 0;
  // The bitmap flag wins when both are set; the colour, depth and stencil sizes asked for are not
  // looked at.
  return (descriptor->dwFlags & PFD_DRAW_TO_BITMAP) ? bitmapFormat : windowFormat;
}

BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR*) {
  kwin32::DrawingSurface surface;
  if ((format != windowFormat && format != bitmapFormat) || !kwin32::drawingSurface(dc, &surface)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(wglMutex());
  // emplace leaves an existing entry alone: after format 2, setting 2 again is TRUE and setting 1
  // is FALSE.
  auto [it, added] = pixelFormats().emplace(dc, format);
  return added || it->second == format;
}

HGLRC wglCreateContext(HDC dc) {
  {
    // The lock covers the table lookup and is released before the EGL work.
    std::lock_guard<std::mutex> lock(wglMutex());
    if (pixelFormats().find(dc) == pixelFormats().end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  EGLDisplay shown = display();
  // EGL takes the colour, depth and stencil sizes as minimums, so the chosen config may have more.
  const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                           EGL_RED_SIZE,     8,                EGL_GREEN_SIZE,      8,
                           EGL_BLUE_SIZE,    8,                EGL_DEPTH_SIZE,      24,
                           EGL_STENCIL_SIZE, 8,                EGL_NONE};
  auto context = std::make_unique<Context>();
  EGLint found = 0;
  // The API must be bound before eglCreateContext, which makes a context for the API bound on the
  // thread; without this EGL assumes OpenGL ES.
  if (shown == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API) ||
      !eglChooseConfig(shown, wanted, &context->config, 1, &found) || found < 1) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  context->egl = eglCreateContext(shown, context->config, EGL_NO_CONTEXT, nullptr);
  if (context->egl == EGL_NO_CONTEXT || !fitSurface(*context, dc)) {
    if (context->egl != EGL_NO_CONTEXT) eglDestroyContext(shown, context->egl);
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return reinterpret_cast<HGLRC>(context.release());
}

BOOL wglMakeCurrent(HDC dc, HGLRC handle) {
  auto* context = reinterpret_cast<Context*>(handle);
  if (context == nullptr) {
    currentContext = nullptr;
    currentDc = nullptr;
    return eglMakeCurrent(display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  // The buffer is fitted first because that may replace it, and the bind needs the new one.
  if (!fitSurface(*context, dc) || !eglMakeCurrent(display(), context->surface, context->surface, context->egl))
    return FALSE;
  currentContext = context;
  currentDc = dc;
  return TRUE;
}

BOOL wglDeleteContext(HGLRC handle) {
  auto* context = reinterpret_cast<Context*>(handle);
  if (context == nullptr) return FALSE;
  // Clears the thread's pointers first, so that a later glFinish or SwapBuffers here does not use
  // the deleted context.
  if (currentContext == context) wglMakeCurrent(nullptr, nullptr);
  eglDestroySurface(display(), context->surface);
  eglDestroyContext(display(), context->egl);
  delete context;
  return TRUE;
}

BOOL SwapBuffers(HDC dc) {
  if (currentContext == nullptr || currentDc != dc) return FALSE;
  Context& context = *currentContext;
  std::vector<DWORD> pixels(static_cast<size_t>(context.width) * static_cast<size_t>(context.height));
  readPicture(context, pixels.data());
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = context.width;
  // A positive height means bottom row first, the order readPicture delivers, so no flip is
  // needed.
  info.bmiHeader.biHeight = context.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, 0, 0, context.width, context.height, 0, 0, 0, context.height, pixels.data(), &info,
                    DIB_RGB_COLORS);
  // The rebind is needed because fitSurface may have replaced the buffer and left nothing current.
  // FALSE from here can follow a picture that was already sent.
  return fitSurface(context, dc) && eglMakeCurrent(display(), context.surface, context.surface, context.egl);
}
