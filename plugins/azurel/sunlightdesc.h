// The render side of one sun node: once per frame it brings the daylight model to the node's
// sun, then render threads take direct light inside the cone of the sun's disc, with a shadow ray
// per sample, and shoot photons from a disc around the sun's target, only reading it. Made by the
// sun object for the renderer, which frees it with DeleteThis.
#pragma once

#include "azurel/skymodel.h"
#include "azurel/sunskyparams.h"
#include "driver/lightsamplerinterface.h"
#include "host/objlightdesc.h"
#include "sobrane/color.h"

class KeloSun;
class RayContext;

namespace KUtils {
class BRDFSampler;
}

class SunLightDesc final : public ObjLightDesc {
public:
  // The light-sampling interface that the renderer's light wrapper drives.
  class Sampler final : public LightSamplerInterface {
  public:
    explicit Sampler(SunLightDesc& desc) : desc(desc) {}
    Interface_ID GetID() override { return KRenderLightInterfaceId; }
    // The sun keeps no render ID and has no surface of its own.
    void setRenderId(KUtils::KeloCore*, int) override {}
    int compileGeometry(KUtils::KeloCore*) override { return 0; }
    // Black when the sun is off; else the direct-light routine with the context's shadow flag.
    KUtils::Color sampleDirectLight(KUtils::Color& out, KUtils::KeloContext& context, KUtils::BSDFSampler* bsdf,
                                    void* record) override;
    // One photon from the disc of photonEmitRadius around the target, power times scale.
    float emitPhoton(KUtils::KeloContext& context, float scale) override;
    int isStoredInIrradianceMap() override { return 0; }

  private:
    SunLightDesc& desc;
  };

  // Tells a shadow context which light it serves.
  class LightBinder final {
  public:
    explicit LightBinder(SunLightDesc& desc) : desc(desc) {}
    virtual void bind(KUtils::KeloContext& shadowContext);

  private:
    SunLightDesc& desc;
  };

  SunLightDesc(INode* node, KeloSun* light);
  ~SunLightDesc() override;
  SunLightDesc(const SunLightDesc&) = delete;
  SunLightDesc& operator=(const SunLightDesc&) = delete;

  // The sampler part for KRenderLightInterfaceId, else none.
  BaseInterface* GetInterface(Interface_ID id) override;
  // Only in this renderer's ray contexts and while on: dot_nl the cosine of the sun at the
  // context's normal, diffuse coefficient 1, and the direct light through a white Lambert surface
  // with the context's shadow flag; 0 when the whole disc lies below the surface.
  BOOL Illuminate(ShadeContext& sc, Point3& normal, Color& color, Point3& dir, float& dot_nl,
                  float& diffuseCoef) override;
  ExclList* GetExclList() override;
  // The base's update, then enabled, the parameters from the node and the model; 1.
  int Update(TimeValue t, const RendContext& rc, RenderGlobalContext* rgc, BOOL shadows,
             BOOL shadowGeomChanged) override;
  int UpdateViewDepParams(const Matrix3&) override { return 1; }

  // The sun's light at the context's hit through side, averaged over the cone of the disc;
  // black without tracing when the whole disc lies below the surface's horizon.
  KUtils::Color directLight(RayContext& context, KUtils::BRDFSampler& side, int shadows, LightBinder* binder) const;
  const SkyModel* getModel() const { return model; }

  Sampler sampler{*this};
  LightBinder binder{*this};
  KeloSun* light;
  int enabled = 1;
  SunSkyParams params;

private:
  SkyModel* model = nullptr;
};
