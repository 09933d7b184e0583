/*
 * Turns the host's start-up and shut-down notifications into the start and stop of the rendering
 * transport and the log. The constructor registers two static handlers with the object as their
 * parameter, and the destructor takes the same two registrations back. Each handler asks
 * isRenderServer afresh and takes the server or the client branch, so the answer must be the same
 * both times for the stop to match the start.
 */
#include "renderer/drinitializer.h"

#include "driver/kelo.h"
#include "foundation/debugoutput.h"
#include "foundation/klmaxrendprog.h"
#include "host/coreinterface.h"
#include "host/notify.h"
#include "renderer/krendermodule.h"
#include "renderer/maxdistrend.h"
#include "renderer/renderhosts.h"
#include "renderer/serverwindow.h"
#include "sobrane/kelodistributedrenderer.h"
#include "sobrane/renderhostlist.h"

#include <string>

DRInitializer::DRInitializer() {
  // The handlers are static, so the object travels as param, and they cast it back to set the
  // flag.
  RegisterNotification(systemStartup, this, NOTIFY_SYSTEM_STARTUP);
  RegisterNotification(systemShutdown, this, NOTIFY_SYSTEM_SHUTDOWN);
}

DRInitializer::~DRInitializer() {
  UnRegisterNotification(systemStartup, this, NOTIFY_SYSTEM_STARTUP);
  UnRegisterNotification(systemShutdown, this, NOTIFY_SYSTEM_SHUTDOWN);
}

void DRInitializer::systemStartup(void* param, NotifyInfo*) {
  debugPrintf("[DRInitializer] NOTIFY_SYSTEM_STARTUP received\n");
  const bool server = isRenderServer();
  if (server) {
    debugPrintf("[DRInitializer] Initializing for slave mode\n");
    installMainWindowHook();
    // A server renders only for the clients it is configured for; without a list, the loopback.
    KUtils::RenderHostList clients;
    readRenderHosts(nullptr, clients, serverClientsFile);
    // Set before initServer, so that the list is in place when listening begins.
    KUtils::setServerClients(clients);
    std::string reason;
    // A failure is reported and start-up goes on, so isInitialized does not tell whether the
    // server listens.
    if (!KUtils::initServer(getRenderDriver(), &maxDistRend(), &reason))
      MessageBoxA(GetCOREInterface()->GetMainHWnd(), ("The render server cannot listen for jobs: " + reason).c_str(),
                  "Kelo error", MB_OK | MB_ICONERROR);
  } else {
    debugPrintf("[DRInitializer] Initializing for client mode\n");
    KUtils::initClient(getRenderDriver(), &maxDistRend());
  }
  debugPrintf("[DRInitializer] Initializing the console\n");
  rendererLog().initConsole(server ? 0 : 1);
  debugPrintf("[DRInitializer] Console initialized.\n");
  // Set last, so renders stay refused until the transport and the log have started.
  static_cast<DRInitializer*>(param)->initialized = true;
}

void DRInitializer::systemShutdown(void* param, NotifyInfo*) {
  debugPrintf("[DRInitializer] NOTIFY_SYSTEM_SHUTDOWN received\n");
  if (isRenderServer()) {
    debugPrintf("[DRInitializer] Cleaning up for slave mode\n");
    removeMainWindowHook();
    KUtils::doneServer();
  } else {
    debugPrintf("[DRInitializer] Cleaning up for client mode\n");
    KUtils::doneClient();
  }
  // Only now: stopping the server closes a job still open, and the renderer's Close ends its
  // sequence only while initialised.
  static_cast<DRInitializer*>(param)->initialized = false;
  debugPrintf("[DRInitializer] Cleaning up the console\n");
  rendererLog().done();
}
