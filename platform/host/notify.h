// Host notifications: procedures registered per code, called by every broadcast of it.
#pragma once

// The system's units changed.
constexpr int NOTIFY_UNITS_CHANGE = 0x01;
constexpr int NOTIFY_PRE_RENDER = 0x0C;
constexpr int NOTIFY_POST_RENDER = 0x0D;
constexpr int NOTIFY_PRE_RENDERFRAME = 0x16;
constexpr int NOTIFY_POST_RENDERFRAME = 0x17;
constexpr int NOTIFY_RENDER_PREEVAL = 0x39;
constexpr int NOTIFY_SYSTEM_SHUTDOWN = 0x49;
constexpr int NOTIFY_SYSTEM_STARTUP = 0x50;
constexpr int NOTIFY_BEGIN_RENDERING_ACTUAL_FRAME = 0x5E;

struct NotifyInfo {
  int intcode;
  void *callParam;
};

typedef void (*NOTIFYPROC)(void *param, NotifyInfo *info);

// Adds proc with param for code; a pair already registered for the code is not added twice.
// 0 for a null proc, else 1.
int RegisterNotification(NOTIFYPROC proc, void *param, int code);
// Removes the pair for code; 0 when it was not registered.
int UnRegisterNotification(NOTIFYPROC proc, void *param, int code);
// Removes the pair for every code; 0 when it was registered for none.
int UnRegisterNotification(NOTIFYPROC proc, void *param);
// Calls every procedure of code in registration order (those registered when the broadcast
// starts) and records the broadcast (hosthooks.h). Exceptions of a procedure reach the caller.
void BroadcastNotification(int code);
void BroadcastNotification(int code, void *callParam);
