// Ordered trace of the platform calls that tests check in sequence (window classes, cursors,
// common controls, module notifications, and the host and core stand-ins' calls of the same
// kind). Stand-ins append one line per call; tests read the trace through winhooks.h.
#pragma once

#include <string>

namespace kwin32 {

// Appends one line (thread-safe) and then shows it to the test's observer, if any.
void traceCall(const std::string& line);

}  // namespace kwin32
