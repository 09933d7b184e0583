/*
 * Holds one module handle, null until setModuleInstance stores another value.
 */
#include "foundation/moduleinstance.h"

namespace {

HINSTANCE instanceHandle = nullptr;

} // namespace

HINSTANCE moduleInstance() { return instanceHandle; }

void setModuleInstance(HINSTANCE instance) { instanceHandle = instance; }
