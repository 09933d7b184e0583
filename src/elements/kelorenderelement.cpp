/*
 * Puts an element's parameter block on the render dialog and answers the host's questions about
 * the element from that block. Which switch counts as enabled turns on ownFrameBufferOn, asked
 * afresh at each call, so a change of renderer or of output_on takes effect at once. The dialog
 * object holds the rollout's map from CreateParamDialog until DeleteThis.
 */
#include "elements/kelorenderelement.h"

#include "foundation/krenderclassid.h"
#include "foundation/moduleinstance.h"
#include "foundation/pb2templategenerator.h"
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/irendparams.h"
#include "host/parammap2.h"
#include "host/pbbitmap.h"
#include "host/renderer.h"
#include "renderer/settingsschema.h"

#include <string>

namespace {

// The rollout of an element's block on the render dialog.
class KeloElementParamDialog final : public IRenderElementParamDlg {
public:
  KeloElementParamDialog(KeloRenderElement* element, IRendParams* ip) : element(element), ip(ip) {}

  Class_ID ClassID() override { return classId; }
  // Moves the rollout to the block of another element of the class.
  void SetThing(ReferenceTarget* thing) override {
    element = static_cast<KeloRenderElement*>(thing);
    // A null element leaves the map on the block it last had.
    if (map && element) map->SetParamBlock(element->GetParamBlock(0));
  }
  ReferenceTarget* GetThing() override { return element; }
  void SetTime(TimeValue) override {}
  void DeleteThis() override {
    // The map goes first, since the object that holds its pointer is gone after the delete.
    if (map) DestroyRParamMap2(map);
    delete this;
  }

  // CreateParamDialog replaces this value with the element's own Class_ID.
  Class_ID classId{0xffffffffu, 0xffffffffu};
  KeloRenderElement* element;
  IRendParams* ip;
  IParamMap2* map = nullptr;
};

constexpr int rolloutWidth = 217;
constexpr size_t maxTitle = 511;

}  // namespace

KeloRenderElement::KeloRenderElement(ClassDesc2* classDesc)
    : KeloElement(classDesc, std::string(classDesc->ClassName()) + " parameters") {}

bool KeloRenderElement::ownFrameBufferOn() {
  Renderer* renderer = GetCOREInterface()->GetCurrentRenderer();
  // The block and parameter ids below are KRender's, so another renderer counts as off before its
  // blocks are looked at.
  if (!renderer || renderer->ClassID() != KRenderClassId) return false;
  IParamBlock2* settings = renderer->GetParamBlockByID(frameBufferBlockId);
  return settings && settings->GetInt(settings::output_on) != 0;
}

IRenderElementParamDlg* KeloRenderElement::CreateParamDialog(IRendParams* ip) {
  auto* dialog = new KeloElementParamDialog(this, ip);
  dialog->classId = ClassID();
  const ParamBlockDesc2* desc = pblock ? pblock->GetDesc() : nullptr;
  const char* name = desc ? desc->int_name : nullptr;
  const std::string title = name ? std::string(name).substr(0, maxTitle) : "Parameters";
  DLGTEMPLATE* dialogTemplate = Pb2TemplateGenerator::GenerateTemplate(pblock, title.c_str(), rolloutWidth);
  dialog->map = CreateRParamMap2(pblock, ip, moduleInstance(), dialogTemplate, title.c_str(), 0, nullptr, nullptr,
                                 ROLLUP_CAT_STANDARD);
  // Released only after CreateRParamMap2 has built the rollout from the template.
  Pb2TemplateGenerator::ReleaseDlgTemplate(dialogTemplate);
  return dialog;
}

void KeloRenderElement::SetEnabled(BOOL enabled) {
  // Stored whichever frame buffer is in use, so the choice counts again once the own frame buffer
  // is off.
  pblock->SetValue(element_enabled, 0, enabled);
  IParamMap2* map = pblock->GetMap();
  if (map && ownFrameBufferOn())
    MessageBoxA(map->GetHWnd(),
                "Since you are using the Kelo VFB, this render element will appear turned off,\n"
                "but will render fine. This is to prevent 3dsmax from creating and allocating\n"
                "memory for the render element bitmap - the Kelo VFB will handle this itself.",
                "Kelo render element", MB_OK);
}

BOOL KeloRenderElement::IsEnabled() {
  if (ownFrameBufferOn()) return inRender ? pblock->GetInt(element_keloVFB) : FALSE;
  return pblock->GetInt(element_enabled);
}

BOOL KeloRenderElement::AtmosphereApplied() { return pblock->GetInt(element_atmosphereOn); }

BOOL KeloRenderElement::ShadowsApplied() { return pblock->GetInt(element_shadowOn); }

Bitmap* KeloRenderElement::getElementBitmap() {
  PBBitmap* value = nullptr;
  GetPBBitmap(value);
  return value ? value->bm : nullptr;
}

int KeloRenderElement::isEnabled() {
  // Unlike IsEnabled this ignores inRender: with the own frame buffer on and keloVFB 1, it gives 1
  // outside a render while IsEnabled gives 0.
  return pblock->GetInt(ownFrameBufferOn() ? element_keloVFB : element_enabled);
}
