/*
 * Runs the window on the calling thread while a loader thread makes the map if none was given,
 * sets its parameters, then loads it or builds its lookup. Both threads work on one ProgramState,
 * reached through a global pointer that must be set before the window is created, because creation
 * already sends messages to windowProcedure. Menu commands, painting and mouse input take the
 * current map from there. At the end the loader frees the map, and runMainWindow deletes the state
 * once the loader has ended.
 */
#include "mainwindow.h"

#include "mapfiledialog.h"
#include "sampleview.h"
#include "samplescope/irradiancemap/irradiancemap.h"
#include "winmenu.h"
#include "winmessage.h"
#include "winmessagebox.h"
#include "winmodule.h"
#include "winpaint.h"
#include "winsync.h"
#include "winthread.h"
#include "winuser.h"
#include "winwindow.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

using KUtils::IrradianceMap;

constexpr const char* className = "MainWndClass";
constexpr const char* caption = "samplescope";
constexpr const char* unrecognizedFormat = "Unrecognized irradiance map format.";

// WM_COMMAND carries these in the low 16 bits of wParam, so a new value must fit in 16 bits.
enum Command : UINT {
  openCommand = 4097,
  saveCommand = 4098,
  mergeCommand = 4099,
  propertiesCommand = 4100,
  exitCommand = 4101,
  aboutCommand = 4102,
};

// What the window thread and the loader thread share. The map pointer is set by whichever makes
// the map and cleared by the loader thread at the end.
struct ProgramState {
  std::atomic<IrradianceMap*> map{nullptr};
  char fileName[512] = {};
  bool load = true;
  // The client size last passed on to the view. It starts as the size the window is created for,
  // so only a real change leads to a resize.
  int clientWidth = 640;
  int clientHeight = 400;
  HWND window = nullptr;
  SampleView view;
};

ProgramState* state = nullptr;

void setTitle(HWND window) {
  // Holds the 13 characters of the prefix, up to 511 of the name and the ending null, 525 in all.
  char title[600];
  std::snprintf(title, sizeof title, "samplescope: %s", state->fileName);
  SetWindowTextA(window, title);
}

// Carries out a menu choice on the window thread. A file command whose dialog answers false
// returns before the title or the map is touched.
void command(HWND window, UINT id) {
  IrradianceMap* map = state->map.load();
  // Until the loader thread has made the map there is nothing to open into, save or count.
  if (map == nullptr && id != exitCommand) return;
  switch (id) {
    case openCommand:
      if (!chooseMapFile(window, "Choose irradiance map file to load", false, state->fileName)) return;
      setTitle(window);
      if (map->load(state->fileName, 1, 0.0f) != IrradianceMap::noError)
        MessageBoxA(window, unrecognizedFormat, caption, MB_OK);
      InvalidateRect(window, nullptr, FALSE);
      return;
    case saveCommand:
      if (!chooseMapFile(window, "Choose irradiance map file to save", true, state->fileName)) return;
      setTitle(window);
      if (map->save(state->fileName) != IrradianceMap::noError) MessageBoxA(window, "Error saving file.", caption, MB_OK);
      return;
    case mergeCommand: {
      if (!chooseMapFile(window, "Choose irradiance map file to import", false, state->fileName)) return;
      setTitle(window);
      // The file goes into a temporary map first, so one that fails to load adds nothing to the
      // map on show.
      IrradianceMap* other = KUtils::newDefaultIrradianceMap();
      if (other == nullptr) return;
      if (other->load(state->fileName, 0, 0.0f) != IrradianceMap::noError) {
        MessageBoxA(window, unrecognizedFormat, caption, MB_OK);
      } else {
        map->merge(other, nullptr);
        // Built after the merge, so that the lookup is made from the combined samples before the
        // repaint.
        map->buildLookup(IrradianceMap::buildAll);
        InvalidateRect(window, nullptr, FALSE);
      }
      // Reached after a failed load as well, so the temporary map is freed either way.
      other->freeMem();
      KUtils::deleteDefaultIrradianceMap(other);
      return;
    }
    case propertiesCommand: {
      char text[128];
      // Only the answer of iterateSamples is used, as the number of samples.
      std::snprintf(text, sizeof text, "Number of samples: %i\nSample size (bytes): %i", map->iterateSamples(0, nullptr),
                    static_cast<int>(sizeof(KUtils::IrradianceSample)));
      MessageBoxA(window, text, "Irradiance map properties", MB_OK);
      return;
    }
    case exitCommand:
      PostQuitMessage(0);
      return;
    default:
      return;
  }
}

// The map pointer is read afresh for each message that needs it and can be null, for instance in a
// paint that comes before the loader has stored a map.
LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      // Answering -1 makes CreateWindowExA destroy the window and return null, so runMainWindow
      // skips the loader and the message loop.
      return state->view.attach(window) ? 0 : -1;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // BeginPaint also marks the window as painted; without it Windows would keep sending
      // WM_PAINT.
      BeginPaint(window, &paint);
      state->view.redraw(state->map.load());
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      // Nonzero tells Windows that the background is dealt with, so nothing is filled in before
      // the view draws.
      return 1;
    // DefWindowProcA would turn this message into WM_SIZE and WM_MOVE. As it is not called here,
    // those never arrive and resizing has to be handled in this case.
    case WM_WINDOWPOSCHANGED: {
      RECT client;
      GetClientRect(window, &client);
      const int width = client.right - client.left, height = client.bottom - client.top;
      // Moving or restacking the window sends this message too, with the size unchanged.
      if (width == state->clientWidth && height == state->clientHeight) return 0;
      state->clientWidth = width;
      state->clientHeight = height;
      state->view.resize(width, height, state->map.load());
      return 0;
    }
    case WM_WINDOWPOSCHANGING:
      return 0;
    case WM_COMMAND:
      // The high word is 0 for a menu choice: 0x00001001 runs openCommand (4097), while
      // 0x00011001, as an accelerator would send it, is ignored.
      if ((wParam >> 16) == 0) command(window, static_cast<UINT>(wParam & 0xffff));
      return 0;
    default:
      // The view is offered every message not handled above; what it declines gets the default
      // treatment.
      if (state->view.mouseMessage(message, wParam, lParam, state->map.load())) return 0;
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

// Sets the map up, frames the view on it, and holds it until the quit message.
DWORD WINAPI loaderThread(LPVOID argument) {
  auto window = static_cast<HWND>(argument);
  IrradianceMap* map = state->map.load();
  if (map == nullptr) {
    map = KUtils::newDefaultIrradianceMap();
    state->map.store(map);
  }
  if (map) {
    KUtils::IrradianceMapParams params;
    params.setDefaults();
    params.lookupType = KUtils::IrradianceMapParams::overlapping;
    map->setParameters(1, &params, state->load ? 1 : 0);
    if (state->load) {
      if (map->load(state->fileName, 1, 0.0f) != IrradianceMap::noError)
        MessageBoxA(window, unrecognizedFormat, caption, MB_OK);
    } else {
      map->buildLookup(IrradianceMap::buildAll);
    }
    // Follows the load or the build, so that the view is framed on a map that already has its
    // samples.
    state->view.frame(map);
    InvalidateRect(window, nullptr, FALSE);
  }
  MSG message;
  // The messages themselves are dropped; the loop only keeps the thread waiting until WM_QUIT
  // makes GetMessageA return 0.
  while (GetMessageA(&message, nullptr, 0, 0)) {
  }
  if (map) {
    map->freeMem();
    // With the pointer cleared, runMainWindow finds no map left and does not free it a second
    // time.
    state->map.store(nullptr);
    KUtils::deleteDefaultIrradianceMap(map);
  }
  return 0;
}

// The popups belong to the bar once appended, and the bar belongs to the window created with it,
// which destroys them all when it is destroyed.
HMENU buildMenu() {
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenuA(file, MF_STRING, openCommand, "Open...");
  AppendMenuA(file, MF_STRING, saveCommand, "Save...");
  AppendMenuA(file, MF_STRING, mergeCommand, "Merge...");
  AppendMenuA(file, MF_STRING, propertiesCommand, "Properties...");
  AppendMenuA(file, MF_STRING, exitCommand, "Exit");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "File");
  HMENU help = CreatePopupMenu();
  AppendMenuA(help, MF_STRING, aboutCommand, "About...");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), "Help");
  return bar;
}

}  // namespace

int runMainWindow(IrradianceMap* map, const char* fileName, bool load) {
  // A loader thread still busy when the program gives up waiting keeps the state.
  state = new ProgramState;
  ProgramState& program = *state;
  program.map.store(map);
  // Copies at most 511 characters; the array starts zeroed, so the last byte stays the ending
  // null.
  std::strncpy(program.fileName, fileName, sizeof program.fileName - 1);
  program.load = load;

  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  // The window keeps one device context of its own, so settings made on it last from one paint to
  // the next.
  windowClass.style = CS_OWNDC;
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_CROSS);
  windowClass.lpszClassName = className;
  int exitCode = 0;
  // Starts true so that the state is also freed on the paths where no loader was started.
  bool loaderEnded = true;
  if (RegisterClassExA(&windowClass) != 0) {
    RECT outer{0, 0, program.clientWidth, program.clientHeight};
    // CreateWindowExA takes the outer size, so the 640 by 400 client area is enlarged by the
    // frame, the caption and, through TRUE, a menu bar.
    AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, TRUE);
    char title[600];
    std::snprintf(title, sizeof title, "samplescope: %s", program.fileName);
    program.window = CreateWindowExA(0, className, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                     outer.right - outer.left, outer.bottom - outer.top, nullptr, buildMenu(),
                                     instance, nullptr);
    if (program.window) {
      ShowWindow(program.window, SW_SHOW);
      UpdateWindow(program.window);
      DWORD loaderId = 0;
      HANDLE loader = CreateThread(nullptr, 0, loaderThread, program.window, 0, &loaderId);
      MSG message;
      while (GetMessageA(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
      // The loop ends on WM_QUIT, whose wParam is the value given to PostQuitMessage.
      exitCode = static_cast<int>(message.wParam);
      if (loader) {
        PostThreadMessageA(loaderId, WM_QUIT, 0, 0);
        // Waits at most ten seconds; a timeout leaves loaderEnded false, and the state and map are
        // then not freed below.
        loaderEnded = WaitForSingleObject(loader, 10000) == WAIT_OBJECT_0;
        CloseHandle(loader);
      }
      program.view.release();
    }
    UnregisterClassA(className, instance);
  }
  if (!loaderEnded) return exitCode;
  // The merged map when no window could be made.
  if (IrradianceMap* left = program.map.load()) {
    left->freeMem();
    KUtils::deleteDefaultIrradianceMap(left);
  }
  delete state;
  state = nullptr;
  return exitCode;
}
