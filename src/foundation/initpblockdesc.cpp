/*
 * Edits the descriptor's definitions in place; a second call changes nothing, since the first
 * leaves no accessor null.
 */
#include "foundation/initpblockdesc.h"

#include "foundation/localnameaccessor.h"

#include "host/paramblockdesc.h"

void initPBlockDesc(ParamBlockDesc2* desc) {
  for (int i = 0; desc != nullptr && i < desc->Count(); ++i) {
    ParamDef& def = desc->paramDefAt(i);
    if (def.accessor != nullptr) continue;
    def.accessor = &LocalNameAccessor::shared();
    def.flags |= P_COMPUTED_NAME;
  }
}
