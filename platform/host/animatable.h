// Root of every host scene object: identity, sub-animatables, interfaces and work flags.
#pragma once

#include "host/classid.h"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

class BaseInterface;
class Interface;
// The interface that the command panel hands to the object whose parameters it shows.
typedef Interface IObjParam;
class IParamBlock2;

// Work flags that scene walks set and clear; other code must not rely on them between walks.
constexpr DWORD A_WORK1 = 0x10000000;

// BeginEditParams flags: the object's rollout opens while it is being created.
constexpr ULONG BEGIN_EDIT_CREATE = 0x0001;
// EndEditParams flags: the rollouts are removed.
constexpr ULONG END_EDIT_REMOVEUI = 0x0001;

class Animatable {
public:
  Animatable() = default;
  Animatable(const Animatable &) = delete;
  Animatable &operator=(const Animatable &) = delete;
  virtual ~Animatable() = default;

  // Frees the object; the host calls it for objects it owns. The default deletes this.
  virtual void DeleteThis() { delete this; }
  // The class name of the object's class descriptor; empty by default.
  virtual void GetClassName(std::string &name) { name.clear(); }
  // (0, 0) and superclass 0 by default.
  virtual Class_ID ClassID() { return Class_ID(0, 0); }
  virtual SClass_ID SuperClassID() { return 0; }

  // Sub-animatables: 0 by default; SubAnim gives null and SubAnimName "" for any index.
  virtual int NumSubs() { return 0; }
  virtual Animatable *SubAnim(int i);
  virtual std::string SubAnimName(int i);
  // The reference index that holds sub-animatable subNum; -1 (none) by default.
  virtual int SubNumToRefNum(int) { return -1; }

  // Parameter blocks of the object, by index or by block id; none by default.
  virtual int NumParamBlocks() { return 0; }
  virtual IParamBlock2 *GetParamBlock(int) { return nullptr; }
  virtual IParamBlock2 *GetParamBlockByID(short) { return nullptr; }

  // The object's rollouts open in the command panel; prev is the object edited before. Nothing
  // by default.
  virtual void BeginEditParams(IObjParam *, ULONG, Animatable *) {}
  virtual void EndEditParams(IObjParam *, ULONG, Animatable *) {}

  // An interface by numeric id, or null (the default); give it back with ReleaseInterface.
  virtual void *GetInterface(ULONG id);
  // Takes back an interface handed out by GetInterface(ULONG); the default does nothing.
  virtual void ReleaseInterface(ULONG id, void *i);
  // An interface by Interface_ID, or null (the default).
  virtual BaseInterface *GetInterface(Interface_ID id);

  void SetAFlag(DWORD mask) { aflag_ |= mask; }
  void ClearAFlag(DWORD mask) { aflag_ &= ~mask; }
  // True when any bit of mask is set.
  BOOL TestAFlag(DWORD mask) const { return (aflag_ & mask) != 0; }

  // Data that the host attaches to the object by id, not owned; null when none is attached.
  void *GetProperty(ULONG id) const;
  // Attaches data under id, replacing what was there; null takes it away.
  void SetProperty(ULONG id, void *data);

private:
  DWORD aflag_ = 0;
  std::vector<std::pair<ULONG, void *>> properties_;
};
