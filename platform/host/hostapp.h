// The host application's start-up and shut-down around its plug-ins.
#pragma once

// Makes the host's main window (mainwindow.h), registers the host's own classes (standard material, bitmap texture, multi/sub-object
// material) in the class directory, loads the plug-ins of folder (null or empty:
// $KELO_PLUGIN_DIR) into the core interface's plug-in directory, then broadcasts
// NOTIFY_SYSTEM_STARTUP. Returns the number of plug-ins loaded, or -1 (and no broadcast) when
// there is no readable folder.
int startHost(const char *pluginFolder);
// Broadcasts NOTIFY_SYSTEM_SHUTDOWN, once per start: the plug-ins end their services (a render
// server's job among them) while the scene that those use still exists.
void notifyHostShutDown();
// Broadcasts NOTIFY_SYSTEM_SHUTDOWN unless notifyHostShutDown did, unloads every plug-in, last
// loaded first, removes the host's own classes from the class directory and destroys the main
// window.
void shutDownHost();
