/*
 * Carries one scene node through a render: its material, visibility, light lists, user properties
 * and shade counts. init binds the node and picks the material; renderBegin then sizes the shade
 * counters to the sequence's threads, and each frameBegin rereads the node and zeroes them.
 * Shading adds to the counters until frameEnd sums them. The light queries compare descriptors
 * against lists that stay empty until allocLightLists makes room and they are filled. renderEnd
 * releases what the instance holds and nulls the pointers, so the destructor can run the same
 * release again without a double free.
 */
#include "geometry/krenderinstance.h"

#include "driver/hostvalues.h"
#include "driver/renderlight.h"
#include "driver/sequencedata.h"
#include "geometry/corerecords.h"
#include "geometry/krenderobject.h"
#include "geometry/particleflowresolver.h"
#include "host/bitarray.h"
#include "host/exclist.h"
#include "host/inode.h"
#include "host/mtl.h"
#include "host/objlightdesc.h"
#include "host/particleflow.h"
#include "materials/defaultmtl.h"
#include "sobrane/keloframedata.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A node's user properties with their defaults when absent.
struct NodeProperties {
  INode* node;
  // The fallback is loaded into the variable before the lookup, so a key that the node lacks
  // leaves it as the result. The number and text getters below work the same way.
  bool getBool(const char* key, bool fallback) const {
    BOOL value = fallback ? TRUE : FALSE;
    node->GetUserPropBool(key, value);
    return value != FALSE;
  }
  float getFloat(const char* key, float fallback) const {
    node->GetUserPropFloat(key, fallback);
    return fallback;
  }
  int getInt(const char* key, int fallback) const {
    node->GetUserPropInt(key, fallback);
    return fallback;
  }
  std::string getString(const char* key) const {
    std::string value;
    node->GetUserPropString(key, value);
    return value;
  }
};

// " [ r , g , b ] "; black unless all three numbers are read.
KUtils::Color parseShadowColor(const std::string& text) {
  float r = 0.0f, g = 0.0f, b = 0.0f;
  // The count covers only the three numbers, so a missing closing bracket still passes:
  // "[0.2,0.4,0.6" gives that colour. With two numbers or empty text the count is not 3, and the
  // result is black instead of a partly read colour.
  if (std::sscanf(text.c_str(), " [ %g , %g , %g ] ", &r, &g, &b) != 3) return KUtils::Color(0.0f, 0.0f, 0.0f);
  return KUtils::Color(r, g, b);
}

bool listsLight(KRenderLightObj* const* list, int count, const ObjLightDesc* light) {
  // Lights match by descriptor address, not by content. An empty list may be null, since a count
  // of 0 never reads it.
  for (int i = 0; i < count; i++)
    if (list[i]->getDescriptor() == light) return true;
  return false;
}

}  // namespace

KRenderInstance::~KRenderInstance() {
  freeLightLists();
  freeThreadShades();
  if (ownsMaterial && mtl) mtl->DeleteThis();
}

RenderInstance* KRenderInstance::Next() { return nullptr; }

int KRenderInstance::NumLights() { return numLights; }

LightDesc* KRenderInstance::Light(int n) { return lights[n]->getDescriptor(); }

BOOL KRenderInstance::CastsShadowsFrom(const ObjLightDesc& light) {
  return visibility >= 1e-12f && !listsLight(shadowExcluded, numShadowExcluded, &light);
}

INode* KRenderInstance::GetINode() { return node; }

Object* KRenderInstance::GetEvalObject() { return renderObject ? renderObject->object : nullptr; }

ULONG KRenderInstance::MtlRequirements(int, int) { return mtlRequirements; }

Mtl* KRenderInstance::GetMtl(int) { return mtl; }

void KRenderInstance::renderBegin(int, KUtils::KeloCore* core) {
  wireSize = 1.0f;
  vis = 1.0f;
  objMotBlurFrame = -1;
  flags = 0;
  // Takes the ID that init stored, so init has to come first.
  nodeID = renderID;
  objBlurID = 0;
  gbufferID = node->GetGBufID();
  freeThreadShades();
  const KUtils::KeloSequenceData* sequence = coreSequence(core);
  const int threads = sequence ? sequence->numThreads : 0;
  // The trailing parentheses zero the counters. Without a sequence the array stays null, which
  // countShade, frameBegin and frameEnd all check for.
  if (threads > 0) threadShades = new ThreadSlot<uint64_t>[threads]();
}

void KRenderInstance::frameBegin(int time, KUtils::KeloCore* core) {
  frameTime = time;
  visibility = std::clamp(node->GetInheritVisibility() ? node->GetVisibility(time) : node->GetLocalVisibility(time),
                          0.0f, 1.0f);
  primaryVisible = node->GetPrimaryVisibility() ? 1 : 0;
  // Sets both visibility bits afresh each frame. This must precede readNodeProperties, which only
  // clears bits: a node hidden from reflections goes from 3 to 2.
  secondaryVisible = node->GetSecondaryVisibility() ? 3 : 0;
  surfaceProperties.renderFlag = node->ApplyAtmospherics();
  castShadows = node->CastShadows();
  receiveShadows = node->RcvShadows();
  readNodeProperties();
  const KUtils::KeloSequenceData* sequence = coreSequence(core);
  if (threadShades && sequence)
    for (int i = 0; i < sequence->numThreads; i++) threadShades[i].value = 0;
  frameShades = 0;
}

void KRenderInstance::readNodeProperties() {
  KUtils::SurfaceProperties& sp = surfaceProperties;
  const NodeProperties props{node};
  const bool giGenerate = props.getBool("Kelo_GI_Generate", true);
  const bool giReceive = props.getBool("Kelo_GI_Receive", true);
  const float giReceiveMult = props.getFloat("Kelo_GI_Multipier", 1.0f);
  const float giGenerateMult = props.getFloat("Kelo_GI_GenerateMultipier", 1.0f);
  // A multiplier smaller than 1e-6 in magnitude becomes exactly 0, as does a switched-off
  // property. Negative values beyond that pass through: -0.5 stays -0.5, while 1e-7 gives 0.
  sp.generateGIMult = giGenerate && std::fabs(giGenerateMult) >= 1e-6f ? giGenerateMult : 0.0f;
  sp.receiveGIMult = giReceive && std::fabs(giReceiveMult) >= 1e-6f ? giReceiveMult : 0.0f;
  sp.visibleToGI = props.getBool("Kelo_GI_VisibleToGI", true) ? 1 : 0;
  const bool toReflections = props.getBool("Kelo_GI_VisibleToReflections", true);
  const bool toRefractions = props.getBool("Kelo_GI_VisibleToRefractions", true);
  sp.generateCaustics = props.getBool("Kelo_Caustics_Generate", true) ? 1.0f : 0.0f;
  const bool causticsReceive = props.getBool("Kelo_Caustics_Receive", true);
  const float causticsMult = props.getFloat("Kelo_Caustics_Multipier", 1.0f);
  sp.causticsMult = causticsReceive ? causticsMult : 0.0f;
  sp.matteSurface = props.getBool("Kelo_Matte_Enable", false) ? 1 : 0;
  sp.alphaContribution = props.getFloat("Kelo_Matte_Alpha", 1.0f);
  sp.matteShadows = props.getBool("Kelo_Matte_Shadows", false) ? 1 : 0;
  sp.matteShadowsAffectAlpha = props.getBool("Kelo_Matte_ShadowAlpha", false) ? 1 : 0;
  sp.matteShadowColor = parseShadowColor(props.getString("Kelo_Matte_ShadowColor"));
  sp.matteShadowBrightness = props.getFloat("Kelo_Matte_ShadowBrightness", 1.0f);
  sp.matteReflectionMultiplier = props.getFloat("Kelo_Matte_ReflectionAmount", 1.0f);
  sp.matteRefractionMultiplier = props.getFloat("Kelo_Matte_RefractionAmount", 1.0f);
  sp.matteGIMultiplier = props.getFloat("Kelo_Matte_GIAmount", 1.0f);
  sp.matteNoGIOnOtherMattes = props.getBool("Kelo_Matte_GI_OtherMattes", true) ? 1 : 0;
  sp.giSurfaceID = props.getInt("Kelo_GI_SurfaceID", 0);
  sp.material = mtl;
  if (!toReflections) secondaryVisible &= ~1;
  if (!toRefractions) secondaryVisible &= ~2;
}

void KRenderInstance::frameEnd(KUtils::KeloCore* core) {
  const KUtils::KeloSequenceData* sequence = coreSequence(core);
  // The sum is built in a local variable and covers one frame only, because frameBegin zeroed the
  // slots.
  uint64_t sum = 0;
  if (threadShades && sequence)
    for (int i = 0; i < sequence->numThreads; i++) sum += threadShades[i].value;
  frameShades = sum;
}

void KRenderInstance::renderEnd(KUtils::KeloCore*) {
  freeLightLists();
  // Only the default material made in init is deleted; a material from the scene is left alone.
  // Clearing both fields keeps the destructor from deleting it again.
  if (ownsMaterial) {
    if (mtl) mtl->DeleteThis();
    mtl = nullptr;
    ownsMaterial = 0;
  }
  node = nullptr;
  freeThreadShades();
}

void KRenderInstance::sampleDisplacementMap(int, KUtils::KeloCore*) {}

void KRenderInstance::compileDisplacementMap(int, KUtils::KeloCore*) {}

int KRenderInstance::init(KRenderObject* object, INode* instanceNode, KUtils::KeloCore* core, int id) {
  KUtils::KeloSequenceData* sequence = coreSequence(core);
  // Checked before any field is written, so a failed call leaves the instance as it was.
  if (!sequence || !sequence->rayServer) return 0;
  const KUtils::SequenceData& data = static_cast<const KUtils::SequenceData&>(*sequence);

  renderObject = object;
  node = instanceNode;
  renderID = id;
  // The node receives only the low 16 bits, so ID 65541 arrives there as 5, while renderID keeps
  // the full value.
  node->SetRenderID(static_cast<WORD>(id));
  wireColor = wireColorOf(*node);
  std::strncpy(name, node->GetName(), sizeof name - 1);
  // strncpy writes no terminator when the name fills the space, so the last byte is set here.
  name[sizeof name - 1] = '\0';

  mtl = node->GetMtl();
  // A particle system's own material takes precedence over the node's; if it has none, the node's
  // stays.
  if (IParticleSystem* particles = ParticleFlowResolver::particleSystem(node))
    if (Mtl* particleMtl = particles->GetMaterial()) mtl = particleMtl;
  if (data.params.options_overrideMtl_on) {
    const ExclList* list = data.overrideExcludes;
    bool listed = list && list->FindNode(node) >= 0;
    if (list && !listed && node->IsGroupMember()) listed = list->FindNode(node->GetParentNode()) >= 0;
    const bool inclusion = list && list->TestFlag(NT_INCLUDE);
    // The override applies to listed nodes of an inclusion list and to unlisted nodes of an
    // exclusion list. Without a list both flags are false and therefore equal, so every node gets
    // the override.
    if (inclusion == listed) mtl = data.overrideMtl;
  }
  ownsMaterial = 0;
  // Also reached when the override material itself is null. Ownership is taken only if a default
  // was really created.
  if (!mtl) {
    mtl = createDefaultMtl(node);
    ownsMaterial = mtl ? 1 : 0;
  }
  mtlRequirements = mtl ? mtl->Requirements(-1) : 0;
  isMultiMtl = mtl ? mtl->IsMultiMtl() : 0;
  warnInvalidColor = 1;

  freeLightLists();
  freeThreadShades();
  baseTransform = toTransform(node->GetObjTMAfterWSM(0));
  return 1;
}

int KRenderInstance::getNumGeometrySamples(KUtils::KeloCore* core) {
  KUtils::KeloSequenceData* sequence = coreSequence(core);
  if (!sequence || !sequence->params.moblur_on) return 1;
  int samples = nodeGeometrySamples(node, sequence->params.moblur_geomSamples);
  const KUtils::KeloFrameData* frame = coreFrame(core);
  const TimeValue start = frame ? static_cast<TimeValue>(frame->shutterStart) : 0;
  const TimeValue end = frame ? static_cast<TimeValue>(frame->shutterEnd) : 0;
  // Starts unlimited, and the transform query narrows it to the span around the shutter start over
  // which the transform holds. If the shutter end lies inside, the node does not move and one
  // sample is enough.
  Interval valid = FOREVER;
  node->GetObjTMAfterWSM(start, &valid);
  if (valid.InInterval(end)) samples = 1;
  if (renderObject) {
    const int objectSamples = renderObject->getNumGeometrySamples(core, 1);
    // The object's count comes last and wins even for a still node: a deforming object that needs
    // 5 samples gives 5. If the object needs 1 and a moving node is set to 3, the result is 3.
    if (objectSamples >= 2) samples = objectSamples;
  }
  return samples;
}

int KRenderInstance::isIlluminatedBy(const ObjLightDesc* light) {
  return visibility >= 1e-12f && !listsLight(illumExcluded, numIllumExcluded, light);
}

void KRenderInstance::MtlMapsRequired(BitArray& maps) {
  maps.SetSize(2);
  maps.Clear(0);
  maps.Set(1);
}

void KRenderInstance::allocLightLists(int capacity) {
  // Resets the counts to 0 as well. The new entries are uninitialised, so a count may only grow as
  // its entries are written, and never past capacity.
  freeLightLists();
  lights = new KRenderLightObj*[capacity];
  shadowExcluded = new KRenderLightObj*[capacity];
  illumExcluded = new KRenderLightObj*[capacity];
}

void KRenderInstance::freeLightLists() {
  // Frees the arrays only, not the lights they point to. Zeroing the pointers and counts makes
  // repeated calls harmless and leaves the light queries with empty lists.
  delete[] lights;
  delete[] shadowExcluded;
  delete[] illumExcluded;
  lights = shadowExcluded = illumExcluded = nullptr;
  numLights = numShadowExcluded = numIllumExcluded = 0;
}

void KRenderInstance::freeThreadShades() {
  delete[] threadShades;
  threadShades = nullptr;
}
