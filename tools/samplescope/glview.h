// An OpenGL view: a context on a window's own device context, or off screen on a DIB section,
// with the few drawing primitives the sample viewer uses. It draws through a camera's frame
// (position, right, up, forward) with a 45-degree vertical field of view. Every call but the
// constructor runs on the thread that attached or initialised the view, which owns the context.
#pragma once

#include "sobrane/color.h"
#include "sobrane/vector.h"
#include "wintypes.h"

namespace lensik {
class CameraProjection;
}

class GlView {
 public:
  // The order of the virtual operations is binding; owners keep the view as a member.
  // A memory context with a 32-bit bottom-up DIB section of that size and a context drawing into
  // it; far distance 1000. false when no context can be had.
  virtual bool initOffscreen(int width, int height);
  // Clear colour (r, g, b, 1), clear depth 10000.
  virtual void setBackground(const KUtils::Color& colour);
  // The camera whose frame beginFrame reads; kept, not owned.
  virtual void setCamera(const lensik::CameraProjection* camera);
  virtual void drawLine(const KUtils::Vector& p0, const KUtils::Vector& p1, const KUtils::Color& colour);
  virtual void drawLitLine(const KUtils::Vector& p0, const KUtils::Vector& p1, const KUtils::Vector& normal0,
                           const KUtils::Vector& normal1, const KUtils::Color& colour);
  virtual void drawLitTriangle(const KUtils::Vector& p0, const KUtils::Vector& p1, const KUtils::Vector& p2,
                               const KUtils::Vector& normal0, const KUtils::Vector& normal1,
                               const KUtils::Vector& normal2, const KUtils::Color& colour);

  // A double-buffered context on the window's device context, sized to its client area. false
  // when no context can be had.
  bool attach(HWND window);
  void setFarDistance(float distance) { farDistance_ = distance; }
  float farDistance() const { return farDistance_; }
  // Takes the window's client size and sets the viewport to it.
  void resize();
  // Clears, sets the camera's projection and view, depth test, two lights and the material.
  void beginFrame();
  void drawTriangle(const KUtils::Vector& p0, const KUtils::Vector& p1, const KUtils::Vector& p2,
                    const KUtils::Color& colour);
  // Finishes the frame: off screen, copies the image to dc at (0, 0) when dc is given;
  // attached, swaps the buffers onto the window.
  void present(HDC dc);
  // Frees the context and the device context (with the DIB section off screen).
  void release();
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  bool setUpContext(DWORD drawFlags);

  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HBITMAP dib_ = nullptr;
  void* bits_ = nullptr;
  HGDIOBJ replaced_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  bool offscreen_ = false;
  HGLRC context_ = nullptr;
  const lensik::CameraProjection* camera_ = nullptr;
  float farDistance_ = 0.0f;
};
