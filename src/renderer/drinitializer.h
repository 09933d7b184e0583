// The module's start and end in the host: on the host's start-up notification the distributed
// rendering transport starts, as a render server when VIZIDEDIDOD is set and not empty (with the
// host main window subclassed for scene loads), else as a render client, and the log opens its
// file and, on a client, its console; on shut-down all stop again. Renders are refused outside
// that span.
#pragma once

struct NotifyInfo;

class DRInitializer {
public:
  // Registers the handlers of the host's start-up and shut-down notifications.
  DRInitializer();
  // Unregisters them.
  ~DRInitializer();
  DRInitializer(const DRInitializer&) = delete;
  DRInitializer& operator=(const DRInitializer&) = delete;

  // Set at the end of start-up, cleared at the beginning of shut-down.
  bool isInitialized() const { return initialized; }

private:
  static void systemStartup(void* param, NotifyInfo* info);
  static void systemShutdown(void* param, NotifyInfo* info);

  bool initialized = false;
};
