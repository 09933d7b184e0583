/*
 * Forwards every command to the light manager owned by the driver, whose caches outlive a render,
 * so the commands work without a running sequence. Only saving and loading the irradiance map need
 * a frame number. It is worked out from the host's time at the moment of the call.
 */
#include "driver/gimapcommands.h"

#include "driver/kelo.h"
#include "host/coreinterface.h"

namespace {

KUtils::DefaultGlobalLightManager& lightManager() {
  return getRenderDriver()->getGlobalLightManager();
}

// Integer division drops the started part of a frame: at 160 ticks per frame, time 400 gives frame
// 2.
int currentFrame() { return GetCOREInterface()->GetTime() / GetTicksPerFrame(); }

}  // namespace

int giSaveIrradianceMap(const char* fileName, KUtils::ProgressCallback* progress) {
  return lightManager().saveIrradianceMap(currentFrame(), fileName, progress);
}

int giLoadIrradianceMap(const char* fileName, KUtils::ProgressCallback* progress) {
  return lightManager().loadIrradianceMap(currentFrame(), fileName, progress);
}

int giResetIrradianceMap() { return lightManager().resetIrradianceMap(); }

void giGetIrradianceMapInfo(int& samples, unsigned& bytes) {
  lightManager().getIrradianceMapInfo(samples, bytes);
}

void giResetPhotonMaps() { lightManager().resetPhotonMaps(); }

int giSaveCausticsPhotonMap(const char* fileName) {
  return lightManager().saveCausticsPhotonMap(fileName);
}

void giGetCausticsPhotonMapInfo(int& photons, unsigned& bytes) {
  lightManager().getCausticsPhotonMapInfo(photons, bytes);
}

int giSaveGlobalPhotonMap(const char* fileName) {
  return lightManager().saveGlobalPhotonMap(fileName);
}

void giResetLightCache() { lightManager().resetLightCache(); }

int giSaveLightCache(const char* fileName) { return lightManager().saveLightCache(fileName); }
