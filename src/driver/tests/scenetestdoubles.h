// Scene items for the driver's scene-scan tests, built through the host stand-in: host classes
// that record the RenderBegin and RenderEnd calls they get, geometric objects that hand out their
// own render objects, scripted lights, materials and maps of chosen classes, a material with a
// native part, render elements, and traps that make one operation fail once.
#pragma once

#include "driver/lightsamplerinterface.h"
#include "driver/renderelementhook.h"
#include "driver/rendersettingsinterface.h"
#include "geometry/krenderinstance.h"
#include "geometry/krendermtl.h"
#include "geometry/krenderobject.h"
#include "geometry/tests/bareinstance.h"
#include "host/inode.h"
#include "host/lightobject.h"
#include "host/mtl.h"
#include "host/renderelement.h"
#include "sobrane/bsdfsampler.h"

#include <functional>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace drivertest {

// A host RenderBegin call: who got it, at what time and with what flags.
struct HostCall {
  std::string label;
  TimeValue time;
  ULONG flags;
  bool operator==(const HostCall&) const = default;
};

// Every host RenderBegin and RenderEnd and every native call (render materials, objects,
// instances, elements) since the last clearCalls, in order. Native calls read "<what> <label>"
// for begins and "<what> end <label>" for ends.
std::vector<HostCall>& hostRenderBegins();
std::vector<std::string>& hostRenderEnds();
std::vector<std::string>& nativeCalls();
void clearCalls();

// Throws once from the next call it guards after being armed.
struct Trap {
  bool armed = false;
  void spring() {
    if (!armed) return;
    armed = false;
    throw std::runtime_error("trap");
  }
};

// A host class whose RenderBegin and RenderEnd are recorded under a label; RenderBegin fails once
// when its trap is armed.
template <class Base>
class Recorded : public Base {
public:
  template <class... Args>
  explicit Recorded(std::string label, Args&&... args) : Base(std::forward<Args>(args)...), label(std::move(label)) {}

  std::string label;
  Trap failRenderBegin;

  int RenderBegin(TimeValue t, ULONG flags) override {
    hostRenderBegins().push_back({label, t, flags});
    failRenderBegin.spring();
    return 0;
  }
  int RenderEnd(TimeValue) override {
    hostRenderEnds().push_back(label);
    return 0;
  }
};

// A scene node named label.
class SceneNode : public Recorded<INode> {
public:
  explicit SceneNode(const char* name) : Recorded<INode>(name, name) {}
};

// The instance of a SceneRenderObject; its renderBegin and renderEnd fail once when its object's
// instance traps are armed.
class SceneInstance : public BareInstance {
public:
  void renderBegin(int time, KUtils::KeloCore* core) override;
  void renderEnd(KUtils::KeloCore* core) override;
  // Recorded as "instance frameBegin <name>", "compile <name>" and "instance frameEnd <name>".
  void frameBegin(int time, KUtils::KeloCore* core) override;
  // Adds a triangle across the view of a camera at the origin looking down -z when
  // addsTriangle is set.
  void compileGeometry(KUtils::KeloCore* core) override;
  // The base's sum, replaced by shades when that is not 0.
  void frameEnd(KUtils::KeloCore* core) override;

  // What the instance answers as its render mesh.
  RenderMeshSurface getRenderMeshSurface() override { return meshSurface; }

  std::function<void()> onFrameBegin;
  bool addsTriangle = false;
  uint64_t shades = 0;
  RenderMeshSurface meshSurface;
};

// A render object that a scene object hands out: answers init with initResult and makes
// SceneInstances.
class SceneRenderObject : public KRenderObject {
public:
  std::string label;
  int initResult = 1;
  Trap failRenderBegin;
  Trap failInstanceRenderBegin;  // the next renderBegin of one of its instances
  Trap failInstanceRenderEnd;
  KUtils::KeloCore* initCore = nullptr;

  int init(const ObjectState& os, INode* node, KUtils::KeloCore* core) override;
  KRenderInstance* newRenderInstance(INode* node, KUtils::KeloCore* core, int renderID) override;
  void deleteRenderInstance(KRenderInstance* instance) override { delete instance; }
  void renderBegin(int time, KUtils::KeloCore* core) override;
  void renderEnd(KUtils::KeloCore* core) override;
  // Recorded as "object frameBegin <label>" and "object frameEnd <label>"; frameBegin fails once
  // when its trap is armed.
  Trap failFrameBegin;
  void frameBegin(int time, KUtils::KeloCore* core) override;
  void frameEnd(KUtils::KeloCore* core) override;
};

// A geometric object that hands out a new SceneRenderObject each time it is asked for one and
// keeps them; counts what is given back.
class NativeObject : public Recorded<GeomObject> {
public:
  explicit NativeObject(std::string label) : Recorded<GeomObject>(std::move(label)) {}

  int instanceDependent = 0;
  int initResult = 1;  // what its render objects' init answers
  int released = 0;
  Trap failEval;
  std::function<void()> onEval;  // run at each evaluation
  // Armed traps that the next render object handed out takes over.
  Trap failObjectRenderBegin;
  Trap failInstanceRenderBegin;
  Trap failInstanceRenderEnd;
  std::vector<std::unique_ptr<SceneRenderObject>> handedOut;

  ObjectState Eval(TimeValue) override {
    if (onEval) onEval();
    failEval.spring();
    return ObjectState(this);
  }
  int IsInstanceDependent() override { return instanceDependent; }
  void* GetInterface(ULONG id) override;
  void ReleaseInterface(ULONG id, void* i) override;
};

// An object that carries render settings: it answers the render-settings interface and counts
// what is given back.
class SettingsObject : public Object {
public:
  // Counts the frames it is shown.
  struct Settings : RenderSettingsInterface {
    int frames = 0;
    void beginSequence(KUtils::KeloSequenceData&) override {}
    void beginFrame(KUtils::KeloFrameData&) override { frames++; }
  };
  Settings settings;
  int released = 0;
  void* GetInterface(ULONG id) override;
  void ReleaseInterface(ULONG id, void* i) override;
};

// A camera object: neither geometry nor light.
class CameraObject : public Object {
public:
  SClass_ID SuperClassID() override { return CAMERA_CLASS_ID; }
};

// A light sampler that keeps what setRenderId gave it.
class TestLightSampler : public LightSamplerInterface {
public:
  KUtils::KeloCore* core = nullptr;
  int renderID = 12345;
  int compiled = 0;
  int storeWithIrradMap = 1;
  float emitted = -1.0f;  // the power of the last emitPhoton
  void setRenderId(KUtils::KeloCore* givenCore, int id) override {
    core = givenCore;
    renderID = id;
  }
  int compileGeometry(KUtils::KeloCore*) override { return ++compiled; }
  KUtils::Color sampleDirectLight(KUtils::Color& out, KUtils::KeloContext&, KUtils::BSDFSampler*, void*) override {
    out = KUtils::Color(0.25f, 0.5f, 1.0f);
    return out;
  }
  float emitPhoton(KUtils::KeloContext&, float power) override {
    emitted = power;
    return power;
  }
  int isStoredInIrradianceMap() override { return storeWithIrradMap; }
};

// A light whose descriptor reports the light's exclusion list (failing once when armed), answers
// the light's sampler when it has one, and whose making can fail.
class ScriptedLight : public LightObject {
public:
  enum class Failure { none, badAlloc, other };
  Failure createFailure = Failure::none;
  Trap failExclList;
  TestLightSampler* sampler = nullptr;
  int descriptorsMade = 0;
  int descriptorsDeleted = 0;

  RefResult EvalLightState(TimeValue, Interval&, LightState*) override { return REF_SUCCEED; }
  ObjLightDesc* CreateLightDesc(INode* node, BOOL forceShadowBuf = FALSE) override;
};

// The host's skylight class; it must never be asked for a descriptor.
class SkyLight : public LightObject {
public:
  int descriptorsMade = 0;
  Class_ID ClassID() override { return Class_ID(0x7bf61478, 0x522e4705); }
  RefResult EvalLightState(TimeValue, Interval&, LightState*) override { return REF_SUCCEED; }
  ObjLightDesc* CreateLightDesc(INode* node, BOOL) override;
};

// A material of a chosen class and class name; its SuperClassID fails once when armed.
class ClassedMtl : public Recorded<Mtl> {
public:
  ClassedMtl(std::string label, Class_ID id, std::string className);
  Class_ID id;
  std::string className;
  Trap failSuperClass;
  Class_ID ClassID() override { return id; }
  void GetClassName(std::string& name) override { name = className; }
  SClass_ID SuperClassID() override {
    failSuperClass.spring();
    return MATERIAL_CLASS_ID;
  }
  void Shade(ShadeContext&) override {}
};

// A texture map of a chosen class and class name.
class ClassedMap : public Recorded<Texmap> {
public:
  ClassedMap(std::string label, Class_ID id, std::string className);
  Class_ID id;
  std::string className;
  Class_ID ClassID() override { return id; }
  void GetClassName(std::string& name) override { name = className; }
  AColor EvalColor(ShadeContext&) override { return AColor(0.0f, 0.0f, 0.0f, 1.0f); }
};

// One side of a surface: shades the context with a fixed colour and lets a fixed transparency
// through.
class TestBRDF : public KUtils::BRDFSampler {
public:
  KUtils::Color colour{0.0f, 0.0f, 0.0f};
  KUtils::Color transparency{0.0f, 0.0f, 0.0f};

  KUtils::Color getDiffuseColor(KUtils::Color& weight) override;
  KUtils::Vector getNormal() override { return KUtils::Vector(0.0f, 0.0f, 1.0f); }
  KUtils::Color getLightingColor(KUtils::Color& weight) override;
  KUtils::Color eval(KUtils::KeloContext&, const KUtils::Vector&, KUtils::Color&, KUtils::Color&, float, int) override;
  void scaleLight(float) override {}
  void flushLight(int) override {}
  int useIrradianceMap() override { return 0; }
  // Writes colour and transparency as the context's result.
  void shade(KUtils::KeloContext& context, int withDiffuse) override;
  int reserved1(int, int) override { return 0; }
  KUtils::Color getTransparency(const KUtils::KeloContext&) override { return transparency; }
  KUtils::Color filterColor(int, KUtils::Color colour) override { return colour; }
  KUtils::Color getOpacity(const KUtils::KeloContext&, int) override;
  int reserved2(int, int, int) override { return 0; }
  float reserved3(int, int, int, int) override { return 0.0f; }
  void* reserved4() override { return nullptr; }
};

// A surface with one front side.
class TestBSDF : public KUtils::BSDFSampler {
public:
  TestBRDF front;
  KUtils::BRDFSampler* getBRDF(int side) override { return side == 0 ? &front : nullptr; }
};

// A material with a native part that records its render begin and end and hands out one BSDF
// (none when bsdf is null) and one volume, counting the BSDFs taken and given back.
class NativeMtl : public Recorded<Mtl>, public KUtils::KRenderMtl {
public:
  explicit NativeMtl(std::string label) : Recorded<Mtl>(std::move(label)) {}

  KUtils::BSDFSampler* bsdf = nullptr;
  KUtils::KeloVolume* volume = nullptr;
  int bsdfsTaken = 0;
  int bsdfsReleased = 0;
  int lastMtlNum = -1;  // the context's material number at the last getBSDF
  Trap failNativeRenderBegin;

  void Shade(ShadeContext& sc) override { shade(sc); }
  void* GetInterface(ULONG id) override;
  void renderBegin(int time, KUtils::KeloCore* core) override;
  void renderEnd(KUtils::KeloCore* core) override;
  KUtils::BSDFSampler* getBSDF(KUtils::KeloContext& context, bool flag) override;
  void releaseBSDF(KUtils::KeloContext& context, KUtils::BSDFSampler* given) override;
  void addRenderChannel(int) override {}
  KUtils::KeloVolume* getVolume(KUtils::KeloContext&) override { return volume; }
};

// A render element with a hook (unless hasHook is false) that records its calls.
class TestElement : public IRenderElement, public RenderElementHook {
public:
  explicit TestElement(std::string label) : label(std::move(label)) {}

  std::string label;
  bool hasHook = true;
  int enabled = 1;
  int released = 0;
  KUtils::KeloRenderer* renderer = nullptr;
  Trap failRenderBegin;

  void* GetInterface(ULONG id) override;
  void ReleaseInterface(ULONG id, void* i) override;
  int registerChannel(KUtils::SequenceData*) override { return -1; }
  int isEnabled() override { return enabled; }
  void renderBegin(KUtils::KeloRenderer* given) override;
  void renderEnd(KUtils::KeloRenderer* given) override;
  // Recorded as "element <call> <label>"; frameEnd fails once when its trap is armed.
  Trap failFrameEnd;
  void frameBegin(KUtils::KeloRenderer*) override { nativeCalls().push_back("element frameBegin " + label); }
  void frameEnd(KUtils::KeloRenderer*) override;
  void enterRendering(KUtils::KeloRenderer*) override { nativeCalls().push_back("element enter " + label); }
  void leaveRendering(KUtils::KeloRenderer*) override { nativeCalls().push_back("element leave " + label); }
};

class TestElementManager : public IRenderElementMgr {
public:
  std::vector<IRenderElement*> elements;
  int NumRenderElements() override { return static_cast<int>(elements.size()); }
  IRenderElement* GetRenderElement(int i) override;
};

}  // namespace drivertest
