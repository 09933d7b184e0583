// Test hooks of the Win32 stand-in: what tests observe (counters, debugger output) and what they
// script (clock, processor count, heap check). Production code never includes this header.
// Helpers add the hooks of their own areas below, each in its own block.
#pragma once

#include "wintypes.h"
#include "wingdi.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct _SYSTEMTIME;

namespace kwin32::hooks {

// Calls made since the last reset, by all threads together; nothing is counted before the first
// reset, so locks taken by the million cost no shared write.
extern std::atomic<long> tryEnterCalls;         // TryEnterCriticalSection
extern std::atomic<long> enterCalls;            // EnterCriticalSection
extern std::atomic<long> sleepZeroCalls;        // Sleep(0)
void resetSyncCounters();
// Called at every Sleep(0) before it yields, when set (tests use it to see the order of calls).
extern std::atomic<void (*)()> onSleepZero;

// GetTickCount: a fixed value, or the real tick count plus an offset (default: real, offset 0).
void setTickCount(std::optional<DWORD> fixedValue);
void setTickOffset(LONGLONG milliseconds);
// GetLocalTime: a fixed time, or the real local time shifted by an offset (default: real).
void setLocalTime(const _SYSTEMTIME* fixedTime);
void setClockOffset(LONGLONG milliseconds);
// GetSystemInfo's dwNumberOfProcessors: 0 restores the machine's count.
void setProcessorCount(DWORD count);

// Everything written by OutputDebugStringA (the last 1 MiB of it), in order.
std::string debugOutput();
void clearDebugOutput();

// What _heapchk answers (nullopt: the real check, which reports _HEAPOK).
void setHeapCheckResult(std::optional<int> result);

}  // namespace kwin32::hooks

// Traced calls (wintrace.h): window classes, cursors, common controls, module notifications and
// the host and core stand-ins' calls, in call order.
namespace kwin32::hooks {

std::vector<std::string> tracedCalls();
void clearTracedCalls();
// Called with each traced line right after it is recorded, on the calling thread, so a test
// can interleave other observations (such as debugger output) in call order. An empty
// function removes the observer.
void setTraceObserver(std::function<void(const std::string&)> observer);

}  // namespace kwin32::hooks

// Thread priorities (winthreadpriority.h) and message boxes (winmessagebox.h).
namespace kwin32::hooks {

struct PriorityCall {
  HANDLE thread;
  int priority;
};
// The SetThreadPriority calls since the last clear (the newest 65536), in call order.
std::vector<PriorityCall> threadPriorityCalls();
void clearThreadPriorityCalls();

struct MessageBoxRecord {
  HWND owner;
  std::string text;
  std::string caption;
  UINT type;
};
// The answer of every later MessageBoxA (IDOK until set).
void setMessageBoxAnswer(int answer);
// Every MessageBoxA since the last clear, in order.
std::vector<MessageBoxRecord> messageBoxes();
void clearMessageBoxes();

}  // namespace kwin32::hooks

// Drawing (wingdi.h), windows and the standard controls' users (winuseraction.cpp).
namespace kwin32::hooks {

// One drawing operation. window is the window drawn on, or null with bitmap the bitmap selected
// into the memory context. rect: the filled area, the text's extent (its position and size
// from the font's metrics), the blit's destination or the scrolled area. color: fill or text
// colour; background and backgroundMode: of text. dx, dy: a scroll's move, a blit's source.
// pixels: what a device-independent bitmap put into rect, rows from the top, each pixel its four
// bytes (blue, green, red, fourth) read as a little-endian word.
struct DrawRecord {
  enum Kind { fillKind, textKind, blitKind, scrollKind, dibKind };
  Kind kind;
  HWND window;
  HGDIOBJ bitmap;
  RECT rect;
  COLORREF color;
  COLORREF background;
  int backgroundMode;
  std::string text;
  int dx;
  int dy;
  std::vector<DWORD> pixels = {};
};
// Every drawing operation since the last clear (the newest 65536), in order.
std::vector<DrawRecord> drawRecords();
void clearDrawRecords();

}  // namespace kwin32::hooks

// Modal dialogs (windialog.h).
namespace kwin32::hooks {

// What the user does in a modal dialog, called once the dialog has had WM_INITDIALOG; it acts
// through the user actions (winuseraction.h), such as a click on OK.
using DialogScript = std::function<void(HWND dialog)>;
// Scripts stay until cleared; a resource id's script wins over a caption's.
void setDialogScript(const std::string& caption, DialogScript script);
void setDialogScript(int resourceId, DialogScript script);
void clearDialogScripts();

struct DialogRecord {
  HWND owner;
  std::string caption;
  int resourceId;  // 0 for a template from memory
  INT_PTR result;
  bool scripted;
};
// Every modal dialog since the last clear, in the order they ended.
std::vector<DialogRecord> dialogs();
void clearDialogs();
// Whether EndDialog has ended a running modal dialog, which stays a window until its script
// returns.
bool dialogEnded(HWND dialog);

}  // namespace kwin32::hooks

// Clipboard (winclipboard.h), started processes and opened documents (winprocess.h), and the
// common dialogs (wincommdlg.h).
namespace kwin32::hooks {

// OpenClipboard fails while set (as when another program holds it).
void setClipboardOpenFails(bool fails);
// The CF_TEXT on the clipboard, up to its terminator; nullopt when there is none.
std::optional<std::string> clipboardText();

struct ProcessRecord {
  std::string application;  // empty for none
  std::string commandLine;
  DWORD creationFlags;
  std::string currentDirectory;  // empty for the caller's
};
// Every CreateProcessA and _spawnv since the last clear, started or not.
std::vector<ProcessRecord> processes();
struct ShellOpenRecord {
  std::string verb;
  std::string file;
  std::string parameters;
  std::string command;  // the command that would open the file; empty when none was found
};
// Every ShellExecuteA since the last clear; nothing is opened.
std::vector<ShellOpenRecord> shellOpens();
void clearProcesses();

struct FileDialogRecord {
  bool save;
  std::string title;
  std::vector<std::pair<std::string, std::string>> filters;  // description, pattern
  std::string defaultExtension;
  std::string initialName;
  DWORD flags;
};
// The answers of the next file dialogs, in order: a file name, or nullopt for Cancel. Without
// an answer a dialog is cancelled.
void queueFileDialogAnswer(std::optional<std::string> answer);
std::vector<FileDialogRecord> fileDialogs();
// The answers of the next font dialogs: the chosen font, or nullopt for Cancel.
void queueFontDialogAnswer(std::optional<LOGFONTA> answer);
// The fonts the font dialogs started from, in order.
std::vector<LOGFONTA> fontDialogs();
void clearCommonDialogs();

}  // namespace kwin32::hooks

// The registry (winregistry.h), written to its file at once.
namespace kwin32::hooks {

// Stores a string value ("" names the key's default value) of type REG_SZ (1) or REG_EXPAND_SZ
// (2), replacing one of the same name.
void setRegistryValue(HKEY root, const std::string& key, const std::string& name, const std::string& value,
                      DWORD type = 1);
// Removes the key with its values and every key below it.
void deleteRegistryKey(HKEY root, const std::string& key);
// The machine's name behind the registry's computer name: the host name up to its first dot in
// upper case until set; "" makes the machine nameless (the value is then absent).
void setMachineName(std::optional<std::string> name);

}  // namespace kwin32::hooks

// Memory status and version (winsysinfo.h).
namespace kwin32::hooks {

// GlobalMemoryStatusEx's total physical memory and user address space in bytes; nullopt
// restores the machine's.
void setMemoryTotals(std::optional<ULONGLONG> physical, std::optional<ULONGLONG> addressSpace);
struct VersionNumbers {
  DWORD major;
  DWORD minor;
};
// GetVersionExA's major and minor version; nullopt restores 10.0.
void setVersion(std::optional<VersionNumbers> version);

}  // namespace kwin32::hooks

// Broadcast messages (winmessage.h).
namespace kwin32::hooks {

struct BroadcastRecord {
  UINT message;
  WPARAM wParam;
  std::string text;  // the text lParam points to, for WM_SETTINGCHANGE
  UINT flags;
  UINT timeout;
};
// Every SendMessageTimeoutA to HWND_BROADCAST since the last clear.
std::vector<BroadcastRecord> broadcasts();
void clearBroadcasts();

}  // namespace kwin32::hooks

// Icons (winicon.h), the folder dialog (winshellfolder.h) and message loops (winmessage.h).
namespace kwin32::hooks {

struct IconImage {
  LONG width;
  LONG height;
  // Rows from the top, as the bitmaps held them when the icon was made.
  std::vector<DWORD> color;
  std::vector<DWORD> mask;
};
// The pictures of a live icon made by CreateIconIndirect; nullopt for any other handle.
std::optional<IconImage> iconImage(HICON icon);

struct FolderDialogRecord {
  HWND owner;
  // The dialog's root; null for the desktop.
  const void* root;
  UINT flags;
  std::string title;
};
// The answers of the next folder dialogs, in order: a folder's path, or nullopt for Cancel.
// Without an answer a dialog is cancelled.
void queueFolderDialogAnswer(std::optional<std::string> answer);
std::vector<FolderDialogRecord> folderDialogs();
void clearFolderDialogs();

// What the user does while a message loop waits: GetMessageA on the thread that set the script
// calls it whenever nothing waits for that thread, before it sleeps, and looks at the queue again
// when it answers true. It acts through the user actions (winuseraction.h) on the loop's own
// thread. An empty function removes it.
void setIdleScript(std::function<bool()> script);

}  // namespace kwin32::hooks
