// Function publishing: interfaces whose functions the host's scripting and other plug-ins call
// by id, described by an interface descriptor. A mixin interface is a part of a plug-in object,
// reached through the object's GetInterface(Interface_ID); the descriptor says which functions it
// has. Every descriptor registers itself by its internal name for as long as it lives.
#pragma once

#include "host/baseinterface.h"
#include "host/interval.h"
#include "host/paramdef.h"
#include "host/tab.h"

#include <windows.h>

#include <string>
#include <vector>

class ClassDesc2;

using FunctionID = short;

// Descriptor flags: the interface is a part of the objects of its class (FP_MIXIN), or one
// interface of the host's core that scripts call as global functions (FP_CORE, an
// FPStaticInterface).
constexpr USHORT FP_MIXIN = 2;
constexpr USHORT FP_CORE = 8;

// What a dispatch answers.
enum FPStatus : int { FPS_NO_SUCH_FUNCTION = -1, FPS_FAIL = 0, FPS_OK = 1 };

// One scripting value: an int (TYPE_INT) or a file name (TYPE_FILENAME, s, not owned; may be
// null).
struct FPValue {
  FPValue() = default;
  explicit FPValue(int value) : type(TYPE_INT), i(value) {}
  FPValue(ParamType2 type, const char* text) : type(type), s(text) {}

  ParamType2 type = TYPE_INT;
  int i = 0;
  const char* s = nullptr;
};

// The arguments of one call, in the function's parameter order.
struct FPParams {
  Tab<FPValue> params;
};

struct FPParamDef {
  std::string internalName;
  int description = 0;  // a string resource id; 0 for none
  ParamType2 type = TYPE_INT;
  // A keyword parameter, which a call may leave out; keyword parameters follow the others.
  bool keyArg = false;
};

struct FPFunctionDef {
  FunctionID id = 0;
  std::string internalName;
  ParamType2 resultType = TYPE_INT;
  int flags = 0;
  std::vector<FPParamDef> params;
};

class FPInterfaceDesc {
public:
  // Registers the descriptor under internalName, in place of any descriptor of that name.
  FPInterfaceDesc(Interface_ID id, const char* internalName, int description, ClassDesc2* cd,
                  USHORT flags, std::vector<FPFunctionDef> functions);
  // Withdraws the registration when it is still this descriptor's.
  ~FPInterfaceDesc();
  FPInterfaceDesc(const FPInterfaceDesc&) = delete;
  FPInterfaceDesc& operator=(const FPInterfaceDesc&) = delete;

  Interface_ID GetID() const { return id; }

  const Interface_ID id;
  const std::string internalName;
  const int description;
  ClassDesc2* const cd;
  const USHORT flags;
  // In id order.
  const std::vector<FPFunctionDef> functions;
};

// The registered descriptor of that internal name (case as written), or null. Host main thread
// only, like module loading.
FPInterfaceDesc* findPublishedInterface(const std::string& internalName);

class FPInterface : public BaseInterface {
public:
  virtual FPInterfaceDesc* GetDesc() = 0;
  // The descriptor's id.
  Interface_ID GetID() override;
  // Calls function fid at time t with the arguments in p (may be null), storing its value in
  // result: FPS_OK, FPS_FAIL, or FPS_NO_SUCH_FUNCTION for an id the interface does not have.
  virtual FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) = 0;
};

class FPMixinInterface : public FPInterface {};

// A core interface: its own descriptor, registered by name like any other, with FP_CORE among
// its flags.
class FPStaticInterface : public FPInterfaceDesc, public FPInterface {
public:
  using FPInterfaceDesc::FPInterfaceDesc;
  FPInterfaceDesc* GetDesc() override { return this; }
  Interface_ID GetID() override { return id; }
};

// The registered core interface of that id, or null.
FPInterface* GetCOREInterface(Interface_ID id);
