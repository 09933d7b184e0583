// The class descriptor of the fur object and the three parameter-block descriptors registered
// with it: KeloFurParams, KeloFurMaps and KeloFurDisplay, block ids 0, 1 and 2, each made for
// every new object as its reference of the same number and shown as an automatic rollout.
#pragma once

#include "furrolloutprocs.h"

#include "host/classdesc.h"

namespace fur {
// The fur object's class identity.
inline const Class_ID keloFurClassId(0x527763c6, 0x26b35193);
}  // namespace fur

class KeloFurClassDesc : public ClassDesc2 {
public:
  int IsPublic() override { return 1; }
  // A new KeloFur; loading makes no difference.
  void *Create(BOOL loading) override;
  // The creation of a fur node on the selected node (FurCreateMode); both answer 1.
  int BeginCreate(Interface *ip) override;
  int EndCreate(Interface *ip) override;
  // Only with exactly one node selected whose object evaluates now to a geometric object.
  BOOL OkToCreate(Interface *ip) override;
  const char *ClassName() override { return "KeloFur"; }
  SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
  Class_ID ClassID() override { return fur::keloFurClassId; }
  const char *Category() override { return "Kelo"; }
  const char *InternalName() override { return "KeloFur"; }
  // The module handle that the plug-in entry stored.
  HINSTANCE HInstance() override;

  // The object whose rollouts are open and its interface, given to both rollout procedures;
  // null for both when none is edited.
  void startEditing(fur::KeloFur *fur, Interface *ip);
  Interface *editInterface() const { return ip_; }
  fur::FurParamsDlgProc &paramsProc() { return paramsProc_; }
  fur::FurDisplayDlgProc &displayProc() { return displayProc_; }

private:
  fur::FurParamsDlgProc paramsProc_;
  fur::FurDisplayDlgProc displayProc_;
  Interface *ip_ = nullptr;
};

// The one descriptor, with its three blocks already registered.
KeloFurClassDesc *GetKeloFurDesc();
