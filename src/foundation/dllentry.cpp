/*
 * Connects the module to the loader and the host: DllMain sets up and tears down the process-wide
 * state, and the other exports describe the module's classes and fetch its strings. attach stores
 * the instance first; detach and getResourceString later take it from moduleInstance.
 */
#include "foundation/dllentry.h"

#include "foundation/classtable.h"
#include "foundation/debugoutput.h"
#include "foundation/krenderclassid.h"
#include "foundation/moduleinstance.h"
#include "foundation/resources.h"
#include "foundation/resourcestring.h"
#include "foundation/webstatic.h"
#include "host/classdesc.h"
#include "host/customcontrols.h"
#include "host/renderer.h"
#include "raycast/rayserver.h"
#include "sobrane/kelocore.h"

namespace {

int controlsInitialised = 0;
HCURSOR linkCursor = nullptr;
char resourceString[256];

void attach(HINSTANCE instance) {
  setModuleInstance(instance);
  debugPrintf("KRenderDLL: attaching to process\n");
  if (!controlsInitialised) {
    controlsInitialised = 1;
    InitCustomControls(instance);
    // The full mask requests every common control class.
    INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), 0xFFFFFFFF};
    InitCommonControlsEx(&init);
    linkCursor = LoadCursor(instance, MAKEINTRESOURCE(linkCursorId));
    registerWebStaticClass(instance);
  }
  // Asks the loader to skip thread notifications, which DllMain does not act on.
  DisableThreadLibraryCalls(instance);
  KUtils::keloInit(0);
  registerRayServer();
}

void detach() {
  OutputDebugStringA("KRenderDLL: detaching from process\n");
  DestroyCursor(linkCursor);
  linkCursor = nullptr;
  unregisterWebStaticClass(moduleInstance());
  // The registrations are undone, so a module the loader keeps mapped registers again at its
  // next attach.
  controlsInitialised = 0;
  // Reverses attach's order: the ray server was registered after the core started, so it is
  // withdrawn before the core shuts down.
  withdrawRayServer();
  KUtils::keloDone();
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH)
    attach(instance);
  else if (reason == DLL_PROCESS_DETACH)
    detach();
  // The loader treats FALSE on process attach as a failed load, so TRUE lets the module stay.
  return TRUE;
}

const char *LibDescription() { return "Kelo Renderer for 3dsmax by Tanzo Group"; }

int LibNumberClasses() { return classTableSize; }

ClassDesc2 *LibClassDesc(int index) { return classTableEntry(index); }

ULONG LibVersion() { return 0x23281500; }

int SetSequenceData(Renderer *renderer, KUtils::SequenceData *data) {
  if (renderer == nullptr || data == nullptr)
    return 0;
  if (renderer->ClassID() != KRenderClassId)
    return 0;
  // No renderer object of quilmar's class exists in the module yet, so none fills the record.
  return 0;
}

const char *getResourceString(int id) {
  return loadResourceString(moduleInstance(), id, resourceString, sizeof resourceString);
}
