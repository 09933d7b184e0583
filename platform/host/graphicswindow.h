// A viewport's drawing surface as objects see it when they draw themselves or are hit tested.
// Headless: the window projects world points onto the top view at the viewport's scale (x and y
// over the world units per pixel), records every polyline it is given, and in pick mode tests
// the projected segments against the hit region.
#pragma once

#include "host/matrix3.h"
#include "host/point.h"

#include <windows.h>

#include <vector>

// Hit regions: the type and how a region meets a shape.
constexpr int POINT_RGN = 0x0001;
constexpr int HITTYPE_POINT = 1;

// A screen region that picks shapes: a point with the pick radius epsilon in pixels.
class HitRegion {
public:
  int type = POINT_RGN;
  int crossing = 0;
  int epsilon = 0;
  IPoint2 pt;
};

// The region of a hit test of the given type at p.
void MakeHitRegion(HitRegion &hr, int type, int crossing, int epsilon, IPoint2 *p);

// Flags of an object's hit test: stop at the first hit.
constexpr int HIT_ABORTONHIT = 0x0004;

// Render limits: pick mode tests drawn shapes against the hit region instead of drawing them.
constexpr DWORD GW_WIREFRAME = 0x0001;
constexpr DWORD GW_PICK = 0x0100;

// The colour a setColor call sets.
enum ColorType { LINE_COLOR = 0, FILL_COLOR = 1, TEXT_COLOR = 2 };

// The host's interface colours.
constexpr int COLOR_SELECTION = 0;
constexpr int COLOR_FREEZE = 1;
constexpr int COLOR_LIGHT_OBJ = 2;
constexpr int COLOR_TARGET_LINE = 3;
Point3 GetUIColor(int which);

class GraphicsWindow {
public:
  // A polyline as it was drawn: its points in object space, the transform at the time, the line
  // colour and whether it was drawn in pick mode.
  struct Polyline {
    std::vector<Point3> points;
    bool closed;
    Matrix3 transform;
    Point3 colour;
    bool picking;
  };

  void setTransform(const Matrix3 &m) { transform_ = m; }
  void setColor(ColorType type, float r, float g, float b);
  void setColor(ColorType type, Point3 c) { setColor(type, c.x, c.y, c.z); }
  void setRndLimits(DWORD limits) { limits_ = limits; }
  DWORD getRndLimits() const { return limits_; }
  void setHitRegion(HitRegion *region) { region_ = region; }
  void clearHitCode();
  BOOL checkHitCode() const { return hit_; }
  // The pixel distance of the nearest hit since clearHitCode.
  DWORD getHitDistance() const { return hitDistance_; }
  // ct points at xyz (rgb, per-point colours, and es, edge flags, are not used); closed joins
  // the last point to the first.
  void polyline(int ct, Point3 *xyz, Point3 *rgb, int closed, int *es);

  // World units per pixel of the headless top view.
  void setWorldPerPixel(float scale) { worldPerPixel_ = scale; }
  const std::vector<Polyline> &polylines() const { return polylines_; }
  void clearPolylines() { polylines_.clear(); }

private:
  IPoint2 project(const Point3 &p) const;
  float distanceToSegment(const Point3 &a, const Point3 &b) const;

  Matrix3 transform_{TRUE};
  Point3 lineColour_{0.0f, 0.0f, 0.0f};
  DWORD limits_ = GW_WIREFRAME;
  HitRegion *region_ = nullptr;
  BOOL hit_ = FALSE;
  DWORD hitDistance_ = 0;
  float worldPerPixel_ = 1.0f;
  std::vector<Polyline> polylines_;
};
