// The base of the renderer's render and bake elements: the host object that makes a render write
// one more image channel into a bitmap of its own, with the parts through which a render drives
// it. The renderer and the driver call its hook at the edges of the sequence and of each frame;
// the core keeps its render channel in the sequence's channel list and accumulates its values per
// sample; the region-done callback turns the values into pixels of the element's bitmap through
// its output, which the channel answers for RenderElementOutput::id.
//
// HostElement is the host class the element is: IRenderElement for render elements
// (KeloRenderElement), BakeElement for bake elements (KeloBakeElement). Derived classes give the
// channel identity (getChannelId), the element bitmap (getElementBitmap), and where their values
// are not colours, their value operations and putPixel. The render threads call the channel
// operations and PostIllum at once: these read only what is fixed while an image renders
// (multiplier, filterOn, color_mapping, channel index) and write only the buffers they are given.
#pragma once

#include "driver/renderelementhook.h"
#include "foundation/quilmarexport.h"
#include "host/bakeelement.h"
#include "host/color.h"
#include "host/paramblock.h"
#include "host/renderelement.h"
#include "renderer/renderelementoutput.h"
#include "sobrane/renderchannel.h"

#include <string>

class Bitmap;
class ClassDesc2;

// The parameters that the base reads and writes; every element's block has 0 to 5 and most have
// 8, 9 and 21 (a missing one reads as its fallback).
enum KeloRenderElementParam : ParamID {
  element_enabled = 0,
  element_filterOn = 1,
  element_atmosphereOn = 2,
  element_shadowOn = 3,
  element_elementName = 4,
  element_bitmap = 5,
  element_color_mapping = 8,
  element_keloVFB = 9,
  element_multiplier = 21,
};

// Host interface ids that the host's render-element base answers with the element itself.
constexpr ULONG renderElementSelfInterfaceIds[] = {0x02F96F73, 0x66B073EA, 0xEFFEEFFE};

template <class HostElement>
class KeloElement : public HostElement, public RenderElementHook, public KUtils::RenderChannel {
public:
  // Made by classDesc's Create: takes the descriptor's automatic parameter block and sets the
  // element name to the class name. caption names the block among the element's sub-animatables.
  KeloElement(ClassDesc2* classDesc, std::string caption);
  ~KeloElement() override;

  void GetClassName(std::string& name) override;
  Class_ID ClassID() override;
  // The element itself for renderElementSelfInterfaceIds, its hook for
  // RenderElementHookInterfaceId, else the host's answer.
  void* GetInterface(ULONG id) override;
  using HostElement::GetInterface;
  void ReleaseInterface(ULONG, void*) override {}
  int NumSubs() override { return 1; }
  Animatable* SubAnim(int i) override;
  // The caption for the block.
  std::string SubAnimName(int i) override;
  int NumParamBlocks() override { return 1; }
  IParamBlock2* GetParamBlock(int i) override;
  IParamBlock2* GetParamBlockByID(short id) override;
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  // A change of the block redraws the changed parameter's control in an open rollout.
  RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                             RefMessage message) override;
  // A new element of the class with a clone of the block.
  ReferenceTarget* Clone(RemapDir& remap) override;

  // The enabled parameter.
  void SetEnabled(BOOL enabled) override;
  BOOL IsEnabled() override;
  void SetFilterEnabled(BOOL on) override;
  BOOL IsFilterEnabled() override;
  BOOL BlendOnMultipass() override { return TRUE; }
  void SetElementName(const char* name) override;
  const char* ElementName() override;
  // Sets the bitmap parameter; a registered element takes its element bitmap again at once.
  void SetPBBitmap(PBBitmap*& bitmap) override;
  void GetPBBitmap(PBBitmap*& bitmap) override;
  // Nothing in the base; colour elements hand a colour of ip to their channel (postIllumColor).
  void PostIllum(ShadeContext&, IllumParams&) override {}
  void PostAtmosphere(ShadeContext&, float, float) override {}
  // The bitmap the element's pixels go to; null for none.
  virtual Bitmap* getElementBitmap() = 0;

  // Appends the channel to the sequence's channel list and keeps the element bitmap, the
  // sequence's start time and the channel index, which it answers.
  int registerChannel(KUtils::SequenceData* sequence) override;
  // IsEnabled.
  int isEnabled() override;
  // Reads color_mapping and filterOn.
  void renderBegin(KUtils::KeloRenderer* renderer) override;
  // Ends the registration.
  void renderEnd(KUtils::KeloRenderer* renderer) override;
  // Takes the frame's field mask and the multiplier at the frame's time.
  void frameBegin(KUtils::KeloRenderer* renderer) override;
  void frameEnd(KUtils::KeloRenderer*) override {}
  void enterRendering(KUtils::KeloRenderer* renderer) override;
  void leaveRendering(KUtils::KeloRenderer* renderer) override;

  // The output for RenderElementOutput::id; the list of the holder is not searched.
  OwnedInterface* findInterface(uint64_t id) override;
  void clearBuffer(void* buffer, int count) override;
  void zeroValue(void* value, int mode) override;
  // accumulator += multiplier × value.
  void addValue(void* accumulator, const void* value) override;
  void addWeighted(void* accumulator, const void* value, const KUtils::Color* weight, int notFirst,
                   int mode) override;
  void multiply(void* accumulator, const KUtils::Color* weight, int mode) override;
  // Maps the colour when color_mapping is on and a mapper is given.
  void mapValue(void* value, const KUtils::ShadeFragment* fragment, KUtils::ColorMapper* mapper, int mode,
                double a, double b) override;
  void reserved(void*, void*) override {}
  // filterOn: the filtered fragment's value; otherwise the accumulated one divided by its weight.
  // Nothing is written without the chosen fragment or without out.
  void getValue(int x, int y, void* out, const KUtils::ShadeFragment* accumulated,
                const KUtils::ShadeFragment* filtered, float weight, int channelIndex) override;
  int getValueType() override { return KUtils::channelTypeColor; }
  // The element name; "<Unknown>" without one.
  const char* getName() override;
  int getKind() override { return KUtils::channelKindAccumulated; }

  // The pixel (x, y) of the element's bitmap from the channel's value there: the colour, and alpha.
  virtual void putPixel(int x, int y, const void* value, BMM_Color_fl* out, float alpha);
  // The bitmap taken at registration; null when the element has none.
  Bitmap* getBitmap() const { return bitmap; }

  int isRegistered() const { return registered; }
  int getChannelIndex() const { return channelIndex; }
  int getFieldMask() const { return fieldMask; }
  int isRendering() const { return inRender; }
  float getMultiplier() const { return multiplier; }

protected:
  // What colour elements do in PostIllum: hands colour to the channel through the sample's
  // channel sink, when sc is this renderer's ray context shading a sample that has one.
  void postIllumColor(ShadeContext& sc, const Color& colour);
  // The pixel of a value of three floats in -1..1 (a normal, a velocity): 0.5 × component + 0.5.
  static BMM_Color_fl signedVectorPixel(const void* value, float alpha);
  // The block's value of a parameter at t, or fallback when the block lacks it.
  int intParam(ParamID id, int fallback, TimeValue t = 0);
  float floatParam(ParamID id, float fallback, TimeValue t = 0);

  IParamBlock2* pblock = nullptr;
  Bitmap* bitmap = nullptr;
  int registered = 0;
  TimeValue sequenceTime = 0;
  int filterOn = 1;
  int fieldMask = 3;
  int inRender = 0;
  int colorMapping = 0;
  int channelIndex = -1;
  float multiplier = 1.0f;
  ClassDesc2* classDesc;
  std::string caption;

private:
  // The output part: forwards to the element.
  class Output final : public RenderElementOutput {
  public:
    explicit Output(KeloElement& element) : element(element) {}
    uint64_t getID() override { return id; }
    // The element's channel.
    InterfaceHolder* getOwner() override { return &element; }
    void putPixel(int x, int y, const void* value, BMM_Color_fl* out, float alpha) override {
      element.putPixel(x, y, value, out, alpha);
    }
    Bitmap* getBitmap() override { return element.getBitmap(); }

  private:
    KeloElement& element;
  };

  Output output{*this};
};

// The render elements' base is exported whole: companion plug-ins derive their elements from it and
// link against quilmar. The instantiation is exported by name, since it would otherwise take the
// hidden visibility of its host class.
extern template class QUILMAR_EXPORT KeloElement<IRenderElement>;
extern template class KeloElement<BakeElement>;
