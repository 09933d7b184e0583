// The parts that every render mesh carries ahead of its own members: the holder through which the
// core finds the mesh's surface interfaces at a hit, the surface normals and surface data that it
// answers, the shade data that goes into every hit record, the owning instance and the mesh's
// placement in the world. The surface operations run on render threads at once and only read.
#pragma once

#include <cstdint>

#include "foundation/interfaceholder.h"
#include "geometry/defaultshadedata.h"
#include "geometry/statictransformedmesh.h"
#include "geometry/surfaceids.h"
#include "geometry/surfacedatainterface.h"
#include "sobrane/transform.h"
#include "sobrane/vector.h"

class KRenderInstance;

namespace KUtils {

class GeometryGenerator;
class IntersectionData;
class KeloContext;
class SurfaceShader;
struct RaycastRecord;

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
  class SurfaceIdInterface final : public SurfaceIds {
  public:
    explicit SurfaceIdInterface(ShadingInterfaceHolder& mesh, InterfaceHolder* owner)
        : SurfaceIds(owner), mesh(mesh) {}
    int getRenderID() override;
    int getPrimaryVisible() override;

  private:
    ShadingInterfaceHolder& mesh;
  };

  // The normals interface; found under SurfaceNormalsInterface::id. World values come from the
  // mesh's surface answers below.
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

  // The object-space answers; found under SurfaceDataInterface::id, through the mesh's
  // objectToWorld and worldToObject.
  class Data final : public KUtils::SurfaceDataInterface {
  public:
    explicit Data(ShadingInterfaceHolder& mesh) : mesh(mesh) {}
    InterfaceHolder* getOwner() override { return &mesh; }
    KUtils::Vector getObjectPoint(const KUtils::KeloContext& context) override;
    KUtils::Vector worldToObjectVector(const KUtils::KeloContext& context, const KUtils::Vector& v) override;
    KUtils::Vector worldToObjectPoint(const KUtils::KeloContext& context, const KUtils::Vector& p) override;
    KUtils::Vector objectToWorldVector(const KUtils::KeloContext& context, const KUtils::Vector& v) override;
    KUtils::Vector objectToWorldPoint(const KUtils::KeloContext& context, const KUtils::Vector& p) override;
    KUtils::Vector getVelocity(const KUtils::KeloContext& context) override;
    KUtils::Vector getWorldPoint(const KUtils::KeloContext& context) override;

  private:
    ShadingInterfaceHolder& mesh;
  };

  // The shade data of the mesh's hits: face answers of the mesh's kind.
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

protected:
  KUtils::SurfaceShader* surfaceShader = nullptr;  // kept by init, written into every hit record

  // The hit's barycentric coordinates as the ray server left them.
  static KUtils::Vector hitBary(const KUtils::RaycastRecord& rc);
  // Writes the common hit-record fields: primitive, shader, surface holder, shade data, the
  // instance's surface properties, the ray's hit word and distance, then the geometry given:
  // corner 0 and the two edges from it. The normals are written at unit length (zero stays zero).
  void fillHitRecord(const KUtils::RaycastRecord& rc, KUtils::GeometryGenerator* primitive, int face,
                     const KUtils::Vector& point, const KUtils::Vector& normal, const KUtils::Vector& gnormal,
                     const KUtils::Vector corner[3], KUtils::IntersectionData& out);

  // The answers in which the render-mesh families differ, behind the parts above; the defaults
  // are those of geometry sampled once per frame. All are world space and run on render threads.

  // The context's hit point.
  virtual KUtils::Vector surfacePoint(const KUtils::KeloContext& context);
  // The context's shading normal.
  virtual KUtils::Vector surfaceNormal(const KUtils::KeloContext& context);
  // The context's normal before bump mapping.
  virtual KUtils::Vector surfaceSmoothNormal(const KUtils::KeloContext& context);
  // The context's geometric normal.
  virtual KUtils::Vector surfaceGNormal(const KUtils::KeloContext& context);
  // The placement, and its inverse.
  virtual KUtils::Transform objectToWorld(const KUtils::KeloContext& context);
  virtual KUtils::Transform worldToObject(const KUtils::KeloContext& context);
  // The placement's velocity at the hit's face and barycentric coordinates.
  virtual KUtils::Vector surfaceVelocity(const KUtils::KeloContext& context);
  // The hit face's smoothing group and edge visibility in the host mesh.
  virtual int faceSmoothingGroup(const KUtils::KeloContext& context);
  virtual int faceEdgeVisibility(const KUtils::KeloContext& context);
  // The hit face's texture coordinates of channel through the placement; 0 without.
  virtual int faceUVWs(KUtils::Vector* uvws, int channel, const KUtils::KeloContext& context);
};
