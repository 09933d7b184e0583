// Names parameters by their script names, for blocks whose rollouts are generated.
#pragma once

#include "host/paramdef.h"

class LocalNameAccessor : public PBAccessor {
 public:
  // The script name of parameter id in the owner's first block; "??" without owner, block, or
  // such a parameter in it.
  std::string GetLocalName(ReferenceMaker* owner, ParamID id, int tabIndex) override;

  // The one instance that the module's descriptions share.
  static LocalNameAccessor& shared();
};
