// The commands through which the settings dialog, the renderer's reset and scripts save, load,
// clear and measure the GI caches of the driver's light manager. Each passes the core's result on
// unchanged (0 is success). Host main thread only, between renders: nothing is locked.
#pragma once

namespace KUtils {
class ProgressCallback;
}

// The irradiance map of the frame at the host's current time (time / ticks per frame, truncated
// toward zero); progress may be null.
int giSaveIrradianceMap(const char* fileName, KUtils::ProgressCallback* progress);
int giLoadIrradianceMap(const char* fileName, KUtils::ProgressCallback* progress);
int giResetIrradianceMap();
void giGetIrradianceMapInfo(int& samples, unsigned& bytes);
// The global and the caustics photon maps.
void giResetPhotonMaps();
int giSaveCausticsPhotonMap(const char* fileName);
void giGetCausticsPhotonMapInfo(int& photons, unsigned& bytes);
int giSaveGlobalPhotonMap(const char* fileName);
void giResetLightCache();
int giSaveLightCache(const char* fileName);
