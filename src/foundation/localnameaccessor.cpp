/*
 * Looks up a parameter's script name through block and definition, guarding each step against
 * null; shared builds its single instance on first use.
 */
#include "foundation/localnameaccessor.h"

#include "host/paramblock.h"

std::string LocalNameAccessor::GetLocalName(ReferenceMaker* owner, ParamID id, int) {
  IParamBlock2* block = owner ? owner->GetParamBlock(0) : nullptr;
  const ParamDef* def = block ? block->GetParamDef(id) : nullptr;
  return def && def->int_name ? def->int_name : "??";
}

LocalNameAccessor& LocalNameAccessor::shared() {
  static LocalNameAccessor accessor;
  return accessor;
}
