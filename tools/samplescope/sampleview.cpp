/*
 * Draws stored samples as coloured hexagons and turns mouse drags into camera moves. The camera
 * follows from two points, eye and target: frame sets them from the samples' bounds, and orbit,
 * pan and dolly change them by the cursor's travel since the drag's last position. Each drag step
 * moves the points, stores the cursor position, rebuilds the camera with lookFromEye, redraws and
 * then wraps the cursor. attach or initOffscreen has to succeed before drawing, as they give the
 * view its surface and camera.
 */
#include "sampleview.h"

#include "foundation/packedcolor.h"
#include "samplescope/irradiancemap/irradiancemap.h"
#include "winsysmetrics.h"
#include "winwindow.h"

#include <cmath>
#include <numbers>

using KUtils::Color;
using KUtils::IrradianceSample;
using KUtils::Vector;

namespace {

constexpr float degrees = std::numbers::pi_v<float> / 180.0f;
constexpr int startWidth = 640;
constexpr int startHeight = 400;

class DiscDrawer final : public KUtils::IrradianceSampleCallback {
 public:
  explicit DiscDrawer(GlView& view) : view_(view) {}
  int processSample(const IrradianceSample* sample) override {
    drawSampleDisc(view_, *sample);
    return 1;
  }

 private:
  GlView& view_;
};

class BoxWidener final : public KUtils::IrradianceSampleCallback {
 public:
  int processSample(const IrradianceSample* sample) override {
    const Vector& p = sample->position;
    low = Vector(std::fmin(low.x, p.x), std::fmin(low.y, p.y), std::fmin(low.z, p.z));
    high = Vector(std::fmax(high.x, p.x), std::fmax(high.y, p.y), std::fmax(high.z, p.z));
    return 1;
  }

  // Starts inside out, low above high, so that the first sample sets both corners.
  Vector low{1e20f, 1e20f, 1e20f};
  Vector high{-1e20f, -1e20f, -1e20f};
};

// The cast to short keeps the sign: a captured drag can go left of or above the window, where
// 0xffff means -1 and not 65535.
int messageX(LPARAM lParam) { return static_cast<short>(lParam & 0xffff); }
int messageY(LPARAM lParam) { return static_cast<short>((lParam >> 16) & 0xffff); }

}  // namespace

Color discColor(const IrradianceSample& sample) { return unpackColor(sample.color); }

void discAxes(const Vector& n, Vector* u, Vector* w) {
  Vector axis = n ^ Vector(0.643782f, 0.98432f, 0.324632f);
  // A normal nearly parallel to the first helper vector gives a cross product near zero, which has
  // no usable direction; the second helper points elsewhere.
  if (axis.lengthSqr() < 1e-12f) axis = n ^ Vector(0.432902f, 0.43223f, 0.908953f);
  *u = KUtils::normalize(axis);
  *w = KUtils::normalize(n ^ *u);
}

void drawSampleDisc(GlView& view, const IrradianceSample& sample) {
  Vector u, w;
  discAxes(sample.normal, &u, &w);
  // Grows with the root of size: 6.25 gives 0.2 * 2.5 = 0.5.
  const float radius = 0.2f * std::sqrt(sample.size);
  const Color colour = discColor(sample);
  const Vector& p = sample.position;
  auto rim = [&](int i) {
    const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / 6.0f;
    return p + u * (radius * std::cos(angle)) + w * (radius * std::sin(angle));
  };
  // Neighbouring triangles share a rim point, and rim(6), a full turn, meets rim(0) to close the
  // hexagon.
  for (int i = 0; i < 6; ++i) view.drawTriangle(p, rim(i), rim(i + 1), colour);
}

SampleView::SampleView() {
  camera_.fieldOfView = std::numbers::pi_v<float> / 4.0f;
  camera_.apertureRadius = 0.0f;
  camera_.imageWidth = static_cast<float>(startWidth);
  camera_.imageHeight = static_cast<float>(startHeight);
  // The width of the image plane at distance 1, shared among the pixels: 2 * tan(22.5 degrees) /
  // 640 is about 0.0013.
  camera_.pixelScaleX = camera_.pixelScaleY = 2.0f * std::tan(camera_.fieldOfView / 2.0f) / startWidth;
}

bool SampleView::attach(HWND window) {
  window_ = window;
  drags_.bind(window);
  drags_.clear();
  if (!view_.attach(window)) return false;
  view_.setCamera(&camera_);
  view_.setBackground(Color(0.25f, 0.25f, 0.25f));
  return true;
}

bool SampleView::initOffscreen(int width, int height) {
  if (!view_.initOffscreen(width, height)) return false;
  camera_.imageWidth = static_cast<float>(width);
  camera_.imageHeight = static_cast<float>(height);
  camera_.pixelScaleX = camera_.pixelScaleY = 2.0f * std::tan(camera_.fieldOfView / 2.0f) / width;
  view_.setCamera(&camera_);
  view_.setBackground(Color(0.25f, 0.25f, 0.25f));
  return true;
}

void SampleView::resize(int width, int height, KUtils::IrradianceMap* map) {
  camera_.imageWidth = static_cast<float>(width);
  camera_.imageHeight = static_cast<float>(height);
  // At width 0 the scales keep their last values, as the division would make them infinite.
  if (width > 0)
    camera_.pixelScaleX = camera_.pixelScaleY = 2.0f * std::tan(camera_.fieldOfView / 2.0f) / width;
  view_.resize();
  redraw(map);
}

// Moves the camera without drawing; the picture changes at the next redraw. A box from (0, 0, 0)
// to (2, 2, 1) has diagonal 3, so the eye goes to (1, -2, 2) and the far distance is 12.
void SampleView::frame(KUtils::IrradianceMap* map) {
  BoxWidener box;
  if (map) map->iterateSamples(0, &box);
  const Vector centre = (box.low + box.high) * 0.5f;
  const float diagonal = (box.high - box.low).length();
  target_ = centre;
  eye_ = Vector(centre.x, centre.y - diagonal, centre.z + diagonal / 2.0f);
  view_.setFarDistance(4.0f * diagonal);
  lookFromEye();
}

void SampleView::redraw(KUtils::IrradianceMap* map) {
  view_.beginFrame();
  if (map) {
    DiscDrawer drawer(view_);
    map->iterateSamples(0, &drawer);
  }
  view_.present(nullptr);
}

void SampleView::lookFromEye() { camera_.setLookAt(eye_, target_, Vector(0.0f, 0.0f, 1.0f)); }

bool SampleView::mouseMessage(UINT message, WPARAM wParam, LPARAM lParam, KUtils::IrradianceMap* map) {
  const int x = messageX(lParam), y = messageY(lParam);
  DragStack::Entry& drag = drags_.current();
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      // A second button pressed during a drag is ignored, so the first drag keeps its mode.
      if (drag.mode != DragStack::noDrag) return true;
      int mode = DragStack::dollyDrag;
      if (message == WM_LBUTTONDOWN) mode = (wParam & MK_SHIFT) ? DragStack::panDrag : DragStack::orbitDrag;
      if (message == WM_MBUTTONDOWN) mode = DragStack::panDrag;
      drags_.push(mode, x, y);
      return true;
    }
    case WM_LBUTTONUP:
      // Shift counts only at the press, so a left release ends an orbit or a pan whatever the keys
      // are now.
      if (drag.mode == DragStack::orbitDrag || drag.mode == DragStack::panDrag) drags_.pop();
      return true;
    case WM_MBUTTONUP:
      if (drag.mode == DragStack::panDrag) drags_.pop();
      return true;
    case WM_RBUTTONUP:
      if (drag.mode == DragStack::dollyDrag) drags_.pop();
      return true;
    case WM_MOUSEMOVE:
      if (drag.mode == DragStack::noDrag) return true;
      if (drag.mode == DragStack::orbitDrag) orbit(x, y);
      if (drag.mode == DragStack::panDrag) pan(x, y);
      if (drag.mode == DragStack::dollyDrag) dolly(y);
      // Stored after the step, which needs the old position for its difference, and before
      // wrapCursor, which shifts the stored one.
      drag.lastX = x;
      drag.lastY = y;
      lookFromEye();
      redraw(map);
      wrapCursor(drag.captureWindow, x, y);
      return true;
    default:
      return false;
  }
}

// Turns the eye about the vertical axis by a1, then tilts it by a2 in the upright plane through
// the target. At 0.6 degrees a pixel, 150 pixels make a quarter turn. h is the horizontal
// distance; scaling x1 and y1 by h2 / h keeps the heading while the height changes.
void SampleView::orbit(int x, int y) {
  const DragStack::Entry& drag = drags_.current();
  const float a1 = static_cast<float>(drag.lastX - x) * 0.6f * degrees;
  const float a2 = static_cast<float>(y - drag.lastY) * 0.6f * degrees;
  const Vector o = eye_ - target_;
  const float x1 = o.x * std::cos(a1) - o.y * std::sin(a1);
  const float y1 = o.x * std::sin(a1) + o.y * std::cos(a1);
  const float h = std::sqrt(x1 * x1 + y1 * y1);
  const float h2 = h * std::cos(a2) - o.z * std::sin(a2);
  const float z2 = o.z * std::cos(a2) + h * std::sin(a2);
  eye_ = target_ + Vector(x1 * h2 / h, y1 * h2 / h, z2);
}

void SampleView::pan(int x, int y) {
  const DragStack::Entry& drag = drags_.current();
  // Steps grow with the distance, so a pan looks alike near and far: at distance 3, 100 pixels
  // move 0.6. Screen y runs downwards, hence the opposite signs below.
  const float step = 0.002f * (eye_ - target_).length();
  const Vector move = camera_.right * (-static_cast<float>(x - drag.lastX) * step) +
                      camera_.up * (static_cast<float>(y - drag.lastY) * step);
  eye_ = eye_ + move;
  target_ = target_ + move;
}

void SampleView::dolly(int y) {
  // Each pixel scales the distance by 1%, so equal travel back undoes a move: 100 pixels up give
  // 0.366 of the distance, 100 down about 2.73 times it.
  const float factor = std::pow(0.99f, static_cast<float>(drags_.current().lastY - y));
  eye_ = target_ + (eye_ - target_) * factor;
}

void SampleView::wrapCursor(HWND window, int x, int y) {
  RECT bounds;
  if (window == nullptr || !GetWindowRect(window, &bounds)) return;
  const int screenX = bounds.left + x, screenY = bounds.top + y;
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  DragStack::Entry& drag = drags_.current();
  if (screenX > width - 5) {
    SetCursorPos(5, screenY);
    // The stored position shifts along with the cursor; otherwise the next move would count the
    // jump as a drag across the whole screen. At width 1920 lastX drops by 1915.
    drag.lastX += 5 - width;
  } else if (screenX < 5) {
    SetCursorPos(width - 5, screenY);
    drag.lastX += width - 5;
  }
  if (screenY > height - 5) {
    SetCursorPos(screenX, 5);
    drag.lastY += 5 - height;
  } else if (screenY < 5) {
    SetCursorPos(screenX, height - 5);
    drag.lastY += height - 5;
  }
}
