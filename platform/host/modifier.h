// Object-space modifiers: the steps of a modifier stack that change an object on its way to the
// node.
#pragma once

#include "host/object.h"

// Work flag of a modifier that the user switched off: evaluation and renderers skip it.
constexpr DWORD A_MOD_DISABLED = 0x20;

// The context of one application of a modifier; the stand-in keeps nothing in it.
class ModContext {};

class Modifier : public ReferenceTarget {
public:
  SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
  // The time range around t over which the modifier's effect does not change; FOREVER here.
  virtual Interval LocalValidity(TimeValue) { return FOREVER; }
  // Changes os->obj in place (or replaces it) at time t; node is null when the stack is
  // evaluated on its own.
  virtual void ModifyObject(TimeValue t, ModContext &mc, ObjectState *os, INode *node) = 0;

  BOOL IsEnabled() const { return !TestAFlag(A_MOD_DISABLED); }
  void EnableMod() { ClearAFlag(A_MOD_DISABLED); }
  void DisableMod() { SetAFlag(A_MOD_DISABLED); }
};
