#include "host/classdesc.h"

#include "host/baseinterface.h"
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

void ClassDesc2::Reset(ReferenceMaker *owner, BOOL updateUI, BOOL callSetHandlers) {
  for (ParamBlockDesc2 *pbd : paramBlockDescs_)
    if (pbd->flags & P_AUTO_CONSTRUCT)
      if (auto *block = dynamic_cast<IParamBlock2 *>(owner->GetReference(pbd->ref_no)))
        block->ResetAll(updateUI, callSetHandlers);
}

BaseInterface *ClassDesc2::GetInterface(Interface_ID id) const {
  for (BaseInterface *fpi : interfaces_)
    if (fpi->GetID() == id)
      return fpi;
  return nullptr;
}
