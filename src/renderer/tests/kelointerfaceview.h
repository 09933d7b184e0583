// The published interface "Kelo" as a plug-in that does not link quilmar declares it: the
// host's mixin, then the eleven operations in their published order. It has external linkage,
// as in a plug-in's header, so that the compiler cannot take it for the dynamic type.
#pragma once

#include "host/functionpublishing.h"

class KeloInterfaceView : public FPMixinInterface {
public:
  virtual int saveCausticsPhotonMap(const char* fileName) = 0;
  virtual int saveGlobalPhotonMap(const char* fileName) = 0;
  virtual int loadIrradianceMap(const char* fileName) = 0;
  virtual int saveIrradianceMap(const char* fileName) = 0;
  virtual int clearIrradianceMap() = 0;
  virtual int saveLightCache(const char* fileName) = 0;
  virtual int clearLightCache() = 0;
  virtual int showLastVFB() = 0;
  virtual void* getVFB() = 0;
  virtual int getUseLegacyModels() = 0;
  virtual int getUse3dsMaxPhotometricUnits() = 0;
};
