// quilmar's module entry: DllMain, the host's registration exports, SetSequenceData and the
// module's string resources.
#pragma once

#include "foundation/quilmarexport.h"

#include <windows.h>

class ClassDesc2;
class Renderer;
namespace KUtils {
class SequenceData;
}

extern "C" {
// Attach (reason 1) stores the instance, registers the controls once per load and starts the
// core library; detach (reason 0) undoes the registrations and shuts the core down. TRUE for
// every reason.
QUILMAR_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
QUILMAR_EXPORT const char *LibDescription();
// 57: one more than the last class index.
QUILMAR_EXPORT int LibNumberClasses();
// The descriptor of class index, null outside 0..56.
QUILMAR_EXPORT ClassDesc2 *LibClassDesc(int index);
// 0x23281500: host release 9000, plug-in API 21, SDK revision 0.
QUILMAR_EXPORT ULONG LibVersion();
}

// Lets another module have a renderer of quilmar's class fill a sequence record. 0, with the
// record untouched, for a null argument or a renderer of any other class.
QUILMAR_EXPORT int SetSequenceData(Renderer *renderer, KUtils::SequenceData *data);

// String resource id of the module in one shared 256-character buffer (at most 255
// characters), or null when the instance is not known yet or the string is missing or empty.
// The next call overwrites the buffer.
QUILMAR_EXPORT const char *getResourceString(int id);
