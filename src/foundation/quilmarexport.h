// Marks what quilmar exports to the host and to the plug-ins that link against it; everything
// else stays inside the module.
#pragma once

#define QUILMAR_EXPORT __attribute__((visibility("default")))
