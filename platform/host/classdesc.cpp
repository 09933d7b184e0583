#include "host/classdesc.h"

#include "host/paramblock.h"

ParamBlockDesc2 *ClassDesc2::GetParamBlockDesc(int i) const {
  return i >= 0 && i < NumParamBlockDescs() ? paramBlockDescs_[static_cast<size_t>(i)] : nullptr;
}

ParamBlockDesc2 *ClassDesc2::GetParamBlockDescByID(short id) const {
  for (ParamBlockDesc2 *pbd : paramBlockDescs_)
    if (pbd->ID == id)
      return pbd;
  return nullptr;
}

void ClassDesc2::MakeAutoParamBlocks(ReferenceMaker *owner) {
  for (ParamBlockDesc2 *pbd : paramBlockDescs_)
    if (pbd->flags & P_AUTO_CONSTRUCT)
      owner->ReplaceReference(pbd->ref_no, CreateParameterBlock2(pbd, owner));
}
