#include "elements/kelorenderelement.h"

#include "driver/raycontext.h"
#include "driver/sequencedata.h"
#include "foundation/channeltypes.h"
#include "foundation/krenderclassid.h"
#include "foundation/moduleinstance.h"
#include "foundation/pb2templategenerator.h"
#include "host/bitmap.h"
#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/irendparams.h"
#include "host/parammap2.h"
#include "host/pbbitmap.h"
#include "host/remapdir.h"
#include "host/renderer.h"
#include "renderer/settingsschema.h"
#include "sobrane/colormapper.h"
#include "sobrane/kelorenderer.h"
#include "sobrane/keloframedata.h"
#include "sobrane/shadefragment.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using KColor = KUtils::Color;

namespace {

// Values live in byte buffers of the core, so they are read and written by copy.
KColor load(const void* value) {
  KColor c;
  memcpy(&c, value, sizeof c);
  return c;
}

void store(void* value, const KColor& c) { memcpy(value, &c, sizeof c); }

// The rollout of an element's block on the render dialog.
class KeloElementParamDialog final : public IRenderElementParamDlg {
public:
  KeloElementParamDialog(KeloRenderElement* element, IRendParams* ip) : element(element), ip(ip) {}

  Class_ID ClassID() override { return classId; }
  // Moves the rollout to the block of another element of the class.
  void SetThing(ReferenceTarget* thing) override {
    element = static_cast<KeloRenderElement*>(thing);
    if (map && element) map->SetParamBlock(element->GetParamBlock(0));
  }
  ReferenceTarget* GetThing() override { return element; }
  void SetTime(TimeValue) override {}
  void DeleteThis() override {
    if (map) DestroyRParamMap2(map);
    delete this;
  }

  Class_ID classId{0xffffffffu, 0xffffffffu};
  KeloRenderElement* element;
  IRendParams* ip;
  IParamMap2* map = nullptr;
};

constexpr int rolloutWidth = 217;
constexpr size_t maxTitle = 511;

}  // namespace

KeloRenderElement::KeloRenderElement(ClassDesc2* classDesc)
    : classDesc(classDesc), caption(std::string(classDesc->ClassName()) + " parameters") {
  classDesc->MakeAutoParamBlocks(this);
  if (pblock) pblock->SetValue(element_elementName, 0, classDesc->ClassName());
}

KeloRenderElement::~KeloRenderElement() = default;

bool KeloRenderElement::ownFrameBufferOn() {
  Renderer* renderer = GetCOREInterface()->GetCurrentRenderer();
  if (!renderer || renderer->ClassID() != KRenderClassId) return false;
  IParamBlock2* settings = renderer->GetParamBlockByID(frameBufferBlockId);
  return settings && settings->GetInt(settings::output_on) != 0;
}

void KeloRenderElement::GetClassName(std::string& name) { name = classDesc->ClassName(); }

Class_ID KeloRenderElement::ClassID() { return classDesc->ClassID(); }

void* KeloRenderElement::GetInterface(ULONG id) {
  if (std::find(std::begin(renderElementSelfInterfaceIds), std::end(renderElementSelfInterfaceIds), id) !=
      std::end(renderElementSelfInterfaceIds))
    return static_cast<IRenderElement*>(this);
  if (id == RenderElementHookInterfaceId) return static_cast<RenderElementHook*>(this);
  return IRenderElement::GetInterface(id);
}

Animatable* KeloRenderElement::SubAnim(int i) { return i == 0 ? pblock : nullptr; }

std::string KeloRenderElement::SubAnimName(int i) { return i == 0 ? caption : std::string(); }

IParamBlock2* KeloRenderElement::GetParamBlock(int i) { return i == 0 ? pblock : nullptr; }

IParamBlock2* KeloRenderElement::GetParamBlockByID(short id) { return pblock && pblock->ID() == id ? pblock : nullptr; }

RefTargetHandle KeloRenderElement::GetReference(int i) { return i == 0 ? pblock : nullptr; }

void KeloRenderElement::SetReference(int i, RefTargetHandle target) {
  if (i == 0) pblock = static_cast<IParamBlock2*>(target);
}

RefResult KeloRenderElement::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message) {
  if (message == REFMSG_CHANGE && target == pblock && pblock->GetMap())
    pblock->GetMap()->Invalidate(pblock->LastNotifyParamID());
  return REF_SUCCEED;
}

ReferenceTarget* KeloRenderElement::Clone(RemapDir& remap) {
  auto* copy = static_cast<KeloRenderElement*>(classDesc->Create(FALSE));
  copy->ReplaceReference(0, remap.CloneRef(pblock));
  BaseClone(this, copy, remap);
  return copy;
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
  Pb2TemplateGenerator::ReleaseDlgTemplate(dialogTemplate);
  return dialog;
}

void KeloRenderElement::SetEnabled(BOOL enabled) {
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

void KeloRenderElement::SetFilterEnabled(BOOL on) { pblock->SetValue(element_filterOn, 0, on); }

BOOL KeloRenderElement::IsFilterEnabled() { return pblock->GetInt(element_filterOn); }

BOOL KeloRenderElement::AtmosphereApplied() { return pblock->GetInt(element_atmosphereOn); }

BOOL KeloRenderElement::ShadowsApplied() { return pblock->GetInt(element_shadowOn); }

void KeloRenderElement::SetElementName(const char* name) { pblock->SetValue(element_elementName, 0, name); }

const char* KeloRenderElement::ElementName() { return pblock->GetStr(element_elementName); }

void KeloRenderElement::SetPBBitmap(PBBitmap*& value) {
  pblock->SetValue(element_bitmap, 0, static_cast<ReferenceTarget*>(value));
  if (registered) bitmap = getElementBitmap();
}

void KeloRenderElement::GetPBBitmap(PBBitmap*& value) {
  value = static_cast<PBBitmap*>(pblock->GetReferenceTarget(element_bitmap));
}

Bitmap* KeloRenderElement::getElementBitmap() {
  PBBitmap* value = nullptr;
  GetPBBitmap(value);
  return value ? value->bm : nullptr;
}

int KeloRenderElement::registerChannel(KUtils::SequenceData* sequence) {
  bitmap = getElementBitmap();
  sequenceTime = static_cast<TimeValue>(sequence->timeStart);
  KUtils::RenderChannelList& channels = sequence->renderChannels.channels;
  channels.append(this);
  channelIndex = channels.count - 1;
  registered = 1;
  return channelIndex;
}

int KeloRenderElement::isEnabled() {
  return pblock->GetInt(ownFrameBufferOn() ? element_keloVFB : element_enabled);
}

void KeloRenderElement::renderBegin(KUtils::KeloRenderer*) {
  colorMapping = intParam(element_color_mapping, 0);
  filterOn = intParam(element_filterOn, 1);
  inRender = 0;
}

void KeloRenderElement::renderEnd(KUtils::KeloRenderer*) {
  inRender = 0;
  registered = 0;
}

void KeloRenderElement::frameBegin(KUtils::KeloRenderer* renderer) {
  const KUtils::KeloFrameData* frame = renderer ? renderer->getFrameData() : nullptr;
  TimeValue time = 0;
  if (frame) {
    fieldMask = frame->fieldMask;
    time = static_cast<TimeValue>(std::trunc(frame->time));
  }
  inRender = 0;
  multiplier = floatParam(element_multiplier, 1.0f, time);
}

void KeloRenderElement::enterRendering(KUtils::KeloRenderer*) { inRender = 1; }

void KeloRenderElement::leaveRendering(KUtils::KeloRenderer*) { inRender = 0; }

OwnedInterface* KeloRenderElement::findInterface(uint64_t id) {
  return id == RenderElementOutput::id ? &output : nullptr;
}

void KeloRenderElement::clearBuffer(void* buffer, int count) {
  memset(buffer, 0, static_cast<size_t>(std::max(count, 0)) * getChannelTypeSize(getValueType()));
}

void KeloRenderElement::zeroValue(void* value, int) { store(value, KColor(0.0f, 0.0f, 0.0f)); }

void KeloRenderElement::addValue(void* accumulator, const void* value) {
  store(accumulator, load(accumulator) + load(value) * multiplier);
}

void KeloRenderElement::addWeighted(void* accumulator, const void* value, const KColor* weight, int, int) {
  store(accumulator, load(accumulator) + load(value) * *weight);
}

void KeloRenderElement::multiply(void* accumulator, const KColor* weight, int) {
  store(accumulator, load(accumulator) * *weight);
}

void KeloRenderElement::mapValue(void* value, const KUtils::ShadeFragment*, KUtils::ColorMapper* mapper, int,
                                 double a, double b) {
  if (colorMapping && mapper) store(value, mapper->mapColor(load(value), a, b));
}

void KeloRenderElement::getValue(int, int, void* out, const KUtils::ShadeFragment* accumulated,
                                 const KUtils::ShadeFragment* filtered, float, int index) {
  KColor v(0.0f, 0.0f, 0.0f);
  if (filterOn) {
    if (!filtered) return;
    filtered->getChannelValue(index, &v);
  } else {
    if (!accumulated) return;
    accumulated->getChannelValue(index, &v);
    const float w = accumulated->weight;
    v = KColor(v.r / w, v.g / w, v.b / w);
  }
  if (out) store(out, v);
}

const char* KeloRenderElement::getName() {
  const char* name = ElementName();
  return name ? name : "<Unknown>";
}

void KeloRenderElement::putPixel(int, int, const void* value, BMM_Color_fl* out, float alpha) {
  const KColor c = load(value);
  *out = BMM_Color_fl{c.r, c.g, c.b, alpha};
}

void KeloRenderElement::postIllumColor(ShadeContext& sc, const ::Color& colour) {
  if (!isRayContext(sc)) return;
  KUtils::ChannelSink* sink = static_cast<RayContext&>(sc).getChannelSink();
  if (!sink) return;
  const KColor c(colour.r, colour.g, colour.b);
  sink->writeByIndex(channelIndex, &c);
}

BMM_Color_fl KeloRenderElement::signedVectorPixel(const void* value, float alpha) {
  const KColor v = load(value);
  return BMM_Color_fl{0.5f * v.r + 0.5f, 0.5f * v.g + 0.5f, 0.5f * v.b + 0.5f, alpha};
}

int KeloRenderElement::intParam(ParamID id, int fallback, TimeValue t) {
  return pblock->IDtoIndex(id) >= 0 ? pblock->GetInt(id, t) : fallback;
}

float KeloRenderElement::floatParam(ParamID id, float fallback, TimeValue t) {
  return pblock->IDtoIndex(id) >= 0 ? pblock->GetFloat(id, t) : fallback;
}
