// A hit's surface that answers a world point of its own, off the flat hit point, as a smoothed or
// displaced surface does: what smooth shadows start from.
#pragma once

#include "driver/tests/drivertestdoubles.h"
#include "foundation/interfaceholder.h"
#include "geometry/surfacedatainterface.h"

namespace lighttest {

class SmoothSurface : public InterfaceHolder {
public:
  explicit SmoothSurface(const KUtils::Vector& worldPoint) : data(this, worldPoint) {}

  OwnedInterface* findInterface(uint64_t id) override {
    return id == KUtils::SurfaceDataInterface::id ? &data : InterfaceHolder::findInterface(id);
  }

private:
  class Data : public drivertest::TestSurfaceData {
  public:
    Data(InterfaceHolder* owner, const KUtils::Vector& worldPoint) : TestSurfaceData(owner), worldPoint(worldPoint) {}
    KUtils::Vector getWorldPoint(const KUtils::KeloContext&) override { return worldPoint; }

  private:
    KUtils::Vector worldPoint;
  } data;
};

}  // namespace lighttest
