/*
 * Describes the camera class to the host and holds the module handle. The entry stores the handle
 * through setLensikInstance and hands out the one descriptor, whose HInstance reads the handle at
 * each call.
 */
#include "physicalcameraclassdesc.h"

#include "kelophysicalcamera.h"
#include "physicalcameraparams.h"

#include "host/classdesc.h"

namespace lensik {

namespace {

HINSTANCE instance = nullptr;

class PhysicalCameraClassDesc : public ClassDesc2 {
public:
  // Building the descriptor also builds the parameter block's description and ties it to this
  // object.
  PhysicalCameraClassDesc() { physicalCameraBlockDesc(this); }

  int IsPublic() override { return 1; }
  void* Create(BOOL) override { return new KeloPhysicalCamera(); }
  const char* ClassName() override { return "KeloPhysicalCamera"; }
  const char* InternalName() override { return "KeloPhysicalCamera"; }
  SClass_ID SuperClassID() override { return CAMERA_CLASS_ID; }
  Class_ID ClassID() override { return physicalCameraClassId; }
  const char* Category() override { return "Kelo"; }
  HINSTANCE HInstance() override { return instance; }
};

}  // namespace

ClassDesc2* physicalCameraClassDesc() {
  static PhysicalCameraClassDesc desc;
  return &desc;
}

HINSTANCE lensikInstance() { return instance; }

void setLensikInstance(HINSTANCE module) { instance = module; }

}  // namespace lensik
