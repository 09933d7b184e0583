// The irradiance map as a cloud of discs, one per sample in its tangent plane, seen through a
// camera that orbits, pans and dollies about a target point with the mouse. Drawing and the mouse
// run on the window thread; the loader thread frames the view once, while the window may paint.
#pragma once

#include "dragstack.h"
#include "glview.h"
#include "lensik/cameraprojection.h"
#include "sobrane/irradiancesample.h"
#include "sobrane/vector.h"
#include "wintypes.h"

namespace KUtils {
class IrradianceMap;
}

// The colour of a sample's disc: its packed irradiance, unclamped.
KUtils::Color discColor(const KUtils::IrradianceSample& sample);
// The unit axes (u, w) of the disc's plane for the unit normal n.
void discAxes(const KUtils::Vector& n, KUtils::Vector* u, KUtils::Vector* w);
// Six unlit triangles about the sample's position, of radius 0.2 * sqrt(size).
void drawSampleDisc(GlView& view, const KUtils::IrradianceSample& sample);

class SampleView {
 public:
  SampleView();
  // At window creation: the drags capture to the window, the view draws on it through the
  // camera on a (0.25, 0.25, 0.25) background. false when no OpenGL context can be had.
  bool attach(HWND window);
  // The same view off screen, width x height pixels.
  bool initOffscreen(int width, int height);
  // The client size: the camera's image size and pixel scales, the viewport, and a redraw.
  void resize(int width, int height, KUtils::IrradianceMap* map);
  // Target at the centre of the samples' box, eye a diagonal back and half up, far distance four
  // diagonals.
  void frame(KUtils::IrradianceMap* map);
  // Draws every sample of map (none when null) and presents the picture.
  void redraw(KUtils::IrradianceMap* map);
  // The mouse messages of the window (moves and the three buttons' presses and releases),
  // redrawing on every drag step; false for any other message.
  bool mouseMessage(UINT message, WPARAM wParam, LPARAM lParam, KUtils::IrradianceMap* map);
  void release() { view_.release(); }

  GlView& glView() { return view_; }
  const lensik::CameraProjection& camera() const { return camera_; }
  const KUtils::Vector& eye() const { return eye_; }
  const KUtils::Vector& target() const { return target_; }
  const DragStack& drags() const { return drags_; }

 private:
  void lookFromEye();
  void orbit(int x, int y);
  void pan(int x, int y);
  void dolly(int y);
  // Keeps a drag going at the screen's edges: the cursor jumps to the opposite edge.
  void wrapCursor(HWND window, int x, int y);

  GlView view_;
  lensik::CameraProjection camera_;
  KUtils::Vector eye_{0.0f, -200.0f, 100.0f};
  KUtils::Vector target_{0.0f, 0.0f, 0.0f};
  DragStack drags_;
  HWND window_ = nullptr;
};
