/*
 * Looks up parameter definitions by index, id or script name with linear scans over one vector,
 * whose order sets the indices.
 */
#include "host/paramblockdesc.h"

#include "host/classdesc.h"

#include <cstring>

// Copies the list into a vector and delegates, so registration with cd happens once, in the other
// constructor.
ParamBlockDesc2::ParamBlockDesc2(BlockID id, const char *int_name, int local_name, ClassDesc2 *cd,
                                 int flags, int ref_no, int dlg_template, int title,
                                 std::initializer_list<ParamDef> params)
    : ParamBlockDesc2(id, int_name, local_name, cd, flags, ref_no, dlg_template, title,
                      std::vector<ParamDef>(params)) {}

ParamBlockDesc2::ParamBlockDesc2(BlockID id, const char *int_name, int local_name, ClassDesc2 *cd,
                                 int flags, int ref_no, int dlg_template, int title,
                                 std::vector<ParamDef> params)
    : ID(id), int_name(int_name), local_name(local_name), cd(cd), flags(flags), ref_no(ref_no),
      dlg_template(dlg_template), title(title), paramdefs_(std::move(params)) {
  // Runs after the members are initialised, so cd is handed a description whose ID and parameters
  // are already filled in.
  if (cd != nullptr)
    cd->AddParamBlockDesc(this);
}

ParamID ParamBlockDesc2::IndextoID(int i) const {
  return i >= 0 && i < Count() ? paramdefs_[static_cast<size_t>(i)].ID : ParamID(-1);
}

// With duplicate ids the first match wins, here and in GetParamDef.
int ParamBlockDesc2::IDtoIndex(ParamID id) const {
  for (int i = 0; i < Count(); ++i)
    if (paramdefs_[static_cast<size_t>(i)].ID == id)
      return i;
  return -1;
}

int ParamBlockDesc2::NameToIndex(const char *name) const {
  if (name == nullptr)
    return -1;
  for (int i = 0; i < Count(); ++i) {
    // Unnamed parameters are skipped, since strcmp must not get null.
    const char *own = paramdefs_[static_cast<size_t>(i)].int_name;
    if (own != nullptr && std::strcmp(own, name) == 0)
      return i;
  }
  return -1;
}

const ParamDef *ParamBlockDesc2::GetParamDef(ParamID id) const {
  int i = IDtoIndex(id);
  // Points into paramdefs_, so it must not outlive this description.
  return i < 0 ? nullptr : &paramdefs_[static_cast<size_t>(i)];
}
