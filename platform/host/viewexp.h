// A viewport as object creation and viewport drawing see it. Headless: the viewport maps a
// screen point to the construction plane at a scale the program or a test sets, and answers the
// world width and object size it is given; its graphics window records what is drawn.
#pragma once

#include "host/graphicswindow.h"
#include "host/matrix3.h"
#include "host/point.h"

#include <windows.h>

class ViewExp {
public:
  virtual ~ViewExp() = default;

  // The construction-plane point under screen point in (x, y scaled by worldPerPixel, z 0);
  // out receives the screen point it snapped to, here in itself.
  virtual Point3 SnapPoint(IPoint2 in, IPoint2 &out, Matrix3 *plane2d = nullptr, DWORD flags = 0);
  // The viewport's width in world units at p.
  virtual float GetVPWorldWidth(const Point3 &p);
  // The user's size for objects drawn at a constant size on screen.
  virtual float NonScalingObjectSize();
  // The world units that 360 pixels span at p.
  virtual float GetScreenScaleFactor(const Point3 &p);
  // The viewport's drawing surface, at the viewport's scale.
  GraphicsWindow *getGW();

  float worldPerPixel = 1.0f;
  float worldWidth = 360.0f;
  float objectSize = 1.0f;

private:
  GraphicsWindow gw_;
};

// Mouse messages of a creation callback.
constexpr int MOUSE_ABORT = 0;
constexpr int MOUSE_POINT = 1;
constexpr int MOUSE_MOVE = 2;

// What a creation callback answers.
constexpr int CREATE_STOP = 0;
constexpr int CREATE_CONTINUE = 1;
constexpr int CREATE_ABORT = -1;

// Builds an object from the user's clicks in a viewport.
class CreateMouseCallBack {
public:
  virtual ~CreateMouseCallBack() = default;
  // One mouse message: point is the index of the click (0 first), m the screen point and mat the
  // node's creation matrix; answers CREATE_CONTINUE, CREATE_STOP or CREATE_ABORT.
  virtual int proc(ViewExp *vpt, int msg, int point, int flags, IPoint2 m, Matrix3 &mat) = 0;
};
