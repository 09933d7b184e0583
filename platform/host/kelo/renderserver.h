// `kelo server`: the headless host as a render server. It runs the jobs that the core's transport
// receives from render clients (the core asks through the host's main window) until a cancel
// signal ends it.
#pragma once

#include <iosfwd>

// Marks the process as a render server (VIZIDEDIDOD, unless already set) before the host starts.
void becomeRenderServer();
// Serves jobs until SIGINT, SIGTERM or SIGHUP, then tells the plug-ins that the host shuts down,
// which ends a job in progress; each job's steps are reported on out.
void runRenderServer(std::ostream &out, std::ostream &err);
