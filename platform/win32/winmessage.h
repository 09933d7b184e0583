// Per-thread message queues: posting, peeking and dispatching messages, and waiting for objects
// or posted messages. A thread's queue is made when something is first posted to it or the
// thread first looks at it. Only posted messages exist: there is no input and no sent message.
#pragma once

#include "winuser.h"
#include "wintypes.h"

#define WM_NULL 0x0000
#define WM_QUIT 0x0012
#define WM_USER 0x0400

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

// Wake-mask bits of MsgWaitForMultipleObjects; a posted message wakes a wait that has either.
#define QS_POSTMESSAGE 0x0008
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

// The oldest message of the calling thread's queue for window (null: any message, (HWND)-1:
// thread messages only) whose number lies in [filterMin, filterMax] (both 0: any number);
// removed with PM_REMOVE. FALSE when there is none. Every call marks the queued messages as seen
// for MsgWaitForMultipleObjects.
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
