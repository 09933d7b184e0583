// The texture answers of strand hits: those of the source surface at the strand's root, with the
// strand's place along it as w in the fur's W channel. A static fur instance holds one; a moving
// strand geometry is one.
#pragma once

#include "strandfaceuvws.h"

#include "geometry/defaultshadedata.h"
#include "geometry/surfaceids.h"

class StaticTransformedMesh;

class StrandShadeData : public KUtils::DefaultShadeData {
public:
  // The source placement whose mesh gives the coordinates (a moving geometry's first sample's);
  // not owned. Set before the first hit.
  const StaticTransformedMesh *placement = nullptr;
  StrandWCoord wCoord;
  int faceMapped = 0;  // the instance's material asks for face mapping
  int objectId = 0;    // the fur node's G-buffer id
  int renderId = 0;    // the fur instance's render ID

  // The fur instance's render ID for builtInInterfaceId, else the list.
  OwnedInterface *findInterface(uint64_t id) override;
  // Strands have no material id or smoothing group of their own: 0; the object id is the fur
  // node's.
  int getFaceMtlID(const KUtils::KeloContext &context) override;
  int getObjectID(const KUtils::KeloContext &context) override;
  int getSmoothingGroup(const KUtils::KeloContext &context) override;
  // The root face's corners from the source mesh, w set to the hit's in the W channel.
  int getFaceUVWs(KUtils::Vector *uvws, int channel, const KUtils::KeloContext &context) override;

private:
  class StrandSurfaceIds final : public SurfaceIds {
  public:
    explicit StrandSurfaceIds(StrandShadeData &data) : SurfaceIds(&data), data(data) {}
    int getRenderID() override { return data.renderId; }

  private:
    StrandShadeData &data;
  };

  StrandSurfaceIds surfaceIds{*this};
};
