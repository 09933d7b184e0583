// The host's own modules: shared libraries beside the host library that it loads when it first
// needs them, keeping their dependencies out of processes that never do.
#pragma once

// The address of entry in the host module fileName, which is loaded from the folder the host
// library itself was loaded from (never searched for on the library path, so that no other file
// of that name is taken) unless it is loaded already; it stays loaded. Null, with the reason in
// the host's system log under title, when the module cannot be loaded or has no such entry.
void *hostModuleEntry(const char *fileName, const char *entry, const char *title);
