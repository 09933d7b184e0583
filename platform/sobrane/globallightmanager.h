// Global illumination as the core offers it to shaders: the indirect light at a hit, by
// brute-force sampling of the hemisphere, lights that its rays hit included. The caches that a production manager keeps (irradiance
// map, photon maps, light cache) are not held; their operations answer noCacheHeld.
#pragma once

#include "sobrane/color.h"

namespace KUtils {

class KeloContext;
class ProgressCallback;

// What shaders and lights ask of the sequence's GI light manager.
class GlobalLightManager {
public:
  // Nonzero when light samples at the context are to be weighed against GI's own sampling.
  virtual int scalesLightSamples(const KeloContext& context) = 0;
  // The indirect light arriving at the context's hit, times multiplier; black when the sequence's
  // gi_on is off or the context is as many bounces deep as qmcgi_depth allows.
  virtual Color evalIndirect(KeloContext& context, const Color& multiplier) = 0;
  // The indirect light at a matte hit as if nothing blocked the environment, and as the scene
  // blocks it; both black when gi_on is off.
  virtual void evalMatte(KeloContext& context, Color& withoutShadows, Color& withShadows) = 0;
  // Nonzero when the manager computes irradiance samples, which then take the direct light of
  // lights stored with them.
  virtual int computesIrradianceSamples(const KeloContext& context) = 0;

protected:
  ~GlobalLightManager() = default;
};

// Results of the cache operations; 0 is success.
enum GlobalLightManagerResult {
  globalLightSuccess = 0,
  noCacheHeld = 1,  // the manager keeps no such cache
};

class DefaultGlobalLightManager : public GlobalLightManager {
public:
  // Pattern ids of the hemisphere samples.
  static constexpr int indirectPattern = 91217;
  static constexpr int mattePattern = 91218;

  // 1 while gi_on is on: GI rays that reach a light share its light by the power heuristic.
  int scalesLightSamples(const KeloContext& context) override;
  // qmcgi_subdivs squared samples for a hit seen directly, one sample for every deeper bounce.
  Color evalIndirect(KeloContext& context, const Color& multiplier) override;
  void evalMatte(KeloContext& context, Color& withoutShadows, Color& withShadows) override;
  // 0: brute force keeps no irradiance map.
  int computesIrradianceSamples(const KeloContext&) override { return 0; }

  // The cache operations: each answers noCacheHeld and, where it reports sizes, writes zeros.
  // Each is traced with its name, then the frame, the file and "progress" or "null" for the
  // callback where it takes them (a save of the caustics map: "saveCausticsPhotonMap <file>").
  int saveIrradianceMap(int frame, const char* fileName, ProgressCallback* progress);
  int loadIrradianceMap(int frame, const char* fileName, ProgressCallback* progress);
  int resetIrradianceMap();
  int getIrradianceMapInfo(int& samples, unsigned& bytes);
  int resetPhotonMaps();
  int saveCausticsPhotonMap(const char* fileName);
  int getCausticsPhotonMapInfo(int& photons, unsigned& bytes);
  int saveGlobalPhotonMap(const char* fileName);
  int resetLightCache();
  int saveLightCache(const char* fileName);
};

}  // namespace KUtils
