/*
 * Connects the shadow type to the host: a class descriptor creates it, a parameter block holds its
 * settings, and a rollout edits them. The block is reference 0, sub-animatable 0 and parameter
 * block 0 at once, so each of these accessors returns the same pointer. The shadow type and its
 * open rollout point at each other, and either may go first; detaching cuts the link. Tracing is
 * left to the generators made here, which read the block themselves.
 */
#include "lights/keloshadow.h"

#include "foundation/debugoutput.h"
#include "foundation/moduleinstance.h"
#include "foundation/resources.h"
#include "host/classdesc.h"
#include "host/paramblock.h"
#include "host/parammap2.h"
#include "host/paramtable.h"
#include "host/remapdir.h"
#include "lights/keloshadowgenerator.h"

namespace {

// Reported by both the descriptor and the shadow type itself; the two have to agree.
const Class_ID keloShadowClassId(0x1daee05f, 0x74b2d60f);
constexpr BlockID paramsBlockId = 0;
constexpr ULONG selfInterfaceA = 0x66b073ea;
constexpr ULONG selfInterfaceB = 0x2f96f73;
constexpr char rolloutTitle[] = "KeloShadows params";

class KeloShadowClassDesc : public ClassDesc2 {
public:
  int IsPublic() override { return 1; }
  void* Create(BOOL) override { return new KeloShadow; }
  const char* ClassName() override { return "KeloShadow"; }
  SClass_ID SuperClassID() override { return SHADOW_TYPE_CLASS_ID; }
  Class_ID ClassID() override { return keloShadowClassId; }
  const char* Category() override { return ""; }
  const char* InternalName() override { return "KeloShadow"; }
  HINSTANCE HInstance() override { return moduleInstance(); }
};

// Defined ahead of the block description, which takes its address and registers with it.
KeloShadowClassDesc classDesc;

// Control ids of dialog 122, per bound parameter.
const int areaShadowCheck[] = {356};
// Listed in value order: 508 is "Box" for 0 and 511 is "Sphere" for 1.
const int areaShadowTypeRadios[] = {508, 511};
// Each spinner pair names the edit field first and the spinner second, with the ids used in the
// dialog template.
const int usizeSpinner[] = {887, 896};
const int vsizeSpinner[] = {889, 898};
const int wsizeSpinner[] = {890, 899};
const int subdivsSpinner[] = {892, 901};
const int transparentShadowsCheck[] = {570};
const int biasSpinner[] = {894, 903};
const int smoothShadowsCheck[] = {1068};

// Every parameter shows as "Spin" but the two unused ones.
ParamDef shown(ParamDef def, int localName = spinStringId) {
  def.local_name = localName;
  return def;
}

// The array parameter accepts exactly two ids, so a check box's single id does not compile here.
// Sizes start at 10 world units and cannot go below 0.
ParamDef worldSize(ParamID id, const char* name, const int (&ids)[2]) {
  return control(shown(ranged(paramDef(id, name, TYPE_WORLD, floatValue(10.0f)), floatValue(0.0f), floatValue(1e9f))),
                 TYPE_SPINNER, ids, 1.0f, EDITTYPE_UNIVERSE);
}

// P_AUTO_CONSTRUCT with the reference number 0 after the dialog id makes the host put the block
// into reference 0, which has to match GetReference and SetReference. The generator squares
// subdivs, so the default of 8 asks for 64 shadow rays and the upper limit of 10000 for 100
// million.
ParamBlockDesc2 paramsDesc(
    paramsBlockId, "params", parametersStringId, &classDesc, P_AUTO_CONSTRUCT, 0, shadowDialogId, 0,
    {
        shown(animatable(ranged(paramDef(shadow_spin, "spin", TYPE_FLOAT, floatValue(0.1f)), floatValue(0.0f),
                                floatValue(1000.0f)))),
        control(shown(paramDef(shadow_areaShadow, "areaShadow", TYPE_BOOL, intValue(0))), TYPE_SINGLECHEKBOX,
                areaShadowCheck),
        control(shown(ranged(paramDef(shadow_areaShadowType, "areaShadowType", TYPE_INT, intValue(areaShadowSphere)),
                             intValue(0), intValue(2))),
                TYPE_RADIO, areaShadowTypeRadios),
        worldSize(shadow_usize, "usize", usizeSpinner),
        worldSize(shadow_vsize, "vsize", vsizeSpinner),
        worldSize(shadow_wsize, "wsize", wsizeSpinner),
        shown(ranged(paramDef(shadow_notUsed1, "notUsed", TYPE_INT, intValue(1)), intValue(1), intValue(10000)),
              notUsedStringId),
        control(shown(ranged(paramDef(shadow_subdivs, "subdivs", TYPE_INT, intValue(8)), intValue(1),
                             intValue(10000))),
                TYPE_SPINNER, subdivsSpinner, 1.0f, EDITTYPE_INT),
        control(shown(paramDef(shadow_transparentShadows, "transparentShadows", TYPE_BOOL, intValue(1))),
                TYPE_SINGLECHEKBOX, transparentShadowsCheck),
        control(shown(ranged(paramDef(shadow_bias, "bias", TYPE_FLOAT, floatValue(0.2f)), floatValue(-1000000.0f),
                             floatValue(1000000.0f))),
                TYPE_SPINNER, biasSpinner, 0.01f),
        shown(ranged(paramDef(shadow_notUsed2, "notUsed", TYPE_INT, intValue(10)), intValue(1), intValue(1000)),
              notUsedStringId),
        control(shown(paramDef(shadow_smoothShadows, "smoothShadows", TYPE_BOOL, intValue(0))), TYPE_SINGLECHEKBOX,
                smoothShadowsCheck),
    });

}  // namespace

ClassDesc2* GetKeloShadowDesc() { return &classDesc; }

ParamBlockDesc2* keloShadowParamBlockDesc() { return &paramsDesc; }

// Creates the block from its description and hands it over through SetReference, so pblock is set
// once the constructor is done.
KeloShadow::KeloShadow() { classDesc.MakeAutoParamBlocks(this); }

KeloShadow::~KeloShadow() {
  if (dialog) dialog->detach();
}

// The earlier dialog object is only detached, not deleted: its owner still holds it and frees it
// through DeleteThis.
ShadowParamDlg* KeloShadow::CreateShadowParamDlg(Interface* ip) {
  if (dialog) dialog->detach();
  dialog = new KeloShadowParamDlg(this, ip);
  return dialog;
}

// The generator keeps a pointer to this shadow type and reads the block on each Update, so the
// shadow type must outlive it.
ShadowGenerator* KeloShadow::CreateShadowGenerator(LightObject* light, ObjLightDesc* desc, ULONG flags) {
  return new KeloShadowGenerator(this, light, desc, flags);
}

void* KeloShadow::GetInterface(ULONG id) {
  if (id == selfInterfaceA || id == selfInterfaceB) return this;
  return ShadowType::GetInterface(id);
}

Class_ID KeloShadow::ClassID() { return keloShadowClassId; }

void KeloShadow::GetClassName(std::string& name) { name = "KeloShadows"; }

RefTargetHandle KeloShadow::GetReference(int i) { return i == 0 ? pblock : nullptr; }

// The cast is unchecked, so slot 0 must only be given a parameter block or null; null clears the
// pointer, and GetParamBlockByID tests for that.
void KeloShadow::SetReference(int i, RefTargetHandle target) {
  if (i == 0) pblock = static_cast<IParamBlock2*>(target);
}

Animatable* KeloShadow::SubAnim(int i) { return i == 0 ? pblock : nullptr; }

std::string KeloShadow::SubAnimName(int i) { return i == 0 ? "KeloShadows" : std::string(); }

IParamBlock2* KeloShadow::GetParamBlock(int i) { return i == 0 ? pblock : nullptr; }

IParamBlock2* KeloShadow::GetParamBlockByID(short id) { return pblock && pblock->ID() == id ? pblock : nullptr; }

// The message does not say here which parameter changed, so the controls of the whole block are
// refreshed.
RefResult KeloShadow::NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage message) {
  if (message == REFMSG_CHANGE) classDesc.InvalidateUI(&paramsDesc);
  return REF_SUCCEED;
}

IOResult KeloShadow::Save(ISave*) { return IO_OK; }

IOResult KeloShadow::Load(ILoad*) {
  debugPrintf("[KeloShadow] Load().\n");
  return IO_OK;
}

ReferenceTarget* KeloShadow::Clone(RemapDir& remap) {
  debugPrintf("[KeloShadow] Clone().\n");
  KeloShadow* copy = new KeloShadow;
  BaseClone(this, copy, remap);
  // The constructor has already given the copy a default block; this replaces it. Cloning through
  // remap makes a block that was already cloned in the same operation map to that one clone.
  copy->ReplaceReference(0, remap.CloneRef(pblock));
  return copy;
}

// Opens the rollout at once, so the shadow type must already have its block.
KeloShadowParamDlg::KeloShadowParamDlg(KeloShadow* shadow, Interface* ip)
    : shadow(shadow),
      ip(ip),
      map(CreateCPParamMap2(shadow->pblock, ip, moduleInstance(), shadowDialogId, rolloutTitle, 0, nullptr, nullptr,
                            ROLLUP_CAT_STANDARD)) {}

void KeloShadowParamDlg::DeleteThis() {
  // Has to come before detach, which clears the shadow pointer. The comparison keeps a dialog from
  // erasing the link to a newer one.
  if (shadow && shadow->dialog == this) shadow->dialog = nullptr;
  detach();
  delete this;
}

// Can be called repeatedly: the map is destroyed once, and after that DeleteThis finds no shadow
// type to notify and just frees the object.
void KeloShadowParamDlg::detach() {
  if (map) DestroyCPParamMap2(map);
  map = nullptr;
  shadow = nullptr;
}
