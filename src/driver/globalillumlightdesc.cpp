/*
 * Presents the light manager's indirect light as one light sample that a host material can shade
 * with. The multiplier goes into evalIndirect and is divided out of the result.
 */
#include "driver/globalillumlightdesc.h"

#include "driver/crashmarker.h"
#include "driver/hostvalues.h"
#include "driver/raycontext.h"
#include "geometry/krenderinstance.h"
#include "host/stdmat.h"
#include "sobrane/globallightmanager.h"
#include "sobrane/kelosequencedata.h"

#include <bit>
#include <cstdint>

BOOL GlobalIllumLightDesc::Illuminate(ShadeContext& sc, Point3& normal, Color& color, Point3& dir, float& dot_nl,
                                      float& diffuseCoef) {
  // The class ID test is what makes the downcast below valid.
  if (sc.mode == SCMODE_SHADOW || sc.ClassID() != RayContextClassId) return FALSE;
  RayContext& context = static_cast<RayContext&>(sc);
  KUtils::KeloSequenceData* sequence = context.getSequenceData();
  markThreadCrashSite(sequence->progress, ".\\src\\renderlight", "GlobalIllumLightDesc::Illuminate()");
  KUtils::Color multiplier(1.0f, 1.0f, 1.0f);
  // Without an instance the multiplier stays white and the later division changes nothing.
  if (KRenderInstance* instance = context.currentInstance) {
    Mtl* material = instance->mtl;
    if (material && material->ClassID() == stdMatClassID) {
      StdMat2& standard = static_cast<StdMat2&>(*material);
      if (standard.GetMapState(standard.StdIDToChannel(ID_RR)) == MAPSTATE_ON) return FALSE;
    }
    multiplier = context.channelRecord.lightMultiplier;
  }
  dir = Normalize(normal);
  dot_nl = std::bit_cast<float>(uint32_t{0x3f7fffef});
  diffuseCoef = 1.0f;
  // An average below 1e-6 gives black without asking the light manager.
  if ((multiplier.r + multiplier.g + multiplier.b) / 3.0f < 1e-6f) {
    color = Color(0.0f, 0.0f, 0.0f);
    return TRUE;
  }
  KUtils::GlobalLightManager* manager = sequence->globalLightManager;
  KUtils::Color indirect = manager ? manager->evalIndirect(context, multiplier) : KUtils::Color(0.0f, 0.0f, 0.0f);
  // Channels are tested singly because the average can hide a zero: (0.5, 0.5, 0) passes above,
  // red and green are doubled, and blue stays undivided.
  if (multiplier.r > 1e-6f) indirect.r /= multiplier.r;
  if (multiplier.g > 1e-6f) indirect.g /= multiplier.g;
  if (multiplier.b > 1e-6f) indirect.b /= multiplier.b;
  color = hostColorOf(indirect);
  return TRUE;
}
