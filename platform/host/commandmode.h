// The viewport's command modes as plug-ins drive them: a mode owns the mouse procedure that the
// viewport calls with each mouse message, and the host keeps a stack of modes, the top one
// active. Headless: the program or a test sends the mouse messages.
#pragma once

#include "host/point.h"

#include <windows.h>

// The class of a command mode that creates objects.
constexpr int CREATE_COMMAND = 9;

// Mouse messages beyond those of creation callbacks (viewexp.h): the cursor moving with no
// button held, and the right button.
constexpr int MOUSE_FREEMOVE = 6;
constexpr int MOUSE_PROPCLICK = 8;

class MouseCallBack {
public:
  virtual ~MouseCallBack() = default;
  // One mouse message in the viewport window: point is the index of the click (0 first), m the
  // screen point. Nonzero to go on taking points, 0 when the procedure is done.
  virtual int proc(HWND hwnd, int msg, int point, int flags, IPoint2 m) = 0;
};

class CommandMode {
public:
  virtual ~CommandMode() = default;
  virtual int Class() = 0;
  virtual int ID() = 0;
  // The mouse procedure, with the most points it takes.
  virtual MouseCallBack *MouseProc(int *numPoints) = 0;
  virtual void EnterMode() = 0;
  virtual void ExitMode() = 0;
};
