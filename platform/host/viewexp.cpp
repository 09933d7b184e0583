/*
 * Answers viewport queries from three public scale fields; at worldPerPixel 0.5, pixel (10, 20)
 * maps to (5, 10, 0).
 */
#include "host/viewexp.h"

Point3 ViewExp::SnapPoint(IPoint2 in, IPoint2 &out, Matrix3 *, DWORD) {
  out = in;
  return Point3(float(in.x) * worldPerPixel, float(in.y) * worldPerPixel, 0.0f);
}

float ViewExp::GetVPWorldWidth(const Point3 &) { return worldWidth; }

float ViewExp::NonScalingObjectSize() { return objectSize; }

float ViewExp::GetScreenScaleFactor(const Point3 &) { return 360.0f * worldPerPixel; }

GraphicsWindow *ViewExp::getGW() {
  // Set again on each call, since worldPerPixel is public and may have changed.
  gw_.setWorldPerPixel(worldPerPixel);
  return &gw_;
}
