#include "host/graphicswindow.h"

#include <algorithm>
#include <cmath>

void MakeHitRegion(HitRegion &hr, int type, int crossing, int epsilon, IPoint2 *p) {
  hr.type = type == HITTYPE_POINT ? POINT_RGN : type;
  hr.crossing = crossing;
  hr.epsilon = epsilon;
  if (p != nullptr) hr.pt = *p;
}

Point3 GetUIColor(int which) {
  switch (which) {
  case COLOR_SELECTION:
    return Point3(1.0f, 1.0f, 1.0f);
  case COLOR_FREEZE:
    return Point3(0.53f, 0.53f, 0.53f);
  case COLOR_LIGHT_OBJ:
    return Point3(0.93f, 0.93f, 0.0f);
  case COLOR_TARGET_LINE:
    return Point3(0.31f, 0.31f, 0.71f);
  default:
    return Point3(0.0f, 0.0f, 0.0f);
  }
}

void GraphicsWindow::setColor(ColorType type, float r, float g, float b) {
  if (type == LINE_COLOR) lineColour_ = Point3(r, g, b);
}

void GraphicsWindow::clearHitCode() {
  hit_ = FALSE;
  hitDistance_ = 0;
}

IPoint2 GraphicsWindow::project(const Point3 &p) const {
  Point3 world = p * transform_;
  return IPoint2(int(std::lround(world.x / worldPerPixel_)), int(std::lround(world.y / worldPerPixel_)));
}

float GraphicsWindow::distanceToSegment(const Point3 &a, const Point3 &b) const {
  IPoint2 pa = project(a), pb = project(b);
  float dx = float(pb.x - pa.x), dy = float(pb.y - pa.y);
  float px = float(region_->pt.x - pa.x), py = float(region_->pt.y - pa.y);
  float length2 = dx * dx + dy * dy;
  float u = length2 > 0.0f ? std::clamp((px * dx + py * dy) / length2, 0.0f, 1.0f) : 0.0f;
  return std::hypot(px - u * dx, py - u * dy);
}

void GraphicsWindow::polyline(int ct, Point3 *xyz, Point3 *, int closed, int *) {
  if (ct <= 0 || xyz == nullptr) return;
  bool picking = (limits_ & GW_PICK) != 0;
  polylines_.push_back({std::vector<Point3>(xyz, xyz + ct), closed != 0, transform_, lineColour_, picking});
  if (!picking || region_ == nullptr) return;
  int segments = ct == 1 ? 1 : closed ? ct : ct - 1;
  for (int i = 0; i < segments; i++) {
    float d = distanceToSegment(xyz[i], xyz[(i + 1) % ct]);
    if (d <= float(region_->epsilon)) {
      DWORD distance = DWORD(d);
      if (!hit_ || distance < hitDistance_) hitDistance_ = distance;
      hit_ = TRUE;
    }
  }
}
