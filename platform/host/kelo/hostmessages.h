// What the headless host would show its user in dialogs: the message boxes of the plug-ins and
// the errors and warnings of the host's system log.
#pragma once

#include <iosfwd>

// Writes the message boxes and system-log errors and warnings recorded since the last call to
// stream, one "kelo: <caption>: <text>" line each ("kelo: warning: ..." for warnings), and
// forgets them. Answers whether one of the message boxes was an error box.
bool showHostMessages(std::ostream &stream);
