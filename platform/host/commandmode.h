// The host's command modes: what clicks in a viewport do. Modes stack; the top one is active and
// gets the viewport's mouse messages through its callback. Headless: no viewport sends them, so
// programs and tests send what a user's clicks would.
#pragma once

#include "host/point.h"
#include "host/viewexp.h"

// Mouse messages beyond MOUSE_ABORT, MOUSE_POINT and MOUSE_MOVE: a move with no button down, and
// the right button.
constexpr int MOUSE_FREEMOVE = 6;
constexpr int MOUSE_PROPCLICK = 8;

// The class of the modes that create objects.
constexpr int CREATE_COMMAND = 9;
// BeginEditParams flag: the rollouts open for an object being created.
constexpr ULONG BEGIN_EDIT_CREATE = 0x0001;

// A mode's handler of one viewport's mouse.
class MouseCallBack {
public:
  virtual ~MouseCallBack() = default;
  // One message in vpt: point is the index of the click (0 first), m the screen point.
  virtual int proc(ViewExp *vpt, int msg, int point, int flags, IPoint2 m) = 0;
};

class CommandMode {
public:
  virtual ~CommandMode() = default;
  virtual int Class() = 0;
  virtual int ID() = 0;
  // The mouse handler and the most points it takes.
  virtual MouseCallBack *MouseProc(int *numPoints) = 0;
  // The mode becomes active or stops being active.
  virtual void EnterMode() = 0;
  virtual void ExitMode() = 0;
};

// The command stack. Pushing exits the active mode and enters the new one; popping exits the top
// and enters the one below; deleting removes every entry of mode (exiting it when active). The
// caller keeps the modes alive.
void PushCommandMode(CommandMode *mode);
void PopCommandMode();
void DeleteMode(CommandMode *mode);
// The active mode, null for none.
CommandMode *GetCommandMode();
