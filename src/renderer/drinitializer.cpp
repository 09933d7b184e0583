#include "renderer/drinitializer.h"

#include "driver/kelo.h"
#include "foundation/debugoutput.h"
#include "foundation/klmaxrendprog.h"
#include "host/notify.h"
#include "renderer/krendermodule.h"
#include "renderer/maxdistrend.h"
#include "sobrane/kelodistributedrenderer.h"

DRInitializer::DRInitializer() {
  RegisterNotification(systemStartup, this, NOTIFY_SYSTEM_STARTUP);
  RegisterNotification(systemShutdown, this, NOTIFY_SYSTEM_SHUTDOWN);
}

DRInitializer::~DRInitializer() {
  UnRegisterNotification(systemStartup, this, NOTIFY_SYSTEM_STARTUP);
  UnRegisterNotification(systemShutdown, this, NOTIFY_SYSTEM_SHUTDOWN);
}

void DRInitializer::systemStartup(void* param, NotifyInfo*) {
  debugPrintf("[DRInitializer] NOTIFY_SYSTEM_STARTUP received\n");
  debugPrintf("[DRInitializer] Initializing for client mode\n");
  KUtils::initClient(getRenderDriver(), &maxDistRend());
  debugPrintf("[DRInitializer] Initializing the console\n");
  rendererLog().initConsole(1);
  debugPrintf("[DRInitializer] Console initialized.\n");
  static_cast<DRInitializer*>(param)->initialized = true;
}

void DRInitializer::systemShutdown(void* param, NotifyInfo*) {
  static_cast<DRInitializer*>(param)->initialized = false;
  debugPrintf("[DRInitializer] NOTIFY_SYSTEM_SHUTDOWN received\n");
  debugPrintf("[DRInitializer] Cleaning up for client mode\n");
  KUtils::doneClient();
  debugPrintf("[DRInitializer] Cleaning up the console\n");
  rendererLog().done();
}
