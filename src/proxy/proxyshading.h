// How a proxy instance answers for the hits on its voxels: the generator that the voxel sets hand
// every hit to (it fills the core's hit record from the hit voxel), the shade data that answers
// texture coordinates and face values from the voxel's channels, and the object-space answers.
// Everything here runs on render threads at once and only reads.
#pragma once

#include "foundation/interfaceholder.h"
#include "geometry/defaultshadedata.h"
#include "geometry/surfacedatainterface.h"
#include "sobrane/geometrygenerator.h"

class KRenderInstance;
class ProxyVoxelPrimitive;

namespace KUtils {
class SurfaceShader;
}  // namespace KUtils

// The voxel primitive whose inner primitive the context's hit names.
const ProxyVoxelPrimitive& hitVoxelPrimitive(const KUtils::KeloContext& context);

class ProxyShadeData final : public KUtils::DefaultShadeData {
 public:
  explicit ProxyShadeData(KRenderInstance& instance) : instance(instance) {}
  // Channel 6 of the hit face: its material id, smoothing group and edge visibility; the
  // defaults when the voxel has no face info for it.
  int getFaceMtlID(const KUtils::KeloContext& context) override;
  int getSmoothingGroup(const KUtils::KeloContext& context) override;
  int getEdgeVisibility(const KUtils::KeloContext& context) override;
  // The instance's G-buffer id.
  int getObjectID(const KUtils::KeloContext& context) override;
  // The corners of the hit face in the texture faces of the map channel (2000 + channel) into the
  // texture vertices (1000 + channel); 0 when either is missing or an index falls outside.
  int getFaceUVWs(KUtils::Vector* uvws, int channel, const KUtils::KeloContext& context) override;

 private:
  KRenderInstance& instance;
};

class ProxySurfaceData final : public InterfaceHolder {
 public:
  // Found under SurfaceDataInterface::id: object space of the hit voxel's placement at the
  // context's time; a proxy surface reports no velocity.
  class Data final : public KUtils::SurfaceDataInterface {
   public:
    explicit Data(ProxySurfaceData& holder) : holder(holder) {}
    InterfaceHolder* getOwner() override { return &holder; }
    KUtils::Vector getObjectPoint(const KUtils::KeloContext& context) override;
    KUtils::Vector worldToObjectVector(const KUtils::KeloContext& context, const KUtils::Vector& v) override;
    KUtils::Vector worldToObjectPoint(const KUtils::KeloContext& context, const KUtils::Vector& p) override;
    KUtils::Vector objectToWorldVector(const KUtils::KeloContext& context, const KUtils::Vector& v) override;
    KUtils::Vector objectToWorldPoint(const KUtils::KeloContext& context, const KUtils::Vector& p) override;
    KUtils::Vector getVelocity(const KUtils::KeloContext& context) override;
    KUtils::Vector getWorldPoint(const KUtils::KeloContext& context) override;

   private:
    ProxySurfaceData& holder;
  };

  Data data{*this};

  OwnedInterface* findInterface(uint64_t id) override;
};

// The shading owner of an instance's voxel sets.
class ProxyHitOwner final : public KUtils::GeometryGenerator {
 public:
  ProxyHitOwner(KRenderInstance& instance, KUtils::SurfaceShader& shader)
      : instance(instance), shader(shader), shadeData(instance) {}
  // The whole record of a hit on an inner primitive: the instance's shader, shade data, surface
  // data and properties, the world normals of the hit voxel primitive at unit length, the face,
  // its weights and its corners in the world.
  void getSurfaceInfo(KUtils::RaycastRecord* rc, KUtils::IntersectionData* out) override;

 private:
  KRenderInstance& instance;
  KUtils::SurfaceShader& shader;
  ProxyShadeData shadeData;
  ProxySurfaceData surfaceData;
};
