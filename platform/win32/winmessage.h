// Per-thread message queues: posted and sent messages, WM_PAINT for invalidated windows, the
// quit message, and waiting for objects or messages. A thread's queue is made when something is
// first posted to it or the thread first looks at it or creates a window. A message sent from
// another thread waits in the owner's queue until the owner looks at it (GetMessageA,
// PeekMessageA, or its own waiting SendMessageA); sends are answered one at a time.
#pragma once

#include "winuser.h"
#include "wintypes.h"

#define WM_NULL 0x0000
#define WM_QUIT 0x0012
#define WM_USER 0x0400

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

// Wake-mask bits of MsgWaitForMultipleObjects; a posted message, or a message sent from another
// thread, wakes a wait that has any of them.
#define QS_POSTMESSAGE 0x0008
#define QS_SENDMESSAGE 0x0040
#define QS_ALLPOSTMESSAGE 0x0100

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *PMSG, *LPMSG;

// Queues the message for the thread that created window; a null window posts a thread message to
// the calling thread. FALSE with ERROR_INVALID_WINDOW_HANDLE for any other handle.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
inline BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostMessageA(window, message, wParam, lParam);
}
// Queues a message without window for the thread of that id; FALSE for id 0.
BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
inline BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostThreadMessageA(threadId, message, wParam, lParam);
}

// Calls the procedure of window and answers its result: directly on the window's thread; from
// another thread after the owner has handled it, meanwhile answering sends made to the caller.
// 0 at once (ERROR_INVALID_WINDOW_HANDLE) for a dead window, and 0 for a window destroyed or
// whose thread ended before the message was handled.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
inline LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessageA(window, message, wParam, lParam);
}
// Asks the calling thread's message loop to end: once no posted message is left, GetMessageA
// answers WM_QUIT with exitCode.
void PostQuitMessage(int exitCode);
// Waits for the next message of the calling thread that matches the filter (as PeekMessageA),
// answering sends meanwhile; FALSE for WM_QUIT.
BOOL GetMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax);
inline BOOL GetMessage(LPMSG message, HWND window, UINT filterMin, UINT filterMax) {
  return GetMessageA(message, window, filterMin, filterMax);
}

// Sends that wait for the calling thread are answered first. Then the oldest message of the calling thread's queue for window (null: any message, (HWND)-1:
// thread messages only) whose number lies in [filterMin, filterMax] (both 0: any number);
// removed with PM_REMOVE; else WM_QUIT after PostQuitMessage; else WM_PAINT for a visible window
// of the thread that has an invalid area. FALSE when there is none. Every call marks the queued
// messages as seen for MsgWaitForMultipleObjects.
BOOL PeekMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
inline BOOL PeekMessage(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  return PeekMessageA(message, window, filterMin, filterMax, removeFlags);
}
// There is no keyboard, so nothing is ever translated: FALSE.
BOOL TranslateMessage(const MSG* message);
// Calls the procedure of the message's window and returns its answer; 0 for a thread message or
// a window that no longer exists.
LRESULT DispatchMessageA(const MSG* message);
inline LRESULT DispatchMessage(const MSG* message) { return DispatchMessageA(message); }

// As WaitForMultipleObjects, and also satisfied by a message posted to the calling thread that
// it has not yet seen through PeekMessageA, when wakeMask has a posted-message bit; that answers
// WAIT_OBJECT_0 + count. count may be 0.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask);

#define HWND_BROADCAST ((HWND)(ULONG_PTR)0xffff)
#define WM_WININICHANGE 0x001A
#define WM_SETTINGCHANGE WM_WININICHANGE
#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001
#define SMTO_ABORTIFHUNG 0x0002
// To HWND_BROADCAST: recorded (winhooks.h), with the text lParam points to for
// WM_SETTINGCHANGE; no headless window takes part, so it answers nonzero with a result of 0.
// To a window: as SendMessageA, the timeout not applied.
LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                            PDWORD_PTR result);
