// The driver's lights as the core reaches them: the sequence's light-sampling holder, which sums
// the direct light at a hit and answers the GI caches' three light interfaces by identifier.
// The driver keeps no render lights yet, so the sum is black.
#pragma once

#include <cstdint>

#include "sobrane/lightsamplingholder.h"

class RenderLightHelper final : public KUtils::LightSamplingHolder {
public:
  static constexpr uint64_t directLightId = 0xffff1000;
  static constexpr uint64_t diffusePhotonsId = 0xffff1001;
  static constexpr uint64_t causticPhotonsId = 0xffff1002;

  RenderLightHelper() = default;

  // The sub-interface of exactly the three identifiers above (high word 0); the holder's list
  // for any other.
  OwnedInterface* findInterface(uint64_t id) override;
  void setRenderer(KUtils::KeloRenderer* renderer) override;
  KUtils::Color illuminate(KUtils::KeloContext& context, KUtils::BSDFSampler* bsdf) override;

private:
  // One of the light interfaces, owned by the helper.
  class LightInterface final : public OwnedInterface {
  public:
    LightInterface(InterfaceHolder* owner, uint64_t id) : owner(owner), id(id) {}
    uint64_t getID() override { return id; }
    InterfaceHolder* getOwner() override { return owner; }

  private:
    InterfaceHolder* owner;
    uint64_t id;
  };

  LightInterface diffusePhotons{this, diffusePhotonsId};
  LightInterface directLight{this, directLightId};
  LightInterface causticPhotons{this, causticPhotonsId};
};
