#include "foundation/classtable.h"

#include "displacement/kelodisplacementmod.h"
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
    {"KeloNormals", RENDER_ELEMENT_CLASS_ID, 0x3f1322d1, 0x212008f},
    {"KeloDiffuseFilter", RENDER_ELEMENT_CLASS_ID, 0x36315e91, 0x50e55dbd},
    {"KeloAlpha", RENDER_ELEMENT_CLASS_ID, 0x58a32517, 0x70d06c58},
    {"KeloLighting", RENDER_ELEMENT_CLASS_ID, 0x64c808e0, 0x605d7246},
    {"KeloAtmosphere", RENDER_ELEMENT_CLASS_ID, 0x11e87638, 0x29e3355},
    {"KeloBackground", RENDER_ELEMENT_CLASS_ID, 0x2d304e42, 0x19d838a4},
    {"KeloReflection", RENDER_ELEMENT_CLASS_ID, 0x55573ae5, 0x4b350b0a},
    {"KeloRefraction", RENDER_ELEMENT_CLASS_ID, 0x5a90571, 0x53c608af},
    {"KeloSelfIllumination", RENDER_ELEMENT_CLASS_ID, 0x17786a94, 0x21d87e76},
    {"KeloShadows", RENDER_ELEMENT_CLASS_ID, 0x7e697a63, 0x36e83aaf},
    {"KeloSpecular", RENDER_ELEMENT_CLASS_ID, 0x28820859, 0x490f6dad},
    {"KeloZDepth", RENDER_ELEMENT_CLASS_ID, 0x19641992, 0x3fe7073a},
    {"KeloRawLighting", RENDER_ELEMENT_CLASS_ID, 0x73a90d68, 0x62245636},
    {"KeloGlobalIllumination", RENDER_ELEMENT_CLASS_ID, 0x7497eec, 0x51ea5d6b},
    {"KeloRawGlobalIllumination", RENDER_ELEMENT_CLASS_ID, 0x483d1647, 0x18b2086},
    {"KeloUnclampedColor", RENDER_ELEMENT_CLASS_ID, 0x3d13611e, 0xcfa0263},
    {"KeloRawShadow", RENDER_ELEMENT_CLASS_ID, 0x2be23135, 0x790b1389},
    {"KeloCaustics", RENDER_ELEMENT_CLASS_ID, 0x3d462e09, 0x7f3e1bd1},
    {"KeloRenderID", RENDER_ELEMENT_CLASS_ID, 0x19f604e2, 0x95204f},
    {"KeloMtlID", RENDER_ELEMENT_CLASS_ID, 0x2fbc1433, 0x275c59e3},
    {"KeloVelocity", RENDER_ELEMENT_CLASS_ID, 0x7e99293c, 0xa9013c7},
    {"KeloObjectID", RENDER_ELEMENT_CLASS_ID, 0x24156286, 0x78f3335d},
    {"KeloReflectionFilter", RENDER_ELEMENT_CLASS_ID, 0x642a347b, 0x21ab1de6},
    {"KeloRawReflection", RENDER_ELEMENT_CLASS_ID, 0x285a3515, 0x297156a5},
    {"KeloRefractionFilter", RENDER_ELEMENT_CLASS_ID, 0x244426f5, 0x15b873db},
    {"KeloRawRefraction", RENDER_ELEMENT_CLASS_ID, 0x76fa13f0, 0x7b03a79},
    {"KeloDiffuseFilterMap", BAKE_ELEMENT_CLASS_ID, 0x49da4cb6, 0x6bc57b23},
    {"KeloLightingMap", BAKE_ELEMENT_CLASS_ID, 0xb7b5708, 0x5b874ac5},
    {"KeloRawLightingMap", BAKE_ELEMENT_CLASS_ID, 0x72235166, 0x2f165f0f},
    {"KeloShadowMap", BAKE_ELEMENT_CLASS_ID, 0x74364220, 0x41046ac},
    {"KeloRawShadowMap", BAKE_ELEMENT_CLASS_ID, 0x143a07dc, 0x6bf2246b},
    {"KeloGlobalIlluminationMap", BAKE_ELEMENT_CLASS_ID, 0x1b86b1d, 0x630670af},
    {"KeloRawGlobalIlluminationMap", BAKE_ELEMENT_CLASS_ID, 0x42104e06, 0x5fa31741},
    {"KeloCompleteMap", BAKE_ELEMENT_CLASS_ID, 0x239a353f, 0x34c32c92},
    {"KeloCausticsMap", BAKE_ELEMENT_CLASS_ID, 0x3873685, 0xace65d6},
    {"KeloWireColor", RENDER_ELEMENT_CLASS_ID, 0x175b6083, 0x54320c25},
    {"KeloMtlSelect", RENDER_ELEMENT_CLASS_ID, 0x2e056b03, 0x318604b3},
    {"KeloMatteShadow", RENDER_ELEMENT_CLASS_ID, 0x4a025922, 0x5ec7c41},
    {"KeloMatteShadowMap", BAKE_ELEMENT_CLASS_ID, 0x7d677923, 0x3a051b90},
    {"KeloTotalLighting", RENDER_ELEMENT_CLASS_ID, 0x3a84693e, 0x4d9266bf},
    {"KeloTotalLightingMap", BAKE_ELEMENT_CLASS_ID, 0x9522e3d, 0x50ec71fc},
    {"KeloRawTotalLighting", RENDER_ELEMENT_CLASS_ID, 0x59f801c6, 0x1f911d3d},
    {"KeloRawTotalLightingMap", BAKE_ELEMENT_CLASS_ID, 0x10054126, 0x71c716c7},
};

static_assert(sizeof classTable / sizeof classTable[0] == classTableSize - 1);

} // namespace

ClassDesc2 *classTableEntry(int index) {
  if (index == 0)
    return GetKRenderDesc();
  return index > 0 && index < classTableSize ? classTable[index - 1].descriptor() : nullptr;
}
