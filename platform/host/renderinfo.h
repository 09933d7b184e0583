// What a renderer records on a rendered bitmap about how it was rendered: the projection, the
// time and camera of each field, and the rendered region.
#pragma once

#include "host/interval.h"
#include "host/matrix3.h"

#include <windows.h>

class RenderInfo {
public:
  int projType = 0;  // 0 perspective, 1 parallel
  float kx = 0.0f, ky = 0.0f;  // the projection's scales
  float xc = 0.0f, yc = 0.0f;  // the projection's centre, pixels
  BOOL fieldRender = FALSE;
  BOOL fieldOdd = FALSE;
  // Per field (0 even, 1 odd; a whole frame fills both): the time and the camera.
  TimeValue renderTime[2] = {0, 0};
  Matrix3 worldToCam[2];
  Matrix3 camToWorld[2];
  RECT region{0, 0, 0, 0};
};
