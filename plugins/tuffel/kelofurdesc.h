// The class descriptor of the fur object and the three parameter-block descriptors registered
// with it: KeloFurParams, KeloFurMaps and KeloFurDisplay, block ids 0, 1 and 2, each made for
// every new object as its reference of the same number and shown as an automatic rollout.
#pragma once

#include "host/classdesc.h"

namespace fur {
// The fur object's class identity.
inline const Class_ID keloFurClassId(0x527763c6, 0x26b35193);
}  // namespace fur

class KeloFurClassDesc : public ClassDesc2 {
public:
  int IsPublic() override { return 1; }
  // No object yet: the fur object and its creation are not part of this library.
  void *Create(BOOL loading) override;
  const char *ClassName() override { return "KeloFur"; }
  SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
  Class_ID ClassID() override { return fur::keloFurClassId; }
  const char *Category() override { return "Kelo"; }
  const char *InternalName() override { return "KeloFur"; }
  // The module handle that the plug-in entry stored.
  HINSTANCE HInstance() override;
};

// The one descriptor, with its three blocks already registered.
KeloFurClassDesc *GetKeloFurDesc();
