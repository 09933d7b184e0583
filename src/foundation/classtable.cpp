#include "foundation/classtable.h"

#include "displacement/kelodisplacementmod.h"
#include "elements/renderelementdesc.h"
#include "foundation/dllentry.h"
#include "foundation/moduleinstance.h"
#include "host/classdesc.h"
#include "lights/keloshadow.h"
#include "materials/kelobmpfilter.h"
#include "materials/keloedgestex.h"
#include "materials/kelohdri.h"
#include "materials/kelomap.h"
#include "materials/kelolightmtl.h"
#include "materials/kelomtldesc.h"
#include "materials/kelomtlwrapper.h"
#include "proxy/keloproxy.h"
#include "lights/kelolight.h"
#include "renderer/filterkernels.h"
#include "renderer/krendermodule.h"

namespace {

// Makes a new object of a class for the host; null when it cannot.
typedef void *(*CreateFunction)(BOOL loading);

// A descriptor made of one row of the table. Its constructor is constexpr, so the table is
// complete before any code of the module runs and the host may ask for it at any time.
class TableClassDesc : public ClassDesc2 {
public:
  constexpr TableClassDesc(const char *name, SClass_ID superClassID, ULONG idA, ULONG idB,
                           CreateFunction create = nullptr)
      : name_(name), superClassID_(superClassID), idA_(idA), idB_(idB), create_(create) {}
  // A row whose class has a descriptor of its own, which owns the class's parameter blocks.
  constexpr explicit TableClassDesc(ClassDesc2 *(*own)()) : own_(own) {}

  // The descriptor the host gets for this row.
  ClassDesc2 *descriptor() { return own_ != nullptr ? own_() : this; }

  int IsPublic() override { return 1; }
  // Null while the class has no create function.
  void *Create(BOOL loading) override { return create_ != nullptr ? create_(loading) : nullptr; }
  const char *ClassName() override { return name_; }
  SClass_ID SuperClassID() override { return superClassID_; }
  Class_ID ClassID() override { return Class_ID(idA_, idB_); }
  const char *Category() override { return ""; }
  const char *InternalName() override { return name_; }
  HINSTANCE HInstance() override { return moduleInstance(); }

private:
  const char *name_ = nullptr;
  SClass_ID superClassID_ = 0;
  ULONG idA_ = 0;
  ULONG idB_ = 0;
  CreateFunction create_ = nullptr;
  ClassDesc2 *(*own_)() = nullptr;
};

// The order is the host's index order from 1 on; saved scenes find the classes by their ids.
// Index 0, the renderer, has a descriptor of its own that owns its parameter blocks; so do the
// rows that hand over one of their own.
TableClassDesc classTable[] = {
    TableClassDesc(GetKeloMapDesc),
    TableClassDesc(GetKeloShadowDesc),
    TableClassDesc(GetKeloEdgesTexDesc),
    TableClassDesc(GetKeloMtlWrapperDesc),
    TableClassDesc(GetKeloMtlDesc),
    TableClassDesc(GetKeloDisplacementModDesc),
    TableClassDesc(GetKeloLightDesc),
    TableClassDesc(GetKeloHDRIDesc),
    TableClassDesc(GetKeloProxyDesc),
    TableClassDesc(GetKeloLightMtlDesc),
    TableClassDesc(GetKeloBmpFilterDesc),
    {"KeloLanczosFilter", FILTER_KERNEL_CLASS_ID, 0x71605479, 0x6adf0691, createKeloLanczosFilter},
    {"KeloSincFilter", FILTER_KERNEL_CLASS_ID, 0x78eb498e, 0x406e1fa0, createKeloSincFilter},
    TableClassDesc(GetKeloNormalsDesc),
    TableClassDesc(GetKeloDiffuseFilterDesc),
    TableClassDesc(GetKeloAlphaDesc),
    TableClassDesc(GetKeloLightingDesc),
    TableClassDesc(GetKeloAtmosphereDesc),
    TableClassDesc(GetKeloBackgroundDesc),
    TableClassDesc(GetKeloReflectionDesc),
    TableClassDesc(GetKeloRefractionDesc),
    TableClassDesc(GetKeloSelfIlluminationDesc),
    TableClassDesc(GetKeloShadowsDesc),
    TableClassDesc(GetKeloSpecularDesc),
    TableClassDesc(GetKeloZDepthDesc),
    TableClassDesc(GetKeloRawLightingDesc),
    TableClassDesc(GetKeloGlobalIlluminationDesc),
    TableClassDesc(GetKeloRawGlobalIlluminationDesc),
    TableClassDesc(GetKeloUnclampedColorDesc),
    TableClassDesc(GetKeloRawShadowDesc),
    TableClassDesc(GetKeloCausticsDesc),
    TableClassDesc(GetKeloRenderIDDesc),
    TableClassDesc(GetKeloMtlIDDesc),
    TableClassDesc(GetKeloVelocityDesc),
    TableClassDesc(GetKeloObjectIDDesc),
    TableClassDesc(GetKeloReflectionFilterDesc),
    TableClassDesc(GetKeloRawReflectionDesc),
    TableClassDesc(GetKeloRefractionFilterDesc),
    TableClassDesc(GetKeloRawRefractionDesc),
    TableClassDesc(GetKeloDiffuseFilterMapDesc),
    TableClassDesc(GetKeloLightingMapDesc),
    TableClassDesc(GetKeloRawLightingMapDesc),
    TableClassDesc(GetKeloShadowMapDesc),
    TableClassDesc(GetKeloRawShadowMapDesc),
    TableClassDesc(GetKeloGlobalIlluminationMapDesc),
    TableClassDesc(GetKeloRawGlobalIlluminationMapDesc),
    TableClassDesc(GetKeloCompleteMapDesc),
    TableClassDesc(GetKeloCausticsMapDesc),
    TableClassDesc(GetKeloWireColorDesc),
    TableClassDesc(GetKeloMtlSelectDesc),
    TableClassDesc(GetKeloMatteShadowDesc),
    TableClassDesc(GetKeloMatteShadowMapDesc),
    TableClassDesc(GetKeloTotalLightingDesc),
    TableClassDesc(GetKeloTotalLightingMapDesc),
    TableClassDesc(GetKeloRawTotalLightingDesc),
    TableClassDesc(GetKeloRawTotalLightingMapDesc),
};

static_assert(sizeof classTable / sizeof classTable[0] == classTableSize - 1);

} // namespace

ClassDesc2 *classTableEntry(int index) {
  if (index == 0)
    return GetKRenderDesc();
  return index > 0 && index < classTableSize ? classTable[index - 1].descriptor() : nullptr;
}
