/*
 * Turns a light descriptor into shaded direct light and into photon rays. One of the init methods
 * stores the descriptor, update then evaluates it for a frame and derives the masks and emission
 * data, and directLight and emitPhoton work from those results, so update has to come before them.
 * Both follow one of two paths: a light with its own sampler gets the call forwarded, while any
 * other light goes through the descriptor's Illuminate or through sampling by light type here.
 * freeData ends the cycle according to who owns the descriptor.
 */
#include "driver/renderlight.h"

#include "driver/crashmarker.h"
#include "driver/defaultlightdesc.h"
#include "driver/framedata.h"
#include "driver/guardedstage.h"
#include "driver/hostvalues.h"
#include "driver/kelo.h"
#include "driver/lightsamplerinterface.h"
#include "driver/raycontext.h"
#include "driver/sequencedata.h"
#include "foundation/debugoutput.h"
#include "host/inode.h"
#include "host/lightobject.h"
#include "sobrane/bsdfsampler.h"
#include "sobrane/progresscallback.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace {

constexpr const char* sourceFile = ".\\src\\renderlight";
const Class_ID skyLightClassId(0x7bf61478, 0x522e4705);
constexpr float pi = std::numbers::pi_v<float>;
// The ray flag of photons that build the diffuse photon map.
constexpr unsigned rayFlagDiffusePhoton = 0x400;
// Channel identifiers of the shadow, raw-shadow and matte-shadow channels, which need the light
// without shadows too.
constexpr int shadowChannelIds[] = {105, 112, 128};

using KUtils::Vector;

// The crash marker's text for labels that name a node. Lights are set up and freed on the thread
// that drives the render only.
char markerText[600];

KUtils::ProgressCallback* progressOf(Kelo* driver) {
  KUtils::SequenceData* sequence = driver ? driver->getSequence() : nullptr;
  return sequence ? sequence->progress : nullptr;
}

void markNode(KUtils::ProgressCallback* progress, const char* format, INode* node) {
  boundedPrintf(markerText, sizeof markerText, format, node->GetName());
  markCrashSite(progress, sourceFile, markerText);
}

void logLine(KUtils::ProgressCallback* progress, int flags, const char* text) {
  if (progress) progress->logMessage(flags, 30000, "%s", text);
}

float radians(float degrees) { return degrees * pi / 180.0f; }

float smooth(float x) { return x * x * (3.0f - 2.0f * x); }

// The falloff of a rectangular beam from its normalised offsets a and b (1 at the falloff edge)
// and the hotspot ratio d.
float rectFalloff(float a, float b, float d) {
  // Beyond either edge there is no light. For a = 0.75, b = 0.2 and d = 0.5, fa is 0.5 and the
  // result smooth(0.5) = 0.5; with b = 0.75 too, the product 0.25 gives about 0.16. When d is 1
  // the divisions below have a zero divisor, but no offset that gets here exceeds d, so their
  // results go unused.
  if (a > 1.0f || b > 1.0f) return 0.0f;
  const bool outA = a > d, outB = b > d;
  const float fa = 1.0f - (a - d) / (1.0f - d), fb = 1.0f - (b - d) / (1.0f - d);
  if (outA && outB) return smooth(fa * fb);
  if (outA) return smooth(fa);
  if (outB) return smooth(fb);
  return 1.0f;
}

Vector unit(const Vector& v) {
  const float length = v.length();
  return length > 0.0f ? v / length : v;
}

// A frame that the light update hands to the descriptor.
class LightUpdateContext final : public RendContext {
public:
  explicit LightUpdateContext(const Color& level) : level(level) {}
  int Progress(int, int) const override { return 1; }
  Color GlobalLightLevel() const override { return level; }

private:
  Color level;
};

// Tells the BSDF that the light's samples are done; isLast marks the last light of a sum.
void lightDone(KUtils::BRDFSampler* side, bool isLast) {
  if (side) side->flushLight(isLast ? 1 : 0);
}

// A light that gives nothing tells the BSDF only when it ends the sum.
void noLight(KUtils::BRDFSampler* side, bool isLast) {
  if (isLast) lightDone(side, true);
}

}  // namespace

bool SphericalTriangle::prepare(const Vector& a, const Vector& b, const Vector& c) {
  // Cleared first so that a failed prepare reports no area, even on a triangle that was prepared
  // before. Between vectors, ^ is the cross product and * the dot product.
  area = 0.0f;
  const Vector planeAB = a ^ b, planeAC = a ^ c, planeBC = b ^ c;
  if (planeAB.length() < 1e-6f || planeAC.length() < 1e-6f || planeBC.length() < 1e-6f) return false;
  corner[0] = a;
  corner[1] = b;
  corner[2] = c;
  thirdAcrossFirst = unit(c - a * (c * a));
  thirdAcrossSecond = thirdAcrossFirst * b;
  auto angle = [](const Vector& n1, const Vector& n2) {
    // Rounding can push the cosine of two unit vectors slightly past 1, where acos would give NaN.
    return std::acos(std::clamp(unit(n1) * unit(n2), -1.0f, 1.0f));
  };
  alpha = angle(planeAB, planeAC);
  const float beta = angle(b ^ a, planeBC);
  const float gamma = angle(c ^ a, c ^ b);
  cosC = std::clamp(a * b, -1.0f, 1.0f);
  sinAlpha = std::sin(alpha);
  cosAlpha = std::cos(alpha);
  // Girard's theorem: the area on the unit sphere is the angle sum less pi. Three right angles, an
  // eighth of the sphere, give 3 pi / 2 - pi = pi / 2.
  area = alpha + beta + gamma - pi;
  return true;
}

KUtils::BRDFSampler* sampledSide(KUtils::BSDFSampler* bsdf) {
  if (!bsdf) return nullptr;
  KUtils::BRDFSampler* side = bsdf->getBRDF(0);
  return side ? side : bsdf->getBRDF(1);
}

int KRenderLightObj::init(INode* lightNode, Kelo* renderDriver, int renderID) {
  driver = renderDriver;
  KUtils::ProgressCallback* progress = progressOf(driver);
  markNode(progress, "KRenderLightObj::init(), node name is %s", lightNode);
  node = lightNode;
  Object* reference = node->GetObjectRef();
  Object* base = reference ? reference->FindBaseObject() : nullptr;
  lightObject = base && base->SuperClassID() == LIGHT_CLASS_ID ? static_cast<LightObject*>(base) : nullptr;
  if (!lightObject) return 0;
  if (lightObject->ClassID() == skyLightClassId) {
    if (progress) progress->warning("Skylight light type (\"%s\") is not supported; ignored.\n", node->GetName());
    return 0;
  }

  ObjLightDesc* desc = nullptr;
  // An exception from the light's own code ends here: it is reported and this one light is
  // refused, while the render goes on.
  try {
    desc = lightObject->CreateLightDesc(node, FALSE);
  } catch (const std::bad_alloc&) {
    reportStageFailure(progress, 1, "Memory allocation failure", StageFailure::goOn);
    return 0;
  } catch (...) {
    char text[600];
    boundedPrintf(text, sizeof text, "Creating ObjLightDesc for node %s", node->GetName());
    reportStageFailure(progress, 1, text, StageFailure::goOn);
    return 0;
  }
  logLine(progress, 1, "Created light from node.\n");
  descriptor = desc;
  renderDescriptor = desc;
  node->SetRenderData(desc);
  defaultLight = false;
  // A null descriptor does not fail init; the light then counts as a host light, and directLight
  // and emitPhoton give nothing for it.
  nativeSampler = desc ? static_cast<LightSamplerInterface*>(desc->GetInterface(KRenderLightInterfaceId)) : nullptr;
  if (nativeSampler) {
    nativeSampler->setRenderId(driver, renderID);
    node->SetRenderID(static_cast<WORD>(renderID));
  }
  giLight = false;
  markCrashSite(progress, sourceFile, "Exitting KRenderLightObj::init()");
  return 1;
}

int KRenderLightObj::initDefault(const DefaultLight& light, Kelo* renderDriver) {
  driver = renderDriver;
  DefaultLightDesc* desc = new DefaultLightDesc(light);
  descriptor = desc;
  renderDescriptor = desc;
  defaultLight = true;
  nativeSampler = nullptr;
  giLight = false;
  logLine(progressOf(driver), 0, "Created default light.\n");
  return 1;
}

int KRenderLightObj::initGI(ObjLightDesc* desc, Kelo* renderDriver) {
  driver = renderDriver;
  // With no node and defaultLight false, freeData takes neither of its branches and just drops the
  // pointer, which keeps the driver's descriptor alive.
  node = nullptr;
  lightObject = nullptr;
  descriptor = desc;
  renderDescriptor = desc;
  defaultLight = false;
  nativeSampler = nullptr;
  giLight = true;
  logLine(progressOf(driver), 0, "Created global illumination light.\n");
  return 1;
}

void KRenderLightObj::freeData() {
  KUtils::ProgressCallback* progress = progressOf(driver);
  if (node) {
    markNode(progress, "KRenderLightObj::freeData(), node name is %s", node);
    // Detached before the deletion, so the node never holds a pointer to a deleted descriptor.
    node->SetRenderData(nullptr);
    if (renderDescriptor) renderDescriptor->DeleteThis();
  } else if (defaultLight) {
    markCrashSite(progress, sourceFile, "KRenderLightObj::freeData(), default light");
    renderDescriptor->DeleteThis();
  }
  renderDescriptor = nullptr;
}

void KRenderLightObj::update(TimeValue t) {
  KUtils::ProgressCallback* progress = progressOf(driver);
  if (node) {
    markNode(progress, "KRenderLightObj::update(), node name is %s", node);
    char title[600];
    boundedPrintf(title, sizeof title, "Preparing lights (%s)", node->GetName());
    if (progress) progress->setTitle(title);
  } else {
    markCrashSite(progress, sourceFile, "KRenderLightObj::update()");
    if (progress) progress->setTitle("Preparing lights");
  }
  // Starts from the widest interval, which EvalLightState narrows to the time its result holds.
  // Default and GI lights have no lightObject and keep the state already in their descriptor.
  validity.SetInfinite();
  if (lightObject && descriptor) lightObject->EvalLightState(t, validity, &descriptor->ls);

  KUtils::SequenceData* sequence = driver ? driver->getSequence() : nullptr;
  affectMask = 3;
  // The on flag has just been refreshed by EvalLightState, so a light animated to off skips the
  // descriptor update and keeps the full mask 3.
  if (descriptor && descriptor->ls.on) {
    const KUtils::FrameData* frame = driver ? driver->getFrame() : nullptr;
    const Color level = frame ? hostColorOf(frame->globalLightLevel) : Color(1.0f, 1.0f, 1.0f);
    const LightUpdateContext context(level);
    descriptor->UpdateGlobalLightLevel(level);
    descriptor->Update(t, context, driver, sequence ? sequence->params.options_shadows : TRUE, TRUE);
    const bool cameraSpace = sequence && sequence->workInCameraSpace;
    // A non-null sequence came from the driver, so the driver can be used here without another
    // test. Outside camera space the descriptor gets the identity matrix.
    descriptor->UpdateViewDepParams(cameraSpace ? driver->worldToCam : Matrix3(TRUE));
    affectMask = (descriptor->affectDiffuse ? 1 : 0) | (descriptor->affectSpecular ? 2 : 0);
  }
  giAffectMask = -1;
  // -3 has all bits set except the one worth 2, so a mask of 3 becomes 1 and GI rays keep the
  // diffuse part alone; -1 would change nothing.
  if (sequence && (!sequence->params.gi_reflectCaustics || sequence->params.caustics_on)) giAffectMask = -3;

  readPhotonSettings();
  // Runs after the descriptor's update because it reads lightToWorld and the light state. When
  // neither photon kind is generated, the emission data of an earlier frame stays as it was.
  if ((caustics.generate || diffuse.generate) && descriptor) prepareEmission();
}

void KRenderLightObj::readPhotonSettings() {
  // Reset first, so the early return below leaves both kinds switched off instead of keeping the
  // last frame's values.
  caustics = PhotonSettings();
  diffuse = PhotonSettings();
  if (!node || !descriptor || !descriptor->ls.on) return;
  // Each variable is loaded with its default before the lookup, which leaves it alone when the
  // node lacks the key. The keys are matched by their text, so "Multipier" must stay spelled as it
  // is for existing node properties to be found.
  auto read = [this](const char* generateKey, const char* subdivsKey, const char* multiplierKey, int subdivs) {
    PhotonSettings settings;
    BOOL generate = TRUE;
    node->GetUserPropBool(generateKey, generate);
    settings.generate = generate ? 1 : 0;
    settings.subdivs = subdivs;
    node->GetUserPropInt(subdivsKey, settings.subdivs);
    settings.multiplier = 1.0f;
    node->GetUserPropFloat(multiplierKey, settings.multiplier);
    return settings;
  };
  caustics = read("Kelo_Caustics_Generate", "Kelo_Caustics_Subdivs", "Kelo_Caustics_Multipier", 1500);
  diffuse = read("Kelo_Diffuse_Generate", "Kelo_Diffuse_Subdivs", "Kelo_Diffuse_Multipier", 150);
}

void KRenderLightObj::prepareEmission() {
  const LightState& ls = descriptor->ls;
  for (int row = 0; row < 4; row++) lightFrame[row] = toVector(descriptor->lightToWorld.GetRow(row));
  // Meaningful for spots, whose fallsize is a full cone angle in degrees; directional lights use
  // fallsize as a length, the half width or radius of the beam.
  const float halfFalloff = radians(ls.fallsize) * 0.5f;
  emissionMeasure = 0.0f;
  switch (ls.type) {
    case OMNI_LGT:
      // The whole sphere, 4 pi, over 2 pi.
      emissionMeasure = 2.0f;
      break;
    case SPOT_LGT:
      if (ls.shape == RECT_LIGHT) {
        // Half extents of the beam on the plane one unit ahead. The square root keeps w * h at the
        // squared tangent whatever the aspect: a 90 degree falloff with aspect 4 gives w = 2 and h
        // = 0.5.
        const float w = std::tan(halfFalloff) * std::sqrt(ls.aspect), h = w / ls.aspect;
        rectHalf[0] = w;
        rectHalf[1] = h;
        const Vector c0 = unit(Vector(-w, -h, -1.0f)), c1 = unit(Vector(w, -h, -1.0f));
        const Vector c2 = unit(Vector(w, h, -1.0f)), c3 = unit(Vector(-w, h, -1.0f));
        // Both triangles share the diagonal from c0 to c2 and are wound the same way. A half turn
        // about the axis maps one onto the other, so their areas are equal, which emitPhoton
        // relies on.
        firstTriangle.prepare(c0, c1, c2);
        secondTriangle.prepare(c0, c2, c3);
        emissionMeasure = (firstTriangle.getArea() + secondTriangle.getArea()) / (2.0f * pi);
      } else {
        spotCos[0] = std::cos(halfFalloff);
        spotCos[1] = std::cos(radians(ls.hotsize) * 0.5f);
        // A cone's solid angle is 2 pi (1 - cos), here divided by 2 pi.
        emissionMeasure = 1.0f - spotCos[0];
      }
      break;
    case DIRECT_LGT:
      if (ls.shape == RECT_LIGHT) {
        rectHalf[0] = ls.fallsize;
        rectHalf[1] = ls.fallsize / ls.aspect;
        // The beam's cross-section is 2 fallsize by 2 fallsize / aspect; that area over 2 pi gives
        // this expression. The circular case below is pi fallsize² over 2 pi.
        emissionMeasure = 2.0f * ls.fallsize * (ls.fallsize / ls.aspect) / pi;
      } else {
        emissionMeasure = ls.fallsize * ls.fallsize / 2.0f;
      }
      break;
    default:
      break;
  }
  emissionColor = coreColorOf(ls.color) * ls.intens;
}

int KRenderLightObj::compileGeometry(KUtils::KeloCore* core) {
  return nativeSampler ? nativeSampler->compileGeometry(core) : 0;
}

KUtils::Color KRenderLightObj::directLight(KUtils::Color& out, KUtils::KeloContext& kelo, KUtils::BSDFSampler* bsdf,
                                           void* record, bool isLast) {
  const KUtils::Color black(0.0f, 0.0f, 0.0f);
  KUtils::BRDFSampler* side = sampledSide(bsdf);
  out = black;
  // Even a light that contributes nothing must go through noLight, or a sum ending with it would
  // never tell the BSDF that it is complete.
  if (giLight || !descriptor || !descriptor->ls.on) {
    noLight(side, isLast);
    return out;
  }
  if (nativeSampler) {
    nativeSampler->sampleDirectLight(out, kelo, bsdf, record);
    lightDone(side, isLast);
    return out;
  }
  RayContext& context = static_cast<RayContext&>(kelo);
  Point3 normal = context.Normal();
  Color colour;
  Point3 dir;
  float dotNL = 0.0f, diffuseCoef = 0.0f;
  if (!descriptor->Illuminate(context, normal, colour, dir, dotNL, diffuseCoef)) {
    noLight(side, isLast);
    return out;
  }
  // Replaces the plain cosine in the light's weight by the descriptor's diffuse coefficient: with
  // dotNL 0.5 and diffuseCoef 0.25 the colour is halved. A cosine near zero is left alone to avoid
  // dividing by it.
  if (dotNL > 1e-6f) colour = colour * (diffuseCoef / dotNL);
  KUtils::Color unshadowed = black;
  bool wantsUnshadowed = false;
  if (context.channelsEnabled)
    for (int id : shadowChannelIds) wantsUnshadowed = wantsUnshadowed || driver->getRenderChannelIndex(id) >= 0;
  // The second evaluation is paid for only when a channel needs it. The shadow flag belongs to the
  // shared context, so it is put back afterwards for the lights that follow.
  if (wantsUnshadowed) {
    const BOOL savedShadow = context.shadow;
    context.shadow = FALSE;
    Color free;
    Point3 freeDir;
    float freeDot = 0.0f, freeCoef = 0.0f;
    if (descriptor->Illuminate(context, normal, free, freeDir, freeDot, freeCoef)) {
      if (freeDot > 1e-6f) free = free * (freeCoef / freeDot);
      unshadowed = coreColorOf(free);
    }
    context.shadow = savedShadow;
  }
  KUtils::Color lit = coreColorOf(colour);
  if (side) {
    // For GI rays both masks apply; for other rays -1 leaves affectMask unchanged. The direction
    // is converted to world space before the BSDF gets it.
    const int parts = affectMask & ((context.rayFlags & KUtils::rayFlagGI) ? giAffectMask : -1);
    out = side->eval(context, toVector(context.VectorTo(dir, REF_WORLD)), lit, unshadowed, 1e18f, parts);
  }
  lightDone(side, isLast);
  return out;
}

float KRenderLightObj::emitPhoton(KUtils::KeloContext& context, float weight) {
  if (!descriptor || !descriptor->ls.on) return 0.0f;
  float k = ((context.rayFlags & rayFlagDiffusePhoton) ? diffuse.multiplier : caustics.multiplier) * weight;
  if (nativeSampler) return nativeSampler->emitPhoton(context, k);
  // A photon takes two sample values, and a third only with motion blur, which spreads photons
  // over the shutter time.
  const float u = context.getQMCValue(), v = context.getQMCValue();
  const KUtils::SequenceData* sequence = driver ? driver->getSequence() : nullptr;
  const float time = sequence && sequence->params.moblur_on ? context.getQMCValue() : 0.0f;
  const LightState& ls = descriptor->ls;
  const Vector &X = lightFrame[0], &Y = lightFrame[1], &Z = lightFrame[2], &O = lightFrame[3];
  // Hotspot over falloff, the d of rectFalloff. A zero falloff gives 1, which means no soft edge
  // and avoids the division.
  const float ratio = ls.fallsize > 0.0f ? ls.hotsize / ls.fallsize : 1.0f;
  Vector origin(0.0f, 0.0f, 0.0f), direction(0.0f, 0.0f, 0.0f);
  const float phi = 2.0f * pi * v;
  switch (ls.type) {
    case OMNI_LGT: {
      // Slices of equal height on a sphere have equal area, so a uniform z gives uniform
      // directions: u = 0.25 yields z = 0.5 and r of about 0.87.
      const float z = 1.0f - 2.0f * u, r = std::sqrt(std::max(0.0f, 1.0f - z * z));
      origin = O;
      direction = Vector(std::cos(phi) * r, std::sin(phi) * r, z);
      break;
    }
    case SPOT_LGT:
      origin = O;
      if (ls.shape == RECT_LIGHT) {
        // The equal triangles each take half of u, stretched back to the full range: u = 0.7 picks
        // the second one with 0.4.
        const Vector local = u < 0.5f ? firstTriangle.sampleDir(2.0f * u, v) : secondTriangle.sampleDir(2.0f * u - 1.0f, v);
        // Dividing by z projects the direction onto the plane one unit ahead, where rectHalf was
        // measured, so 1 is the falloff edge.
        const float a = std::fabs(local.x / local.z) / rectHalf[0], b = std::fabs(local.y / local.z) / rectHalf[1];
        k *= rectFalloff(a, b, ratio);
        direction = X * local.x + Y * local.y + Z * local.z;
      } else {
        // Uniform in the cosine, hence in solid angle, from the axis at u = 0 to the falloff edge
        // at u = 1. The minus below is there because the light shines along its negative Z axis.
        const float cosTheta = u * spotCos[0] + (1.0f - u);
        const float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cosTheta * cosTheta));
        direction = -(X * (sinTheta * std::cos(phi)) + Y * (sinTheta * std::sin(phi)) + Z * cosTheta);
        if (cosTheta <= spotCos[0])
          k = 0.0f;
        else if (cosTheta < spotCos[1])
          k *= smooth((cosTheta - spotCos[0]) / (spotCos[1] - spotCos[0]));
      }
      break;
    case DIRECT_LGT:
      direction = -Z;
      if (ls.shape == RECT_LIGHT) {
        const float a = 2.0f * u - 1.0f, b = 2.0f * v - 1.0f;
        origin = O + X * (a * ls.fallsize) + Y * (b * ls.fallsize / ls.aspect);
        k *= rectFalloff(std::fabs(a), std::fabs(b), ratio);
      } else {
        // The square root spreads the origins evenly over the disc: a quarter of them, u up to
        // 0.25, fall within half the radius.
        const float r = std::sqrt(u);
        origin = O + (X * (r * std::cos(phi)) + Y * (r * std::sin(phi))) * ls.fallsize;
        if (r >= 1.0f)
          k = 0.0f;
        else if (r > ratio)
          k *= smooth((1.0f - r) / (1.0f - ratio));
      }
      break;
    default:
      break;
  }
  context.setRay(0.0, 0.0, KUtils::Ray(origin, direction), time, 0.0, 1e18, nullptr, KUtils::Color(1.0f, 1.0f, 1.0f));
  // The samples are uniform over the emitted solid angle or beam area, so its measure scales the
  // power; the falloff is already in k. An unhandled light type has measure 0 and thus a black
  // photon.
  context.photonColor = emissionColor * (k * emissionMeasure);
  return context.photonColor.r;
}
