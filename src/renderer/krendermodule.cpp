/*
 * Builds the module's single shared objects as namespace-scope variables and hands them out by
 * reference through plain accessor functions. They are constructed from top to bottom, so an
 * object that stores the address of another stands below it: the published interface points to the
 * class descriptor, and the schema to the descriptor and the filter accessor. The accessors make
 * no check, so they may be called only after these objects are constructed and before they are
 * torn down.
 */
#include "renderer/krendermodule.h"

#include "foundation/moduleinstance.h"
#include "foundation/klmaxrendprog.h"
#include "host/classdesc.h"
#include "renderer/donecb.h"
#include "renderer/drinitializer.h"
#include "renderer/filteraccessor.h"
#include "renderer/krender.h"
#include "renderer/krenderscripting.h"
#include "renderer/maxdistrend.h"
#include "renderer/mtleditenvmap.h"
#include "renderer/nodeproperties.h"
#include "renderer/settingsschema.h"

#include <memory>

namespace {

class KRenderClassDesc : public ClassDesc2 {
public:
  int IsPublic() override { return 1; }
  void* Create(BOOL loading) override { return new KRender(loading); }
  const char* ClassName() override { return "Kelo Oxa 1.5 RC5"; }
  SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
  Class_ID ClassID() override { return KRenderClassId; }
  // The module's string 3, which it does not have.
  const char* Category() override { return nullptr; }
  const char* InternalName() override { return "Kelo"; }
  HINSTANCE HInstance() override { return moduleInstance(); }
  // The settings' own texts, else the module's string table.
  const char* GetRsrcString(INT_PTR id) override;
};

// The order of these definitions is the order of construction.
DoneCb regionDoneCallback;
MaxDistRend distributedRenderer;
DRInitializer initializer;
KRenderClassDesc classDesc;
FilterAccessor filterAccessor;
KLMAXRendProg logObject;
MtlEditEnvmap mtlEditEnvironment;
FPInterfaceDesc keloInterface(keloInterfaceId, "Kelo", 0, &classDesc, FP_MIXIN,
                              keloInterfaceFunctions());
SettingsSchema schema(&classDesc, &filterAccessor);
std::unique_ptr<NodePropertyTable> objectProperties = makeObjectPropertyTable();
std::unique_ptr<NodePropertyTable> lightProperties = makeLightPropertyTable();

}  // namespace

// Defined outside the class because it needs the schema, which is declared further down and itself
// takes the descriptor's address. A null from the schema means it has no such text, and the base
// class is asked instead.
const char* KRenderClassDesc::GetRsrcString(INT_PTR id) {
  const char* text = schema.getString(static_cast<int>(id));
  return text ? text : ClassDesc2::GetRsrcString(id);
}

ClassDesc2* GetKRenderDesc() { return &classDesc; }

DoneCb& doneCallback() { return regionDoneCallback; }

MaxDistRend& maxDistRend() { return distributedRenderer; }

DRInitializer& drInitializer() { return initializer; }

KLMAXRendProg& rendererLog() { return logObject; }

MtlEditEnvmap& mtlEditEnvmap() { return mtlEditEnvironment; }

FPInterfaceDesc& keloInterfaceDesc() { return keloInterface; }

const SettingsSchema& settingsSchema() { return schema; }

// The table pointers are filled during construction and never reset here, so a caller may keep the
// reference until the module unloads.
const NodePropertyTable& objectPropertyTable() { return *objectProperties; }

const NodePropertyTable& lightPropertyTable() { return *lightProperties; }
