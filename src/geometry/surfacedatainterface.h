// What a hit's surface-data holder answers about object space.
#pragma once

#include <cstdint>

#include "foundation/interfaceholder.h"
#include "sobrane/vector.h"

namespace KUtils {

class KeloContext;

// Found at the holder under its identifier. The slot order is binding.
class SurfaceDataInterface : public OwnedInterface {
public:
  static constexpr uint64_t id = 2006012001;

  uint64_t getID() override { return id; }
  // The context's hit point in object space.
  virtual Vector getObjectPoint(const KeloContext& context) = 0;
  virtual Vector worldToObjectVector(const KeloContext& context, const Vector& v) = 0;
  virtual Vector worldToObjectPoint(const KeloContext& context, const Vector& p) = 0;
  virtual Vector objectToWorldVector(const KeloContext& context, const Vector& v) = 0;
  virtual Vector objectToWorldPoint(const KeloContext& context, const Vector& p) = 0;
  // World units per frame of the surface at the context's hit.
  virtual Vector getVelocity(const KeloContext& context) = 0;
  // The hit point in world space, as the context holds it.
  virtual Vector getWorldPoint(const KeloContext& context) = 0;
};

}  // namespace KUtils
