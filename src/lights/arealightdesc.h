// The render side of one area light node (plane, dome or sphere): per frame it samples the node's
// motion into time samples, builds the dome texture's importance tree and puts the light's surface
// into the ray server; render threads then sample its direct light (arealightsampling.cpp) and
// shade rays that hit it, only reading it. The descriptor belongs to the renderer that asked the
// light object for it.
#pragma once

#include <cstdint>

#include "driver/lightsamplerinterface.h"
#include "foundation/importancetree2d.h"
#include "foundation/interfaceholder.h"
#include "geometry/defaultshadedata.h"
#include "host/objlightdesc.h"
#include "sobrane/color.h"
#include "sobrane/geometrygenerator.h"
#include "sobrane/intersectiondata.h"
#include "sobrane/vector.h"

class KeloLight;
class RayContext;
class Texmap;
class TexmapResolutionInterface;
class TexmapShadeContext;

namespace KUtils {
class KeloSequenceData;
}

// The light at one time: 48 floats.
struct AreaLightSample {
  KUtils::Color intensity{0.0f, 0.0f, 0.0f};  // colour x global light level x multiplier x unitScale
  float size[3] = {0.0f, 0.0f, 0.0f};
  KUtils::Vector normal{0.0f, 0.0f, 0.0f};      // the emission normal, unit unless degenerate
  KUtils::Vector corner[4];                     // Q0..Q3 of the plane, world space
  KUtils::Vector centre{0.0f, 0.0f, 0.0f};
  KUtils::Vector axis[3];                       // the node's X, Y, Z rows, scale included
  KUtils::Vector translation{0.0f, 0.0f, 0.0f};
  KUtils::Vector inverse[3];                    // the rows of the inverse of the 3 x 3 part
  KUtils::Vector inverseTranslation{0.0f, 0.0f, 0.0f};

  // Derives the normal (sign times the Z row), the corners, the centre and the inverse from the
  // sizes, rows and translation.
  void derive(float sign);
  // A world point in the light's own space. Inline: the plane's samples take one each.
  KUtils::Vector toLocal(const KUtils::Vector& p) const;
};

// The matrix with rows rows times p.
inline KUtils::Vector rowsTimes(const KUtils::Vector rows[3], const KUtils::Vector& p) {
  return rows[0] * p.x + rows[1] * p.y + rows[2] * p.z;
}

inline KUtils::Vector AreaLightSample::toLocal(const KUtils::Vector& p) const {
  return rowsTimes(inverse, p) + inverseTranslation;
}

// v made unit length; a vector too short to have a direction stays as it is.
inline KUtils::Vector unitOrSame(const KUtils::Vector& v) {
  const float length = v.length();
  return length > 1e-12f ? v / length : v;
}

class AreaLightDesc final : public ObjLightDesc {
public:
  // The KRenderLightInterfaceId sampler of the light.
  class Sampler final : public LightSamplerInterface {
  public:
    explicit Sampler(AreaLightDesc& desc) : desc(desc) {}
    Interface_ID GetID() override { return KRenderLightInterfaceId; }
    void setRenderId(KUtils::KeloCore* core, int renderId) override;
    int compileGeometry(KUtils::KeloCore* core) override;
    // Black when off; otherwise the plane, dome or sphere sampler at the context's ray time.
    KUtils::Color sampleDirectLight(KUtils::Color& out, KUtils::KeloContext& context, KUtils::BSDFSampler* bsdf,
                                    void* record) override;
    // One photon of the plane, sphere or dome (arealightphotons.cpp): the context's ray from the
    // light, its power times power, and this light as its shadow light; another type sets none.
    float emitPhoton(KUtils::KeloContext& context, float power) override;
    int isStoredInIrradianceMap() override;

  private:
    AreaLightDesc& desc;
  };

  // Owner of the light's triangles and of the dome: fills the hit record.
  class GeometryOwner final : public KUtils::GeometryGenerator {
  public:
    explicit GeometryOwner(AreaLightDesc& desc) : desc(desc) {}
    int firstId = 0;
    void getSurfaceInfo(KUtils::RaycastRecord* rc, KUtils::IntersectionData* out) override;

  private:
    AreaLightDesc& desc;
  };

  // The dome around the scene, outside the ray server's trees: hit by rays that found nothing.
  class DomeEnvironment final : public KUtils::GeometryGenerator {
  public:
    explicit DomeEnvironment(AreaLightDesc& desc) : desc(desc) {}
    int intersect(KUtils::RaycastRecord* rc) override;

  private:
    AreaLightDesc& desc;
  };

  // Shades rays that hit the light.
  class Shader final : public KUtils::SurfaceShader {
  public:
    explicit Shader(AreaLightDesc& desc) : desc(desc) {}
    // The toon part for 2005090101, the render-object part for 0xffff0002; else none.
    OwnedInterface* findInterface(uint64_t id) override;
    void shade(KUtils::KeloContext& context) override;
    const char* getName() override { return "KeloLight"; }

  private:
    AreaLightDesc& desc;
  };

  // "EXT_KELOTOON_INTERFACE": whether the light is seen.
  class ToonPart final : public OwnedInterface {
  public:
    static constexpr uint64_t id = 2005090101;
    explicit ToonPart(AreaLightDesc& desc) : desc(desc) {}
    uint64_t getID() override { return id; }
    InterfaceHolder* getOwner() override { return nullptr; }
    const char* getName() override { return "EXT_KELOTOON_INTERFACE"; }
    virtual int isVisible();

  private:
    AreaLightDesc& desc;
  };

  // The light as a render object: its render ID and visibility.
  class RenderObjectPart final : public OwnedInterface {
  public:
    explicit RenderObjectPart(AreaLightDesc& desc) : desc(desc) {}
    uint64_t getID() override { return builtInInterfaceId; }
    InterfaceHolder* getOwner() override { return nullptr; }
    virtual int getRenderId();
    virtual int query() { return 0; }
    virtual int isVisible();

  private:
    AreaLightDesc& desc;
  };

  // Texture coordinates of hits on the light: zeros, the context's normal, all edges visible.
  class ShadeDataPart final : public KUtils::DefaultShadeData {
  public:
    explicit ShadeDataPart(AreaLightDesc& desc) : desc(desc) {}
    OwnedInterface* findInterface(uint64_t id) override;
    KUtils::Vector getUVWnormal(const KUtils::KeloContext& context, int channel) override;
    int getFaceUVWs(KUtils::Vector* uvws, int channel, const KUtils::KeloContext& context) override;

  private:
    AreaLightDesc& desc;
  };

  // Grid point (x, y) of the unit square as a dome direction and its texture colour; equal areas
  // of the grid are equal solid angles.
  class DomeDirection final : public ImportanceTree2D::ColorCallback {
  public:
    explicit DomeDirection(AreaLightDesc& desc) : desc(desc) {}
    void eval(KUtils::Color& colour, float u, float v, float du, float dv) override;

  private:
    AreaLightDesc& desc;
  };

  // The descriptor of light's node.
  AreaLightDesc(INode* node, KeloLight* light);
  ~AreaLightDesc() override;
  AreaLightDesc(const AreaLightDesc&) = delete;
  AreaLightDesc& operator=(const AreaLightDesc&) = delete;

  // The sampler part for KRenderLightInterfaceId, else none.
  BaseInterface* GetInterface(Interface_ID id) override;
  // For host materials in this renderer's ray context: the light's direct light through a white
  // diffuse surface (weighed by the context's light weights), colour with the cosine, dot_nl
  // towards the light's position clamped to [1e-4, 1], diffuse coefficient 1. 0 in another
  // context, in shadow mode, without a global context or when off.
  BOOL Illuminate(ShadeContext& sc, Point3& normal, Color& color, Point3& dir, float& dot_nl,
                  float& diffuseCoef) override;
  Point3 LightPosition() override { return lightPos; }
  ExclList* GetExclList() override;
  // Reads the light at t and fills the time samples and the importance tree; 1.
  int Update(TimeValue t, const RendContext& rc, RenderGlobalContext* rgc, BOOL shadows,
             BOOL shadowGeomChanged) override;
  int UpdateViewDepParams(const Matrix3&) override { return 1; }

  // The sample at ray time x (a fraction of the motion-blur interval): sample 0 alone, else the
  // blend of the two samples around x.
  AreaLightSample prepareSample(double x) const;
  // The unit dome direction of grid point (x, y).
  KUtils::Vector domeDirection(float x, float y) const;
  // The texture colour in direction, black without a texture. The lookups of one shading point
  // share one shade context (shared): maps read a shade context and leave it as it was, so each
  // lookup only turns its view. Without one, the lookup makes its own.
  KUtils::Color domeTextureColor(const KUtils::Vector& direction, TexmapShadeContext* shared = nullptr) const;
  // A tree leaf's colour capped by the texture's in direction, channel by channel: what a textured
  // dome gives a direction the tree sampled.
  KUtils::Color domeLeafColor(const KUtils::Color& leaf, const KUtils::Vector& direction,
                              TexmapShadeContext* shared = nullptr) const;
  // domeDirection and domeLeafColor of count tree points (x, y) with their leaves' colours, the
  // colours replaced by the capped ones; the directions' x, y and z go to directions[0], [1] and
  // [2], each with room for count rounded up to a multiple of 4, the spare places repeating the
  // last direction. All directions first: the texture's calls between them would hold up their
  // independent chains.
  void domeSamples(int count, const KUtils::Vector* points, float* const directions[3], KUtils::Color* colours,
                   TexmapShadeContext* shared) const;
  // The grid point of a world direction: its z along the frame's third axis and its angle u.
  void domeGridPoint(const KUtils::Vector& direction, float& z, float& u) const;

  // The parts.
  Sampler sampler{*this};
  GeometryOwner geometryOwner{*this};
  Shader shader{*this};
  ToonPart toon{*this};
  ShadeDataPart shadeData{*this};
  RenderObjectPart renderObject{*this};
  DomeDirection domeDirectionPart{*this};
  DomeEnvironment domeEnvironment{*this};

  // What Update read; the names are the light's parameters.
  int textureSeenDirectly = 1;
  KeloLight* light;
  int type = 0;
  int sampleCount = 0;
  static constexpr int growthStep = 3;
  int capacity = 0;
  AreaLightSample* samples = nullptr;
  int on = 0;
  int renderId = 0;
  float emitRadius = 0.0f, targetRadius = 0.0f;
  float shadowBias = 0.0f;
  float cutoff = 0.0f;
  int doubleSided = 0, invisible = 0, ignoreNormals = 0, units = 0, noDecay = 0;
  int skylightPortal = 0;
  int smoothSurfaceShadows = 0;
  int subdivs = 1;
  int storeWithIrradMap = 0;
  int affectFlags = 3;  // bit 0 diffuse, bit 1 specular
  int domeSpherical = 0;
  int affectReflections = 1;
  int showGIOnly = 0;  // the render's options_showGIOnly
  Texmap* domeTexture = nullptr;
  TexmapResolutionInterface* textureResolutionInterface = nullptr;
  int textureOn = 0;
  int textureResolution = 0;
  ImportanceTree2D importanceTree{5000};
  int treeBuilt = 0;
  // The frame of sample 0, rows normalised, for directions; and its inverse.
  KUtils::Vector frame[3];
  KUtils::Vector inverseFrame[3];
  KUtils::Vector emissionNormal{0.0f, 0.0f, 1.0f};

  // -1 for lights whose orientation version is above 0 (emission along -Z), else 1.
  float emissionSign() const;
  // The dome has a usable texture tree.
  bool domeTextured() const { return treeBuilt != 0; }

private:
  // domeTextureColor with a texture and a shared shade context.
  KUtils::Color textureColorIn(const KUtils::Vector& direction, TexmapShadeContext& shared) const;
  // Reads sample i at time tau.
  void takeSample(AreaLightSample& sample, TimeValue tau, const Color& globalLightLevel);
  void growSamples(int n);
};
