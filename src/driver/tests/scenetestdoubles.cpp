/*
 * Three process-wide logs collect the calls that the doubles get, so a test can compare their
 * order across objects, instances, materials and elements. A NativeObject makes a
 * SceneRenderObject on request and passes its label, init answer and armed traps on to it; that
 * object makes SceneInstances, which reach back through renderObject for their own traps. Native
 * calls that have a trap write their log entry first and then throw, so a failed call still shows
 * in the log. The logs outlive a test, so clearCalls has to run before a test that compares them
 * from the start.
 */
#include "scenetestdoubles.h"

#include "driver/raycontext.h"
#include "driver/renderfilter.h"
#include "geometry/corerecords.h"
#include "sobrane/raycaster.h"
#include "host/objlightdesc.h"

#include <new>

namespace drivertest {

namespace {

// The descriptor of a ScriptedLight.
class ScriptedLightDesc : public ObjLightDesc {
public:
  ScriptedLightDesc(INode* node, ScriptedLight* light) : ObjLightDesc(node), light(light) {}
  // Writes to the light, so the light must outlive each descriptor made from it.
  ~ScriptedLightDesc() override { light->descriptorsDeleted++; }

  ExclList* GetExclList() override {
    light->failExclList.spring();
    return &light->GetExclusionList();
  }
  BaseInterface* GetInterface(Interface_ID id) override {
    return id == KRenderLightInterfaceId ? light->sampler : nullptr;
  }

private:
  ScriptedLight* light;
};

}  // namespace

std::vector<HostCall>& hostRenderBegins() {
  static std::vector<HostCall> calls;
  return calls;
}

std::vector<std::string>& hostRenderEnds() {
  static std::vector<std::string> calls;
  return calls;
}

std::vector<std::string>& nativeCalls() {
  static std::vector<std::string> calls;
  return calls;
}

void clearCalls() {
  hostRenderBegins().clear();
  hostRenderEnds().clear();
  nativeCalls().clear();
}

// The cast needs renderObject to be a SceneRenderObject, which is what newRenderInstance passes to
// init. An armed trap throws before the base's renderBegin runs, so the base does nothing for that
// call.
void SceneInstance::renderBegin(int time, KUtils::KeloCore* core) {
  nativeCalls().push_back(std::string("instance ") + name);
  static_cast<SceneRenderObject*>(renderObject)->failInstanceRenderBegin.spring();
  KRenderInstance::renderBegin(time, core);
}

void SceneInstance::renderEnd(KUtils::KeloCore* core) {
  nativeCalls().push_back(std::string("instance end ") + name);
  static_cast<SceneRenderObject*>(renderObject)->failInstanceRenderEnd.spring();
  KRenderInstance::renderEnd(core);
}

void SceneInstance::frameBegin(int time, KUtils::KeloCore* core) {
  nativeCalls().push_back(std::string("instance frameBegin ") + name);
  KRenderInstance::frameBegin(time, core);
  // Runs last, so the callback finds the base's frameBegin already done.
  if (onFrameBegin) onFrameBegin();
}

void SceneInstance::compileGeometry(KUtils::KeloCore* core) {
  nativeCalls().push_back(std::string("compile ") + name);
  if (!addsTriangle) return;
  KUtils::RayServerInterface* server = coreSequence(core)->rayServer;
  // Three x, y, z corners in the plane z = -10. At y = 0 the triangle reaches from x = -50 to 50,
  // so a ray from the origin straight down -z meets it at (0, 0, -10).
  const float corners[9] = {-100.0f, -100.0f, -10.0f, 100.0f, -100.0f, -10.0f, 0.0f, 100.0f, -10.0f};
  server->addStaticTriangle(nullptr, server->newId(), corners);
}

void SceneInstance::frameEnd(KUtils::KeloCore* core) {
  KRenderInstance::frameEnd(core);
  // Has to follow the base call, which would otherwise overwrite the scripted count with its own
  // sum.
  if (shades) frameShades = shades;
  nativeCalls().push_back(std::string("instance frameEnd ") + name);
}

void SceneRenderObject::frameBegin(int, KUtils::KeloCore*) {
  nativeCalls().push_back("object frameBegin " + label);
  failFrameBegin.spring();
}

void SceneRenderObject::frameEnd(KUtils::KeloCore*) { nativeCalls().push_back("object frameEnd " + label); }

int SceneRenderObject::init(const ObjectState& os, INode* node, KUtils::KeloCore* core) {
  // Kept before the answer is chosen, so a test can see the core even when init is scripted to
  // fail. A nonzero initResult is not returned itself; it lets the base's init decide.
  initCore = core;
  return initResult ? KRenderObject::init(os, node, core) : 0;
}

KRenderInstance* SceneRenderObject::newRenderInstance(INode* node, KUtils::KeloCore* core, int renderID) {
  SceneInstance* instance = new SceneInstance;
  // A refused instance is deleted here, so the caller gets null and has nothing to release.
  if (!instance->init(this, node, core, renderID)) {
    delete instance;
    return nullptr;
  }
  return instance;
}

void SceneRenderObject::renderBegin(int, KUtils::KeloCore*) {
  nativeCalls().push_back("object " + label);
  failRenderBegin.spring();
}

void SceneRenderObject::renderEnd(KUtils::KeloCore*) { nativeCalls().push_back("object end " + label); }

void* NativeObject::GetInterface(ULONG id) {
  if (id != KRenderObjectInterfaceId) return GeomObject::GetInterface(id);
  // Held by pointer, so the address handed out stays valid when the vector grows with later
  // requests.
  handedOut.push_back(std::make_unique<SceneRenderObject>());
  SceneRenderObject& made = *handedOut.back();
  made.label = label;
  made.initResult = initResult;
  // The exchange disarms this object's trap while arming the new one's, so one arming reaches one
  // render object: of two requests after it, the first gets the armed trap and the second an idle
  // one.
  made.failRenderBegin = std::exchange(failObjectRenderBegin, Trap());
  made.failInstanceRenderBegin = std::exchange(failInstanceRenderBegin, Trap());
  made.failInstanceRenderEnd = std::exchange(failInstanceRenderEnd, Trap());
  return &made;
}

// Counts only; the render object itself lives on in handedOut, so a test can still inspect it
// after its release.
void NativeObject::ReleaseInterface(ULONG id, void* i) {
  if (id == KRenderObjectInterfaceId && i) released++;
}

void* SettingsObject::GetInterface(ULONG id) {
  // The cast to the interface comes before the conversion to void*, since the caller casts the
  // void* back to that type. ReleaseInterface compares against the same converted address.
  return id == RenderSettingsInterfaceId ? static_cast<RenderSettingsInterface*>(&settings) : Object::GetInterface(id);
}

void SettingsObject::ReleaseInterface(ULONG id, void* i) {
  if (id == RenderSettingsInterfaceId && i == static_cast<RenderSettingsInterface*>(&settings)) released++;
}

ObjLightDesc* ScriptedLight::CreateLightDesc(INode* node, BOOL) {
  // Both failures throw ahead of the count, so descriptorsMade leaves out the failed attempts.
  if (createFailure == Failure::badAlloc) throw std::bad_alloc();
  if (createFailure == Failure::other) throw std::runtime_error("no descriptor");
  descriptorsMade++;
  return new ScriptedLightDesc(node, this);
}

ObjLightDesc* SkyLight::CreateLightDesc(INode* node, BOOL) {
  descriptorsMade++;
  return new ObjLightDesc(node);
}

ClassedMtl::ClassedMtl(std::string label, Class_ID id, std::string className)
    : Recorded<Mtl>(std::move(label)), id(id), className(std::move(className)) {
  // The parameter label has been moved from by now and hides the member, so this-> is needed to
  // reach the text that was kept.
  SetName(this->label.c_str());
}

ClassedMap::ClassedMap(std::string label, Class_ID id, std::string className)
    : Recorded<Texmap>(std::move(label)), id(id), className(std::move(className)) {
  SetName(this->label.c_str());
}

KUtils::Color TestBRDF::getDiffuseColor(KUtils::Color& weight) {
  weight = KUtils::Color(0.0f, 0.0f, 0.0f);
  return colour;
}

KUtils::Color TestBRDF::getLightingColor(KUtils::Color& weight) {
  weight = KUtils::Color(0.0f, 0.0f, 0.0f);
  return colour;
}

// Both light outputs and the result are black, so direct light adds nothing and a test sees just
// the fixed colour that shade writes.
KUtils::Color TestBRDF::eval(KUtils::KeloContext&, const KUtils::Vector&, KUtils::Color& light,
                             KUtils::Color& unshadowedLight, float, int) {
  light = unshadowedLight = KUtils::Color(0.0f, 0.0f, 0.0f);
  return KUtils::Color(0.0f, 0.0f, 0.0f);
}

void TestBRDF::shade(KUtils::KeloContext& context, int) {
  context.resultColor = colour;
  context.resultTransparency = transparency;
}

KUtils::Color TestBRDF::getOpacity(const KUtils::KeloContext&, int) {
  // The complement per component: a transparency of 0.25 gives an opacity of 0.75.
  return KUtils::Color(1.0f - transparency.r, 1.0f - transparency.g, 1.0f - transparency.b);
}

void* NativeMtl::GetInterface(ULONG id) {
  // The class has two bases, and the KRenderMtl part need not start at the object's own address,
  // so the cast must happen before the type is lost in void*.
  return id == KUtils::KRenderMtlInterfaceId ? static_cast<KUtils::KRenderMtl*>(this) : Mtl::GetInterface(id);
}

void NativeMtl::renderBegin(int, KUtils::KeloCore*) {
  nativeCalls().push_back("material " + label);
  failNativeRenderBegin.spring();
}

void NativeMtl::renderEnd(KUtils::KeloCore*) { nativeCalls().push_back("material end " + label); }

KUtils::BSDFSampler* NativeMtl::getBSDF(KUtils::KeloContext& context, bool) {
  // The cast requires the context to be a RayContext. The number is noted even when there is no
  // BSDF to hand out.
  lastMtlNum = static_cast<RayContext&>(context).mtlNum;
  if (bsdf) bsdfsTaken++;
  return bsdf;
}

void NativeMtl::releaseBSDF(KUtils::KeloContext&, KUtils::BSDFSampler* given) {
  // A pointer other than the current bsdf is not counted, so changing bsdf between taking and
  // releasing leaves the counters unequal.
  if (given == bsdf) bsdfsReleased++;
}

void* TestElement::GetInterface(ULONG id) {
  // Without the hook the request falls through to the base, as for an id this class does not
  // handle.
  if (id == RenderElementHookInterfaceId && hasHook) return static_cast<RenderElementHook*>(this);
  return IRenderElement::GetInterface(id);
}

void TestElement::ReleaseInterface(ULONG id, void* i) {
  if (id == RenderElementHookInterfaceId && i == static_cast<RenderElementHook*>(this)) released++;
}

void TestElement::renderBegin(KUtils::KeloRenderer* given) {
  // Stored before the trap can throw, so the renderer is known after a failed begin too.
  renderer = given;
  nativeCalls().push_back("element " + label);
  failRenderBegin.spring();
}

void TestElement::renderEnd(KUtils::KeloRenderer*) { nativeCalls().push_back("element end " + label); }

void TestElement::frameEnd(KUtils::KeloRenderer*) {
  nativeCalls().push_back("element frameEnd " + label);
  failFrameEnd.spring();
}

IRenderElement* TestElementManager::GetRenderElement(int i) {
  return i >= 0 && i < NumRenderElements() ? elements[static_cast<size_t>(i)] : nullptr;
}

}  // namespace drivertest
