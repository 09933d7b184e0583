/*
 * Turns the object or material ids that come with samples into matte colours and blends these into
 * pixels. renderBegin copies the block's settings into members, addValue sends an id through
 * matteColor, and addWeighted accumulates the colours that result. On the interface side,
 * CreateParamDialog wraps the base class's rollout in a dialog that adds an about page and takes
 * both down together.
 */
#include "tintmaskelement.h"

#include "tintmaskresources.h"

#include "elements/channelvalue.h"
#include "host/irendparams.h"

using KColor = KUtils::Color;

namespace {

INT_PTR CALLBACK aboutProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

// The about rollout and, below it, the base's rollout of the block.
class TintMaskParamDialog final : public IRenderElementParamDlg {
public:
  TintMaskParamDialog(TintMaskElement* element, IRendParams* ip) : element(element), ip(ip) {}

  Class_ID ClassID() override { return classId; }
  void SetThing(ReferenceTarget* thing) override {
    // The cast is unchecked, so thing must be a TintMaskElement. The base rollout is then moved to
    // the same element to keep the two in step.
    element = static_cast<TintMaskElement*>(thing);
    if (baseDialog) baseDialog->SetThing(thing);
  }
  ReferenceTarget* GetThing() override { return element; }
  void SetTime(TimeValue) override {}
  // Takes the pages down in the reverse of the order in which CreateParamDialog made them. Nothing
  // may touch the object after the last statement.
  void DeleteThis() override {
    if (baseDialog) baseDialog->DeleteThis();
    if (about) ip->DeleteRollupPage(about);
    delete this;
  }

  Class_ID classId;
  TintMaskElement* element;
  IRendParams* ip;
  HWND about = nullptr;
  IRenderElementParamDlg* baseDialog = nullptr;
};
}  // namespace

TintMaskElement::TintMaskElement(ClassDesc2* classDesc) : KeloRenderElement(classDesc) {
  caption = "KeloMtlID parameters";
}

IRenderElementParamDlg* TintMaskElement::CreateParamDialog(IRendParams* ip) {
  auto* dialog = new TintMaskParamDialog(this, ip);
  dialog->classId = ClassID();
  // Added before the base's rollout, because pages stack in the order they are added.
  dialog->about = ip->AddRollupPage(tintmaskInstance(), MAKEINTRESOURCE(tintmask::aboutDialogId), aboutProc, "About",
                                    0, APPENDROLL_CLOSED, ROLLUP_CAT_STANDARD);
  // The qualified name reaches the base version; a plain call would recurse into this function.
  dialog->baseDialog = KeloRenderElement::CreateParamDialog(ip);
  return dialog;
}

void TintMaskElement::renderBegin(KUtils::KeloRenderer* renderer) {
  KeloRenderElement::renderBegin(renderer);
  useMaterialId = pblock->GetInt(tintmask_MatID, 0);
  redId = pblock->GetInt(tintmask_R_gbufID, 0);
  greenId = pblock->GetInt(tintmask_G_gbufID, 0);
  blueId = pblock->GetInt(tintmask_B_gbufID, 0);
  redOn = pblock->GetInt(tintmask_R_gbufIDOn, 0);
  greenOn = pblock->GetInt(tintmask_G_gbufIDOn, 0);
  blueOn = pblock->GetInt(tintmask_B_gbufIDOn, 0);
}

KColor TintMaskElement::matteColor(int id) const {
  KColor c(0.0f, 0.0f, 0.0f);
  // Each later test overwrites the colour instead of adding to it: with red and green both on for
  // id 5, the result is (0, 1, 0), not yellow.
  if (redOn && id == redId) c = KColor(1.0f, 0.0f, 0.0f);
  if (greenOn && id == greenId) c = KColor(0.0f, 1.0f, 0.0f);
  if (blueOn && id == blueId) c = KColor(0.0f, 0.0f, 1.0f);
  return c;
}

void TintMaskElement::addValue(void* value, const void* id) {
  storeValue(value, matteColor(loadValue<int>(id)));
}

void TintMaskElement::addWeighted(void* accumulator, const void* value, const KColor* weight, int notFirst, int mode) {
  // One mean weight scales all three channels, so a tinted weight can't distort a matte: a red
  // sample with weight (0.5, 0.25, 0) adds (0.25, 0, 0).
  if (mode == 0)
    storeValue(accumulator, loadValue<KColor>(accumulator) + loadValue<KColor>(value) * meanWeight(*weight));
  else if (mode == 1 && !notFirst)
    storeValue(accumulator, loadValue<KColor>(value));
}
