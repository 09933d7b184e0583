// OpenGL 1.1 with GLU, and the WGL calls that give a device context a pixel format and an OpenGL
// context. Contexts are Mesa's software rasteriser through EGL without a display, so they work
// on a machine with neither GPU nor screen. Each context draws into an off-screen buffer of its
// device context's size: a memory context's selected bitmap (PFD_DRAW_TO_BITMAP), whose pixels
// hold the picture once glFinish returns, or a window's client area (PFD_DRAW_TO_WINDOW), which
// SwapBuffers puts on the window's device context with SetDIBitsToDevice.
#pragma once

#include "wintypes.h"

#include <GL/gl.h>
#include <GL/glu.h>

#define PFD_TYPE_RGBA 0
#define PFD_MAIN_PLANE 0
#define PFD_DOUBLEBUFFER 0x00000001
#define PFD_DRAW_TO_WINDOW 0x00000004
#define PFD_DRAW_TO_BITMAP 0x00000008
#define PFD_SUPPORT_OPENGL 0x00000020

typedef struct tagPIXELFORMATDESCRIPTOR {
  WORD nSize;
  WORD nVersion;
  DWORD dwFlags;
  BYTE iPixelType;
  BYTE cColorBits;
  BYTE cRedBits;
  BYTE cRedShift;
  BYTE cGreenBits;
  BYTE cGreenShift;
  BYTE cBlueBits;
  BYTE cBlueShift;
  BYTE cAlphaBits;
  BYTE cAlphaShift;
  BYTE cAccumBits;
  BYTE cAccumRedBits;
  BYTE cAccumGreenBits;
  BYTE cAccumBlueBits;
  BYTE cAccumAlphaBits;
  BYTE cDepthBits;
  BYTE cStencilBits;
  BYTE cAuxBuffers;
  BYTE iLayerType;
  BYTE bReserved;
  DWORD dwLayerMask;
  DWORD dwVisibleMask;
  DWORD dwDamageMask;
} PIXELFORMATDESCRIPTOR, *LPPIXELFORMATDESCRIPTOR;

// The format closest to the descriptor: 1 draws to a window (double-buffered), 2 to a bitmap.
// 0 without PFD_SUPPORT_OPENGL or for an unknown device context.
int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor);
// Once per device context; FALSE for an unknown format or a second, different one.
BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* descriptor);
// A context for the device context's pixel format; null (with the last error set) when the
// context has none, a bitmap context has no bitmap beyond its own 1 x 1 one, or EGL cannot
// make one.
HGLRC wglCreateContext(HDC dc);
// Makes the context current on the calling thread, drawing on dc; null context makes none
// current. The off-screen buffer follows the surface's size at every call.
BOOL wglMakeCurrent(HDC dc, HGLRC context);
BOOL wglDeleteContext(HGLRC context);
// A window's picture goes to its device context; the buffer then takes the client area's new
// size, should it have changed.
BOOL SwapBuffers(HDC dc);
