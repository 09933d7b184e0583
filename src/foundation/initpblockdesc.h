// Gives generated rollouts their parameter names.
#pragma once

#include "foundation/quilmarexport.h"

class ParamBlockDesc2;

// Every definition of desc without an accessor gets the shared LocalNameAccessor and
// P_COMPUTED_NAME, so the host names it by its script name; others keep theirs. Null is ignored.
QUILMAR_EXPORT void initPBlockDesc(ParamBlockDesc2* desc);
