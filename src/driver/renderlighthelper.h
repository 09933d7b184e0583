// The driver's lights as the core reaches them: the sequence's light-sampling holder, which sums
// the direct light at a hit and answers the GI caches' three light interfaces by identifier:
// direct light for the caches, and the diffuse and caustic photon emitters. Render threads call
// all of it at once; it only reads the driver's lights.
#pragma once

#include <cstdint>

#include "sobrane/color.h"
#include "sobrane/irradiancemap.h"
#include "sobrane/lightsamplingholder.h"

class Kelo;
struct PhotonSettings;
class KRenderLightObj;

class RenderLightHelper final : public KUtils::LightSamplingHolder {
public:
  static constexpr uint64_t directLightId = 0xffff1000;
  static constexpr uint64_t diffusePhotonsId = 0xffff1001;
  static constexpr uint64_t causticPhotonsId = 0xffff1002;

  // The photons of one kind: the lights that generate them share the photon indices by their
  // subdivs squared.
  class PhotonEmitter final : public OwnedInterface {
  public:
    PhotonEmitter(RenderLightHelper& helper, uint64_t id, bool diffuse) : helper(helper), id(id), diffuse(diffuse) {}
    uint64_t getID() override { return id; }
    InterfaceHolder* getOwner() override { return &helper; }
    // The sum of subdivs squared over the generating lights, kept as the total; a light's
    // square and the sum stop at the largest int, the photon indices' limit.
    virtual int getTotalWeight();
    // Photon index from the light whose range holds it, with weight total / subdivs squared;
    // 0, emitting nothing, for an index beyond every range.
    virtual float emitPhoton(KUtils::KeloContext& context, int index);

    int total = 0;

  private:
    RenderLightHelper& helper;
    uint64_t id;
    bool diffuse;
    const PhotonSettings& settingsOf(const KRenderLightObj& light) const;
  };

  // The direct light that the GI caches store with their samples.
  class DirectLightInterface final : public OwnedInterface {
  public:
    explicit DirectLightInterface(RenderLightHelper& helper) : helper(helper) {}
    uint64_t getID() override { return directLightId; }
    InterfaceHolder* getOwner() override { return &helper; }
    // Sums, into record's four packed colours, the samples of the lights that sample themselves,
    // illuminate the context's instance and store their light with the caches.
    virtual void evalDirectLight(KUtils::KeloContext& context, KUtils::IrradianceSample* record);

  private:
    RenderLightHelper& helper;
  };

  RenderLightHelper() = default;

  // The sub-interface of exactly the three identifiers above (high word 0); the holder's list
  // for any other.
  OwnedInterface* findInterface(uint64_t id) override;
  // Keeps the driver (the renderer) and counts the diffuse total.
  void setRenderer(KUtils::KeloRenderer* renderer) override;
  // The sum of the direct light at the context's hit (a RayContext): the instance's lights after
  // the GI light, or every driver light without an instance.
  KUtils::Color illuminate(KUtils::KeloContext& context, KUtils::BSDFSampler* bsdf) override;

private:
  PhotonEmitter diffusePhotons{*this, diffusePhotonsId, true};
  DirectLightInterface directLight{*this};
  PhotonEmitter causticPhotons{*this, causticPhotonsId, false};
  Kelo* driver = nullptr;
};
