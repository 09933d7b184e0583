/*
 * Formats the printf-style level shortcuts into a stack buffer and passes the finished text, with
 * each shortcut's fixed level, to the virtual logMessage.
 */
#include "sobrane/progresscallback.h"

#include "foundation/errorchain.h"

#include <cstdarg>
#include <cstdio>

namespace KUtils {

namespace {

constexpr int kTextSize = 512;

} // namespace

void ProgressCallback::logFormatted(int level, const char *format, va_list args) {
  char text[kTextSize];
  vsnprintf(text, sizeof(text), format, args);
  // Passed as an argument, because a percent sign in the text would otherwise be read as a new
  // conversion.
  logMessage(0, level, "%s", text);
}

// A macro, since va_start must run inside the variadic function itself and name its last fixed
// parameter, format.
#define KELO_LOG_AT_LEVEL(level)                                                                   \
  va_list args;                                                                                    \
  va_start(args, format);                                                                          \
  logFormatted(level, format, args);                                                               \
  va_end(args)

// The last level of the debug range; info instead takes the first of its own.
void ProgressCallback::debug(const char *format, ...) { KELO_LOG_AT_LEVEL(39999); }

void ProgressCallback::warning(const char *format, ...) { KELO_LOG_AT_LEVEL(19999); }

void ProgressCallback::printErrors(const ErrorChain &errors) {
  char text[kTextSize];
  errors.getText(text, kTextSize);
  logMessage(0, 0, "%s", text);
}

void ProgressCallback::error(const char *format, ...) { KELO_LOG_AT_LEVEL(9999); }

void ProgressCallback::info(const char *format, ...) { KELO_LOG_AT_LEVEL(20000); }

#undef KELO_LOG_AT_LEVEL

} // namespace KUtils
