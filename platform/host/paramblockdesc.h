// A parameter block's description, built once from a table of parameter definitions.
#pragma once

#include "host/paramdef.h"

#include <windows.h>

#include <initializer_list>
#include <vector>

class ClassDesc2;
class ParamMap2UserDlgProc;

// Block flags.
constexpr int P_AUTO_CONSTRUCT = 0x0002;
constexpr int P_AUTO_UI = 0x0004;

class ParamBlockDesc2 {
public:
  // The block's id, script name (may be empty), string id of its display name, owning class,
  // flags, the owner's reference that holds the block (for P_AUTO_CONSTRUCT), the rollout's
  // dialog id and title string id (for P_AUTO_UI), and its parameters in table order. The
  // description adds itself to the owning class's list when cd is not null.
  ParamBlockDesc2(BlockID id, const char *int_name, int local_name, ClassDesc2 *cd, int flags,
                  int ref_no, int dlg_template, int title, std::initializer_list<ParamDef> params);
  // The same from parameters made at run time; the pointers in them must outlive the block.
  ParamBlockDesc2(BlockID id, const char *int_name, int local_name, ClassDesc2 *cd, int flags,
                  int ref_no, int dlg_template, int title, std::vector<ParamDef> params);
  ParamBlockDesc2(const ParamBlockDesc2 &) = delete;
  ParamBlockDesc2 &operator=(const ParamBlockDesc2 &) = delete;

  BlockID ID;
  const char *int_name;
  int local_name;
  ClassDesc2 *cd;
  int flags;
  int ref_no;
  int dlg_template;
  int title;
  // P_AUTO_UI: the rollout's page flags (APPENDROLL_CLOSED) and the owner's procedure beside the
  // rollout, which the plug-in keeps (the rollout calls its DeleteThis when it goes). None until
  // set.
  DWORD rollup_flags = 0;
  ParamMap2UserDlgProc *dlg_proc = nullptr;

  void SetUserDlgProc(ParamMap2UserDlgProc *proc) { dlg_proc = proc; }

  int Count() const { return static_cast<int>(paramdefs_.size()); }
  // The id of parameter index i, or -1 out of range.
  ParamID IndextoID(int i) const;
  // The index of a parameter id, or -1.
  int IDtoIndex(ParamID id) const;
  // The index of the parameter with that script name (compared byte for byte), or -1.
  int NameToIndex(const char *name) const;
  // The definition of a parameter id, or null.
  const ParamDef *GetParamDef(ParamID id) const;
  // Definition i in table order; i is not checked.
  const ParamDef &paramDefAt(int i) const { return paramdefs_[static_cast<size_t>(i)]; }
  // The same, writable: a plug-in may give definitions an accessor and flags after the table is
  // made; its blocks see the change.
  ParamDef &paramDefAt(int i) { return paramdefs_[static_cast<size_t>(i)]; }

private:
  std::vector<ParamDef> paramdefs_;
};
