/*
 * Records what objects draw and, in pick mode, measures how close it comes to the hit region.
 * Points pass through the current transform and the pixel scale in project, and hit keeps the
 * nearest distance found. Set the transform, colours, limits and region before drawing, and call
 * clearHitCode before each new test, since hits accumulate.
 */
#include "host/graphicswindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void MakeHitRegion(HitRegion &hr, int type, int crossing, int epsilon, IPoint2 *p) {
  hr.type = type == HITTYPE_POINT ? POINT_RGN : type;
  hr.crossing = crossing;
  hr.epsilon = epsilon;
  // A null p leaves the region's point as it was.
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
  case COLOR_CAMERA_OBJ:
    return Point3(0.34f, 0.52f, 0.85f);
  case COLOR_CAMERA_CONE:
    return Point3(0.53f, 0.6f, 0.88f);
  case COLOR_TARGET_LINE:
    return Point3(0.31f, 0.31f, 0.68f);
  default:
    return Point3(0.0f, 0.0f, 0.0f);
  }
}

void GraphicsWindow::setColor(ColorType type, float r, float g, float b) {
  Point3 &colour = type == LINE_COLOR ? lineColour_ : type == FILL_COLOR ? fillColour_ : textColour_;
  colour = Point3(r, g, b);
}

void GraphicsWindow::clearPolylines() {
  polylines_.clear();
  texts_.clear();
}

void GraphicsWindow::clearHitCode() {
  // The distance is also 0 after a direct hit, so checkHitCode must be asked before it is trusted.
  hit_ = FALSE;
  hitDistance_ = 0;
}

IPoint2 GraphicsWindow::project(const Point3 &p) const {
  Point3 world = p * transform_;
  // Depth is dropped and each coordinate is rounded to the nearest pixel: x = 5 at 2 units per
  // pixel becomes 3.
  return IPoint2(int(std::lround(world.x / worldPerPixel_)), int(std::lround(world.y / worldPerPixel_)));
}

float GraphicsWindow::distanceToSegment(const Point3 &a, const Point3 &b) const {
  IPoint2 pa = project(a), pb = project(b);
  float dx = float(pb.x - pa.x), dy = float(pb.y - pa.y);
  float px = float(region_->pt.x - pa.x), py = float(region_->pt.y - pa.y);
  float length2 = dx * dx + dy * dy;
  // Clamping keeps the nearest point on the segment; a zero-length one uses its start. From (0,0)
  // to (10,0) with the region at (13,4), u is cut from 1.3 to 1 and the distance is 5.
  float u = length2 > 0.0f ? std::clamp((px * dx + py * dy) / length2, 0.0f, 1.0f) : 0.0f;
  return std::hypot(px - u * dx, py - u * dy);
}

void GraphicsWindow::hit(float distance) {
  // Fractions are cut off, so 2.9 pixels counts as 2.
  const DWORD pixels = DWORD(distance);
  if (!hit_ || pixels < hitDistance_) hitDistance_ = pixels;
  hit_ = TRUE;
}

void GraphicsWindow::draw(int ct, const Point3 *xyz, bool closed, const Point3 &colour, bool filled) {
  const bool picking = (limits_ & GW_PICK) != 0;
  polylines_.push_back({std::vector<Point3>(xyz, xyz + ct), closed, transform_, colour, picking, filled});
  if (!picking || region_ == nullptr) return;
  // A closed line of three points has three segments, an open one two. A single point is tested as
  // a segment onto itself, which the modulo below provides.
  const int segments = ct == 1 ? 1 : closed ? ct : ct - 1;
  for (int i = 0; i < segments; i++) {
    const float d = distanceToSegment(xyz[i], xyz[(i + 1) % ct]);
    if (d <= float(region_->epsilon)) hit(d);
  }
}

void GraphicsWindow::polyline(int ct, Point3 *xyz, Point3 *, int closed, int *) {
  if (ct <= 0 || xyz == nullptr) return;
  draw(ct, xyz, closed != 0, lineColour_, false);
}

void GraphicsWindow::segment(Point3 *xyz, int vis) {
  if (xyz != nullptr && vis) draw(2, xyz, false, lineColour_, false);
}

void GraphicsWindow::triangleN(Point3 *xyz, Point3 *, Point3 *) {
  if (xyz == nullptr) return;
  // Draws first, so the edges are also tested and a point just outside can still hit within
  // epsilon.
  draw(3, xyz, true, fillColour_, true);
  if (!(limits_ & GW_PICK) || region_ == nullptr) return;
  // Inside when the point lies on one side of all three edges, whichever way the corners turn.
  IPoint2 c[3] = {project(xyz[0]), project(xyz[1]), project(xyz[2])};
  int positive = 0, negative = 0;
  for (int i = 0; i < 3; i++) {
    const IPoint2 &a = c[i], &b = c[(i + 1) % 3];
    // Widened before multiplying so that large pixel coordinates do not overflow the product.
    const long long side = (long long)(b.x - a.x) * (region_->pt.y - a.y) -
                           (long long)(b.y - a.y) * (region_->pt.x - a.x);
    positive += side > 0;
    negative += side < 0;
  }
  // A zero side counts for neither sign, so a point on an edge is inside. Distance 0 beats any
  // edge distance.
  if (positive == 0 || negative == 0) hit(0.0f);
}

void GraphicsWindow::transPoint(const Point3 *in, IPoint3 *out) const {
  const IPoint2 p = project(*in);
  *out = IPoint3(p.x, p.y, 0);
}

void GraphicsWindow::getTextExtents(const char *text, SIZE *size) const {
  *size = SIZE{0, 0};
  HDC dc = CreateCompatibleDC(nullptr);
  // The stock font needs no freeing; only the DC is deleted.
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  GetTextExtentPoint32A(dc, text, text != nullptr ? int(std::strlen(text)) : 0, size);
  DeleteDC(dc);
}

void GraphicsWindow::wText(IPoint3 *xyz, const char *text) {
  if (xyz != nullptr && text != nullptr) texts_.push_back({text, *xyz, textColour_});
}
