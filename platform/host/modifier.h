// Object-space modifiers: the steps of a modifier stack that change an object on its way to the
// node.
#pragma once

#include "host/classdesc.h"
#include "host/object.h"

#include <string>

// Work flag of a modifier that the user switched off: evaluation and renderers skip it.
constexpr DWORD A_MOD_DISABLED = 0x20;

// Channels of an object that a modifier reads or changes.
typedef DWORD ChannelMask;
constexpr ChannelMask TOPO_CHANNEL = 1 << 0;
constexpr ChannelMask GEOM_CHANNEL = 1 << 1;

// The class that stands for "any object" as a modifier's input type.
inline const Class_ID defObjectClassID(0x0a0b0c0d, 0);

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
  // The channels the modifier reads and those it changes; none by default.
  virtual ChannelMask ChannelsUsed() { return 0; }
  virtual ChannelMask ChannelsChanged() { return 0; }
  // The class of object the modifier accepts; any object by default.
  virtual Class_ID InputType() { return defObjectClassID; }
  // The name the modifier stack shows; the class name by default.
  virtual std::string GetObjectName() {
    std::string name;
    GetClassName(name);
    return name;
  }
  // The command panel opens and closes the modifier's parameters; nothing by default.
  virtual void BeginEditParams(IObjParam *, ULONG, Animatable *) {}
  virtual void EndEditParams(IObjParam *, ULONG, Animatable *) {}

  BOOL IsEnabled() const { return !TestAFlag(A_MOD_DISABLED); }
  void EnableMod() { ClearAFlag(A_MOD_DISABLED); }
  void DisableMod() { SetAFlag(A_MOD_DISABLED); }
};
