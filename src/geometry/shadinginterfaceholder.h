// The parts that every render mesh carries ahead of its own members: the holder through which the
// core finds the mesh's surface interfaces at a hit, the surface normals and surface data that it
// answers, the shade data that goes into every hit record, the owning instance and the mesh's
// placement in the world. The surface operations run on render threads at once and only read.
#pragma once

#include <cstdint>

#include "foundation/interfaceholder.h"
#include "geometry/defaultshadedata.h"
#include "geometry/statictransformedmesh.h"
#include "geometry/surfacedatainterface.h"
#include "sobrane/vector.h"

class KRenderInstance;

namespace KUtils {

class KeloContext;

// The hit's point and normals, in world space or in the placement's auxiliary space. The slot
// order is binding.
class SurfaceNormalsInterface : public OwnedInterface {
public:
  static constexpr uint64_t id = 0xFFFF0001;
  // Space value that asks for world space; any other asks for the auxiliary space.
  static constexpr int worldSpace = 1;

  uint64_t getID() override { return id; }
  virtual Vector getPoint(const KeloContext& context, int space) = 0;
  // The shading normal (after bump mapping).
  virtual Vector getNormal(const KeloContext& context, int space) = 0;
  // The normal before bump mapping.
  virtual Vector getSmoothNormal(const KeloContext& context, int space) = 0;
  virtual Vector getGNormal(const KeloContext& context, int space) = 0;
};

}  // namespace KUtils

class ShadingInterfaceHolder : public InterfaceHolder {
public:
  // The surface-identifier answers of the shade data: the instance's render ID, 0, and its
  // primary visibility.
  class SurfaceIdInterface final : public BuiltInInterface {
  public:
    explicit SurfaceIdInterface(ShadingInterfaceHolder& mesh, InterfaceHolder* owner)
        : BuiltInInterface(owner), mesh(mesh) {}
    virtual int getRenderID();
    virtual int getReserved();
    virtual int getPrimaryVisible();

  private:
    ShadingInterfaceHolder& mesh;
  };

  // The normals interface; found under SurfaceNormalsInterface::id.
  class Normals final : public KUtils::SurfaceNormalsInterface {
  public:
    explicit Normals(ShadingInterfaceHolder& mesh) : mesh(mesh) {}
    InterfaceHolder* getOwner() override { return &mesh; }
    KUtils::Vector getPoint(const KUtils::KeloContext& context, int space) override;
    KUtils::Vector getNormal(const KUtils::KeloContext& context, int space) override;
    KUtils::Vector getSmoothNormal(const KUtils::KeloContext& context, int space) override;
    KUtils::Vector getGNormal(const KUtils::KeloContext& context, int space) override;

  private:
    ShadingInterfaceHolder& mesh;
    // A world normal in the requested space: turned by the auxiliary space's 3x3 part and
    // normalised when longer than 1e-12.
    KUtils::Vector normalIn(const KUtils::Vector& n, int space) const;
  };

  // The object-space answers; found under SurfaceDataInterface::id.
  class Data final : public KUtils::SurfaceDataInterface {
  public:
    explicit Data(ShadingInterfaceHolder& mesh) : mesh(mesh) {}
    InterfaceHolder* getOwner() override { return &mesh; }
    KUtils::Vector getObjectPoint(const KUtils::KeloContext& context) override;
    KUtils::Vector worldToObjectVector(const KUtils::KeloContext& context, const KUtils::Vector& v) override;
    KUtils::Vector worldToObjectPoint(const KUtils::KeloContext& context, const KUtils::Vector& p) override;
    KUtils::Vector objectToWorldVector(const KUtils::KeloContext& context, const KUtils::Vector& v) override;
    KUtils::Vector objectToWorldPoint(const KUtils::KeloContext& context, const KUtils::Vector& p) override;
    // The placement's velocity at the hit's face and barycentric coordinates.
    KUtils::Vector getVelocity(const KUtils::KeloContext& context) override;
    KUtils::Vector getWorldPoint(const KUtils::KeloContext& context) override;

  private:
    ShadingInterfaceHolder& mesh;
  };

  // The shade data of the mesh's hits: face answers from the host mesh through the placement.
  class ShadeData final : public KUtils::DefaultShadeData {
  public:
    explicit ShadeData(ShadingInterfaceHolder& mesh) : surfaceIds(mesh, this), mesh(mesh) {}
    OwnedInterface* findInterface(uint64_t id) override;
    // The high 16 bits of the hit face's flags.
    int getFaceMtlID(const KUtils::KeloContext& context) override;
    // The instance's G-buffer id.
    int getObjectID(const KUtils::KeloContext& context) override;
    int getSmoothingGroup(const KUtils::KeloContext& context) override;
    int getEdgeVisibility(const KUtils::KeloContext& context) override;
    void getSmoothUVWbases(const KUtils::KeloContext& context, int channel, KUtils::Vector* out) override;
    // Map channel 1 in a material-editor render, whatever channel is asked.
    int getFaceUVWs(KUtils::Vector* uvws, int channel, const KUtils::KeloContext& context) override;

    SurfaceIdInterface surfaceIds;

  private:
    ShadingInterfaceHolder& mesh;
  };

  Normals normals{*this};
  Data data{*this};
  ShadeData shadeData{*this};
  KRenderInstance* instance = nullptr;  // null until init
  StaticTransformedMesh placement;      // filled by init

  ShadingInterfaceHolder() = default;

  // normals for SurfaceNormalsInterface::id, data for SurfaceDataInterface::id, else the list.
  OwnedInterface* findInterface(uint64_t id) override;
};
