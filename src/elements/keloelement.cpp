/*
 * Carries one colour channel from registration to finished pixels. registerChannel must come
 * first, since it fixes the index under which postIllumColor writes; renderBegin and frameBegin
 * then copy block parameters into plain members, and the value operations work from those copies
 * instead of the block. addValue sums contributions scaled by multiplier, addWeighted blends
 * without scaling again, and getValue produces the pixel value that putPixel converts. renderEnd
 * drops the registration but leaves the bitmap and index as they were until the next one.
 */
#include "elements/keloelement.h"

#include "driver/raycontext.h"
#include "driver/sequencedata.h"
#include "elements/channelvalue.h"
#include "foundation/channeltypes.h"
#include "host/bitmap.h"
#include "host/classdesc.h"
#include "host/parammap2.h"
#include "host/pbbitmap.h"
#include "host/remapdir.h"
#include "sobrane/colormapper.h"
#include "sobrane/kelorenderer.h"
#include "sobrane/keloframedata.h"
#include "sobrane/shadefragment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

using KColor = KUtils::Color;

template <class HostElement>
KeloElement<HostElement>::KeloElement(ClassDesc2* classDesc, std::string caption)
    : classDesc(classDesc), caption(std::move(caption)) {
  // The host attaches the descriptor's automatic block through SetReference, which is what fills
  // pblock. Derived constructors have not run yet, so virtual calls made from here reach this
  // class's versions.
  classDesc->MakeAutoParamBlocks(this);
  if (pblock) pblock->SetValue(element_elementName, 0, classDesc->ClassName());
}

template <class HostElement>
KeloElement<HostElement>::~KeloElement() = default;

template <class HostElement>
void KeloElement<HostElement>::GetClassName(std::string& name) {
  name = classDesc->ClassName();
}

template <class HostElement>
Class_ID KeloElement<HostElement>::ClassID() {
  return classDesc->ClassID();
}

template <class HostElement>
void* KeloElement<HostElement>::GetInterface(ULONG id) {
  // The answer travels as void*, so it must be converted to the exact base that the caller will
  // cast back to; with several bases the addresses can differ.
  if (std::find(std::begin(renderElementSelfInterfaceIds), std::end(renderElementSelfInterfaceIds), id) !=
      std::end(renderElementSelfInterfaceIds))
    return static_cast<IRenderElement*>(this);
  if (id == RenderElementHookInterfaceId) return static_cast<RenderElementHook*>(this);
  return HostElement::GetInterface(id);
}

template <class HostElement>
Animatable* KeloElement<HostElement>::SubAnim(int i) {
  return i == 0 ? pblock : nullptr;
}

template <class HostElement>
std::string KeloElement<HostElement>::SubAnimName(int i) {
  return i == 0 ? caption : std::string();
}

template <class HostElement>
IParamBlock2* KeloElement<HostElement>::GetParamBlock(int i) {
  return i == 0 ? pblock : nullptr;
}

template <class HostElement>
IParamBlock2* KeloElement<HostElement>::GetParamBlockByID(short id) {
  return pblock && pblock->ID() == id ? pblock : nullptr;
}

template <class HostElement>
RefTargetHandle KeloElement<HostElement>::GetReference(int i) {
  return i == 0 ? pblock : nullptr;
}

template <class HostElement>
void KeloElement<HostElement>::SetReference(int i, RefTargetHandle target) {
  if (i == 0) pblock = static_cast<IParamBlock2*>(target);
}

template <class HostElement>
RefResult KeloElement<HostElement>::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&,
                                                     RefMessage message) {
  // GetMap is null while no rollout shows the block, and then there is no control to redraw.
  if (message == REFMSG_CHANGE && target == pblock && pblock->GetMap())
    pblock->GetMap()->Invalidate(pblock->LastNotifyParamID());
  return REF_SUCCEED;
}

template <class HostElement>
ReferenceTarget* KeloElement<HostElement>::Clone(RemapDir& remap) {
  // Create's result is taken as the host base first and then moved down to KeloElement, so that
  // the pointer is adjusted correctly among the several bases.
  auto* copy = static_cast<KeloElement*>(static_cast<IRenderElement*>(classDesc->Create(FALSE)));
  // The constructor has already given the copy a default block; the clone takes its place here,
  // and pblock follows through SetReference.
  copy->ReplaceReference(0, remap.CloneRef(pblock));
  this->BaseClone(this, copy, remap);
  return copy;
}

template <class HostElement>
void KeloElement<HostElement>::SetEnabled(BOOL enabled) {
  pblock->SetValue(element_enabled, 0, enabled);
}

template <class HostElement>
BOOL KeloElement<HostElement>::IsEnabled() {
  return pblock->GetInt(element_enabled);
}

template <class HostElement>
void KeloElement<HostElement>::SetFilterEnabled(BOOL on) {
  pblock->SetValue(element_filterOn, 0, on);
}

template <class HostElement>
BOOL KeloElement<HostElement>::IsFilterEnabled() {
  return pblock->GetInt(element_filterOn);
}

template <class HostElement>
void KeloElement<HostElement>::SetElementName(const char* name) {
  pblock->SetValue(element_elementName, 0, name);
}

template <class HostElement>
const char* KeloElement<HostElement>::ElementName() {
  return pblock->GetStr(element_elementName);
}

template <class HostElement>
void KeloElement<HostElement>::SetPBBitmap(PBBitmap*& value) {
  pblock->SetValue(element_bitmap, 0, static_cast<ReferenceTarget*>(value));
  // Must follow the SetValue, so that an element bitmap derived from the parameter is the new one.
  // Unregistered elements skip this, as registerChannel fetches the bitmap anyway.
  if (registered) bitmap = getElementBitmap();
}

template <class HostElement>
void KeloElement<HostElement>::GetPBBitmap(PBBitmap*& value) {
  value = static_cast<PBBitmap*>(pblock->GetReferenceTarget(element_bitmap));
}

template <class HostElement>
int KeloElement<HostElement>::registerChannel(KUtils::SequenceData* sequence) {
  bitmap = getElementBitmap();
  sequenceTime = static_cast<TimeValue>(sequence->timeStart);
  KUtils::RenderChannelList& channels = sequence->renderChannels.channels;
  channels.append(this);
  // Taken after the append: with three channels already listed, count becomes 4 and this element
  // gets index 3.
  channelIndex = channels.count - 1;
  registered = 1;
  return channelIndex;
}

template <class HostElement>
int KeloElement<HostElement>::isEnabled() {
  return IsEnabled();
}

template <class HostElement>
void KeloElement<HostElement>::renderBegin(KUtils::KeloRenderer*) {
  // Both are read at time 0 and held for the whole render, so animating them has no effect. A
  // block without them means no colour mapping, but filtering on.
  colorMapping = intParam(element_color_mapping, 0);
  filterOn = intParam(element_filterOn, 1);
  inRender = 0;
}

template <class HostElement>
void KeloElement<HostElement>::renderEnd(KUtils::KeloRenderer*) {
  inRender = 0;
  registered = 0;
}

template <class HostElement>
void KeloElement<HostElement>::frameBegin(KUtils::KeloRenderer* renderer) {
  // Without a renderer or frame data the last field mask stays and the multiplier is read at time
  // 0.
  const KUtils::KeloFrameData* frame = renderer ? renderer->getFrameData() : nullptr;
  TimeValue time = 0;
  if (frame) {
    fieldMask = frame->fieldMask;
    time = static_cast<TimeValue>(std::trunc(frame->time));
  }
  inRender = 0;
  // One value serves the whole frame, so that addValue need not touch the block.
  multiplier = floatParam(element_multiplier, 1.0f, time);
}

template <class HostElement>
void KeloElement<HostElement>::enterRendering(KUtils::KeloRenderer*) {
  inRender = 1;
}

template <class HostElement>
void KeloElement<HostElement>::leaveRendering(KUtils::KeloRenderer*) {
  inRender = 0;
}

template <class HostElement>
OwnedInterface* KeloElement<HostElement>::findInterface(uint64_t id) {
  return id == RenderElementOutput::id ? &output : nullptr;
}

template <class HostElement>
void KeloElement<HostElement>::clearBuffer(void* buffer, int count) {
  // A negative count would turn into a huge size_t, hence the clamp to 0. The size per value
  // follows the virtual getValueType, so subclasses with other types clear the right number of
  // bytes.
  memset(buffer, 0, static_cast<size_t>(std::max(count, 0)) * getChannelTypeSize(getValueType()));
}

template <class HostElement>
void KeloElement<HostElement>::zeroValue(void* value, int) {
  storeValue(value, KColor(0.0f, 0.0f, 0.0f));
}

template <class HostElement>
void KeloElement<HostElement>::addValue(void* accumulator, const void* value) {
  // The multiplier enters here and not in addWeighted, which would square it: with 2, an
  // accumulator of 0.1 and a value of 0.3 give 0.7.
  storeValue(accumulator, loadValue<KColor>(accumulator) + loadValue<KColor>(value) * multiplier);
}

template <class HostElement>
void KeloElement<HostElement>::addWeighted(void* accumulator, const void* value, const KColor* weight, int, int) {
  storeValue(accumulator, loadValue<KColor>(accumulator) + loadValue<KColor>(value) * *weight);
}

template <class HostElement>
void KeloElement<HostElement>::multiply(void* accumulator, const KColor* weight, int) {
  storeValue(accumulator, loadValue<KColor>(accumulator) * *weight);
}

template <class HostElement>
void KeloElement<HostElement>::mapValue(void* value, const KUtils::ShadeFragment*, KUtils::ColorMapper* mapper, int,
                                        double a, double b) {
  if (colorMapping && mapper) storeValue(value, mapper->mapColor(loadValue<KColor>(value), a, b));
}

template <class HostElement>
void KeloElement<HostElement>::getValue(int, int, void* out, const KUtils::ShadeFragment* accumulated,
                                        const KUtils::ShadeFragment* filtered, float, int index) {
  KColor v(0.0f, 0.0f, 0.0f);
  if (filterOn) {
    if (!filtered) return;
    filtered->getChannelValue(index, &v);
  } else {
    if (!accumulated) return;
    accumulated->getChannelValue(index, &v);
    // The accumulated fragment holds a sum over samples, so a channel sum of 3 at weight 4 becomes
    // 0.75. The filtered value above is used as it is.
    const float w = accumulated->weight;
    v = KColor(v.r / w, v.g / w, v.b / w);
  }
  if (out) storeValue(out, v);
}

template <class HostElement>
const char* KeloElement<HostElement>::getName() {
  const char* name = ElementName();
  return name ? name : "<Unknown>";
}

template <class HostElement>
void KeloElement<HostElement>::putPixel(int, int, const void* value, BMM_Color_fl* out, float alpha) {
  const KColor c = loadValue<KColor>(value);
  *out = BMM_Color_fl{c.r, c.g, c.b, alpha};
}

template <class HostElement>
void KeloElement<HostElement>::postIllumColor(ShadeContext& sc, const ::Color& colour) {
  // The check must precede the downcast, which is only valid for the renderer's own context;
  // samples shaded through another context are ignored.
  if (!isRayContext(sc)) return;
  KUtils::ChannelSink* sink = static_cast<RayContext&>(sc).getChannelSink();
  if (!sink) return;
  const KColor c(colour.r, colour.g, colour.b);
  sink->writeByIndex(channelIndex, &c);
}

template <class HostElement>
BMM_Color_fl KeloElement<HostElement>::signedVectorPixel(const void* value, float alpha) {
  // A normal of (0, 0, 1) becomes (0.5, 0.5, 1), and a component of -1 becomes 0. Nothing is
  // clamped, so components outside -1..1 leave the 0..1 range.
  const KColor v = loadValue<KColor>(value);
  return BMM_Color_fl{0.5f * v.r + 0.5f, 0.5f * v.g + 0.5f, 0.5f * v.b + 0.5f, alpha};
}

template <class HostElement>
int KeloElement<HostElement>::intParam(ParamID id, int fallback, TimeValue t) {
  // IDtoIndex is negative for a parameter the block does not have, and the block is then not asked
  // for its value.
  return pblock->IDtoIndex(id) >= 0 ? pblock->GetInt(id, t) : fallback;
}

template <class HostElement>
float KeloElement<HostElement>::floatParam(ParamID id, float fallback, TimeValue t) {
  return pblock->IDtoIndex(id) >= 0 ? pblock->GetFloat(id, t) : fallback;
}

// The member bodies are visible only in this source, so each host class needs its instantiation
// here to satisfy the extern declarations in the header.
template class KeloElement<IRenderElement>;
template class KeloElement<BakeElement>;
