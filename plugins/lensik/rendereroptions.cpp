#include "rendereroptions.h"

#include "host/coreinterface.h"
#include "host/functionpublishing.h"
#include "host/renderer.h"

namespace lensik {

const Interface_ID keloInterfaceId(0x08C17F84, 0x1747358C);

// The renderer's published interface as a plug-in that does not link the renderer's sources
// declares it: the host's mixin, then its operations in their published order. Only the last two
// are called. It keeps external linkage: in an unnamed namespace the compiler would take it for
// the dynamic type and call its pure operations.
class KeloRendererInterface : public FPMixinInterface {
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

RendererOptions currentRendererOptions() {
  RendererOptions options;
  Renderer* renderer = GetCOREInterface()->GetCurrentRenderer();
  auto* published = renderer ? static_cast<KeloRendererInterface*>(renderer->GetInterface(keloInterfaceId)) : nullptr;
  if (published) {
    options.legacyModels = published->getUseLegacyModels() != 0;
    options.photometricUnits = published->getUse3dsMaxPhotometricUnits() != 0;
  }
  return options;
}

}  // namespace lensik
