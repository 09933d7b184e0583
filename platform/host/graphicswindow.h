// A viewport's drawing surface as objects see it when they draw themselves or are hit tested.
// Headless: the window projects world points onto the top view at the viewport's scale (x and y
// over the world units per pixel), records every polyline, segment, triangle and text it is
// given, and in pick mode tests the projected lines (and triangles' insides) against the hit
// region. Text is measured in the default GUI font and never hit.
#pragma once

#include "host/matrix3.h"
#include "host/point.h"

#include <windows.h>

#include <string>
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
constexpr int COLOR_FREEZE = 2;
constexpr int COLOR_LIGHT_OBJ = 35;
constexpr int COLOR_CAMERA_OBJ = 30;
constexpr int COLOR_CAMERA_CONE = 31;
constexpr int COLOR_TARGET_LINE = 36;
Point3 GetUIColor(int which);

class GraphicsWindow {
public:
  // A polyline as it was drawn: its points in object space, the transform at the time, the line
  // colour (the fill colour for a triangle) and whether it was drawn in pick mode. A segment is
  // an open polyline of two points, a triangle a closed filled one of three.
  struct Polyline {
    std::vector<Point3> points;
    bool closed;
    Matrix3 transform;
    Point3 colour;
    bool picking;
    bool filled;
  };
  // A text drawn at a screen position, in the text colour of the time.
  struct Text {
    std::string text;
    IPoint3 position;
    Point3 colour;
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
  // Batches of segments and of triangles; the headless window draws each at once.
  void startSegments() {}
  void endSegments() {}
  // The line xyz[0]-xyz[1]; an invisible one (vis 0) draws nothing.
  void segment(Point3 *xyz, int vis);
  void startTriangles() {}
  void endTriangles() {}
  // A filled triangle in the fill colour; nor and uvw (its corners' normals and texture
  // coordinates) are not used.
  void triangleN(Point3 *xyz, Point3 *nor, Point3 *uvw);
  // The screen position of an object-space point under the current transform.
  void transPoint(const Point3 *in, IPoint3 *out) const;
  // The size in pixels of text in the window's font.
  void getTextExtents(const char *text, SIZE *size) const;
  // text at a screen position in the text colour.
  void wText(IPoint3 *xyz, const char *text);

  // World units per pixel of the headless top view.
  void setWorldPerPixel(float scale) { worldPerPixel_ = scale; }
  const std::vector<Polyline> &polylines() const { return polylines_; }
  const std::vector<Text> &texts() const { return texts_; }
  // Forgets what was drawn: polylines and texts.
  void clearPolylines();

private:
  IPoint2 project(const Point3 &p) const;
  float distanceToSegment(const Point3 &a, const Point3 &b) const;
  // Records the lines and, in pick mode, tests them against the region.
  void draw(int ct, const Point3 *xyz, bool closed, const Point3 &colour, bool filled);
  void hit(float distance);

  Matrix3 transform_{TRUE};
  Point3 lineColour_{0.0f, 0.0f, 0.0f};
  Point3 fillColour_{0.0f, 0.0f, 0.0f};
  Point3 textColour_{0.0f, 0.0f, 0.0f};
  DWORD limits_ = GW_WIREFRAME;
  HitRegion *region_ = nullptr;
  BOOL hit_ = FALSE;
  DWORD hitDistance_ = 0;
  float worldPerPixel_ = 1.0f;
  std::vector<Polyline> polylines_;
  std::vector<Text> texts_;
};
