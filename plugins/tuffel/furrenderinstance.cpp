/*
 * Does the work a fur render instance needs whatever way its strands are made: shading hits,
 * answering the host's mesh queries with fixed values, placing the host instance, reading
 * parameters and registering generators with the ray server. The placement, parameter and ray
 * server helpers are for derived instances, which pass in the transform, the geometry and the
 * core.
 */
#include "furrenderinstance.h"

#include "furparamids.h"
#include "kelofurrenderobject.h"
#include "strandgeometry.h"

#include "driver/hostvalues.h"
#include "geometry/corerecords.h"
#include "host/paramblock.h"
#include "sobrane/keloframedata.h"
#include "sobrane/raycaster.h"

namespace fur {

void FurRenderInstance::Shader::shade(KUtils::KeloContext &context) { instance_.fullShade(context, 0); }

Interval FurRenderInstance::MeshValidity() { return FOREVER; }

Point3 FurRenderInstance::GetFaceNormal(int) { return Point3(0.0f, 0.0f, 1.0f); }

Point3 FurRenderInstance::GetFaceVertNormal(int, int) { return Point3(0.0f, 0.0f, 1.0f); }

void FurRenderInstance::GetFaceVertNormals(int, Point3[3]) {}

Point3 FurRenderInstance::GetCamVert(int) { return Point3(0.0f, 0.0f, 0.0f); }

void FurRenderInstance::GetObjVerts(int, Point3[3]) {}

void FurRenderInstance::GetCamVerts(int, Point3[3]) {}

INode *FurRenderInstance::sourceNode(int t) const { return object_.sourceNode(t); }

void FurRenderInstance::placeHost(const Matrix3 &toWorld, KUtils::KeloCore *core) {
  objToWorld = toWorld;
  // The product applies object to world first, then world to camera. Without frame data the camera
  // step is the identity, so objToCam equals objToWorld.
  const KUtils::KeloFrameData *frame = coreFrame(core);
  const KUtils::Transform worldToCamera = frame ? frame->worldToCamera : KUtils::Transform(1);
  objToCam = toMatrix3(toTransform(toWorld) * worldToCamera);
}

void FurRenderInstance::readParameters(StrandGeometry &geometry, int t) {
  IParamBlock2 &params = *object_.paramsBlock();
  generateW = params.GetInt(generateWcoord, t);
  // Qualified because the member wChannel hides the parameter id of the same name.
  wChannel = params.GetInt(fur::wChannel, t);
  // The areas are taken as they stand now, so the render object must have filled them before this
  // call. An empty vector goes down as count 0 with a null pointer.
  const std::vector<float> &areas = object_.faceAreas;
  readStrandParams(params, *object_.mapsBlock(), static_cast<int>(areas.size()), areas.empty() ? nullptr : areas.data(),
                   t, geometry.parameters);
}

void FurRenderInstance::addStatic(KUtils::GeometryGenerator &generator, KUtils::KeloCore *core) {
  // Each call draws a new id, so adding one generator twice registers it twice.
  KUtils::RayServerInterface *server = coreSequence(core)->rayServer;
  server->addStaticGenerator(&generator, nullptr, server->newId());
}

void FurRenderInstance::addMoving(KUtils::GeometryGenerator &generator, KUtils::KeloCore *core) {
  KUtils::RayServerInterface *server = coreSequence(core)->rayServer;
  server->addMovingGenerator(&generator, nullptr, server->newId());
}

}  // namespace fur
