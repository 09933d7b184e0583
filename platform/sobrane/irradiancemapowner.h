// The owner of a material's irradiance map: the core renderer creates, builds and deletes each map
// that a material registers through its owner. The slot order is binding.
#pragma once

namespace KUtils {

class IrradianceMap;

// What the core hands build: the map to build first.
struct IrradianceMapBuildRecord {
  IrradianceMap* map = nullptr;
};

class IrradianceMapOwner {
public:
  // A new map with its settings for the render.
  virtual IrradianceMap* newMap() = 0;
  virtual void deleteMap(IrradianceMap* map) = 0;
  virtual void reserved1() = 0;
  virtual void reserved2() = 0;
  // Builds record.map's lookup structure after a frame; the build's result.
  virtual int buildMap(IrradianceMapBuildRecord& record) = 0;

protected:
  ~IrradianceMapOwner() = default;
};

}  // namespace KUtils
