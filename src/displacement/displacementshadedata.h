// The surface of a hit that the displacement function fakes to evaluate a map at a point of an
// undisplaced render mesh: the point and normals it is given, the mesh's own object space and
// texture coordinates, and fixed answers for everything a real hit would know more precisely.
// Both are kept per render thread for one function's frame and aimed at each evaluation's point.
#pragma once

#include "geometry/defaultshadedata.h"
#include "geometry/shadinginterfaceholder.h"
#include "geometry/surfaceids.h"
#include "sobrane/vector.h"

class StaticMeshInfo;

// The hit's surface interfaces: point and normals as given, whatever the context and space;
// object space through the render mesh's surface data.
class DisplacementSurfaceHolder final : public InterfaceHolder {
public:
  DisplacementSurfaceHolder(ShadingInterfaceHolder* mesh, const KUtils::Vector* point, const KUtils::Vector* normal,
                            const KUtils::Vector* gnormal)
      : mesh(mesh), point(point), normal(normal), gnormal(gnormal) {}
  ~DisplacementSurfaceHolder() override = default;

  void aim(const KUtils::Vector* newPoint, const KUtils::Vector* newNormal, const KUtils::Vector* newGnormal) {
    point = newPoint;
    normal = newNormal;
    gnormal = newGnormal;
  }

  // The normals for 0xFFFF0001, the data for 2006012001 (the whole 64-bit identifier), else the
  // list.
  OwnedInterface* findInterface(uint64_t id) override;

private:
  class Normals final : public KUtils::SurfaceNormalsInterface {
  public:
    explicit Normals(DisplacementSurfaceHolder& holder) : holder(holder) {}
    InterfaceHolder* getOwner() override { return &holder; }
    KUtils::Vector getPoint(const KUtils::KeloContext&, int) override { return *holder.point; }
    KUtils::Vector getNormal(const KUtils::KeloContext&, int) override { return *holder.normal; }
    KUtils::Vector getSmoothNormal(const KUtils::KeloContext&, int) override { return *holder.normal; }
    KUtils::Vector getGNormal(const KUtils::KeloContext&, int) override { return *holder.gnormal; }

  private:
    DisplacementSurfaceHolder& holder;
  };

  class Data final : public KUtils::SurfaceDataInterface {
  public:
    explicit Data(DisplacementSurfaceHolder& holder) : holder(holder) {}
    InterfaceHolder* getOwner() override { return &holder; }
    // The mesh's world-to-object conversion of the evaluation point.
    KUtils::Vector getObjectPoint(const KUtils::KeloContext& context) override;
    KUtils::Vector worldToObjectVector(const KUtils::KeloContext& context, const KUtils::Vector& v) override;
    KUtils::Vector worldToObjectPoint(const KUtils::KeloContext& context, const KUtils::Vector& p) override;
    KUtils::Vector objectToWorldVector(const KUtils::KeloContext& context, const KUtils::Vector& v) override;
    KUtils::Vector objectToWorldPoint(const KUtils::KeloContext& context, const KUtils::Vector& p) override;
    // Zero: the evaluation point does not move.
    KUtils::Vector getVelocity(const KUtils::KeloContext& context) override;
    KUtils::Vector getWorldPoint(const KUtils::KeloContext&) override { return *holder.point; }

  private:
    DisplacementSurfaceHolder& holder;
    KUtils::SurfaceDataInterface& meshData();
  };

  ShadingInterfaceHolder* mesh;
  const KUtils::Vector* point;
  const KUtils::Vector* normal;
  const KUtils::Vector* gnormal;
  Normals normals{*this};
  Data data{*this};
};

// The hit's shade data: the mesh's texture coordinates, the face's material ID, and a filter
// width of filterBlur in every texture direction.
class DisplacementShadeData final : public KUtils::DefaultShadeData {
public:
  // With corners, the mesh's face corners are kept there under cornersOwner across evaluations.
  DisplacementShadeData(int faceMtlID, KUtils::DefaultShadeData* meshShadeData, float filterBlur,
                        StaticMeshInfo* meshInfo, KUtils::FaceUVWCache* corners = nullptr, uint64_t cornersOwner = 0)
      : faceMtlID(faceMtlID),
        meshShadeData(meshShadeData),
        derivs{filterBlur, filterBlur, filterBlur, filterBlur, filterBlur, filterBlur},
        meshInfo(meshInfo),
        corners(corners),
        cornersOwner(cornersOwner) {}

  void setFaceMtlID(int id) { faceMtlID = id; }

  // The surface identifiers (0, 0 and primary visible 1) for 0xFFFF0002, else the list.
  OwnedInterface* findInterface(uint64_t id) override;
  // The mesh's coordinates at the context's hit; the mesh's shade data answers them the default
  // way, from its face corners.
  KUtils::Vector getUVWcoords(const KUtils::KeloContext& context, int channel) override;
  // (filterBlur, filterBlur, filterBlur) along x and along y.
  void getUVWderivs(const KUtils::KeloContext& context, int channel, KUtils::Vector* out) override;
  // The unit axes.
  void getUVWbases(const KUtils::KeloContext& context, int channel, KUtils::Vector* out) override;
  KUtils::Vector getUVWnormal(const KUtils::KeloContext& context, int channel) override;
  int getFaceMtlID(const KUtils::KeloContext& context) override;
  int getObjectID(const KUtils::KeloContext& context) override;
  int getSmoothingGroup(const KUtils::KeloContext& context) override;
  int getEdgeVisibility(const KUtils::KeloContext& context) override;
  void getSmoothUVWbases(const KUtils::KeloContext& context, int channel, KUtils::Vector* out) override;
  // None: the texture coordinates come whole from the mesh.
  int getFaceUVWs(KUtils::Vector* uvws, int channel, const KUtils::KeloContext& context) override;

private:
  SurfaceIds surfaceIds{this};
  int faceMtlID;
  KUtils::DefaultShadeData* meshShadeData;
  float derivs[6];
  StaticMeshInfo* meshInfo;
  KUtils::FaceUVWCache* corners;
  uint64_t cornersOwner;
};
