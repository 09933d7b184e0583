// The render meshes of one geometry sample of a node that moves or deforms inside the shutter
// interval. The multi-sample instance makes one per sample and chains them: each mesh together
// with the next one describes the motion over one step of the interval, and the last one adds no
// geometry. MovingMeshFactory (rendermeshfactory.h) picks the kind: the plain kind hands raw
// moving triangles to the ray server, the dynamic kind one moving primitive per step over the
// mesh's own motion-blur tree, shared by every dynamic instance of the mesh.
//
// init and compileGeometry run on the thread that drives the frame; the ray server calls the
// generators' compile and release on its build threads; hit answers and the surface interfaces
// run on render threads at once and only read.
#pragma once

#include "geometry/shadinginterfaceholder.h"
#include "sobrane/geometrygenerator.h"
#include "sobrane/movingbox.h"
#include "sobrane/transform.h"

class Mesh;
class StaticMeshInfo;

namespace KUtils {
class IntersectionData;
class KeloCore;
class SurfaceShader;
class ThreadManager;
struct RaycastRecord;
}  // namespace KUtils

// Cuts the box that code names (base or velocity, on its axis): the part below keeps its minimum,
// the part above its maximum; other axes leave both the whole box.
void cutMovingBox(const KUtils::MovingBox& box, int code, float value, KUtils::MovingBox& below,
                  KUtils::MovingBox& above);

class MovingRenderMesh : public ShadingInterfaceHolder {
public:
  MovingRenderMesh* nextSample = nullptr;   // the following geometry sample; null for the last
  MovingRenderMesh* firstSample = nullptr;  // sample 0 of the chain
  float sampleTime = 0.0f;                  // fraction of the shutter interval: 0 first, 1 last
  int sampleTick = 0;                       // host time of the sample
  // Set by compileGeometry when this step cannot deform towards the next mesh (its vertex or
  // face count differs, it has none, or the mesh moves by particle velocities): the next mesh is
  // then never read, and only the placement blurs.
  int topologyChanged = 0;

  ~MovingRenderMesh() override = default;

  // Called by the instance every frame before anything else, once every sample of the chain
  // exists: places mesh by placement (third defines the auxiliary space) and keeps the instance,
  // the shader and the sample's place in the chain; then the kind's own work. A null mesh leaves
  // the sample without geometry.
  virtual void init(KRenderInstance* owner, KUtils::SurfaceShader* shader, int sampleIndex, float time, int tick,
                    const KUtils::Transform& placement, StaticMeshInfo* mesh, MovingRenderMesh* next,
                    MovingRenderMesh* first, KUtils::KeloCore* core, const KUtils::Transform& third);
  // Hands the motion from this sample to the next to the sequence's ray server; once per frame
  // after init. The last sample, an invisible instance and a sample without a mesh add nothing.
  virtual void compileGeometry(KUtils::KeloCore* core) = 0;
  // The displaced kinds' frame steps; nothing for the others.
  virtual void sampleDisplacementMap(int time, KUtils::KeloCore* core);
  virtual void compileDisplacementMap(int time, KUtils::KeloCore* core);
  virtual void frameEnd();

protected:
  // The sample's mesh with usable face and vertex arrays; null otherwise.
  const Mesh* hostMesh() const;
  // Whether compileGeometry has a step to add: a visible instance, a host mesh and a next sample.
  bool addsStep() const;
  // Where the step ends: the next sample's placement, or this one when the next has no mesh.
  const StaticTransformedMesh& endPlace() const;
  // Sets topologyChanged anew from the two meshes' vertex and face counts, logging the warning
  // when they differ.
  void checkTopology(KUtils::KeloCore* core);
  // The next sample's placement while the step deforms towards its mesh; null when
  // topologyChanged is set, so the next mesh is read only when its counts match this one's.
  const StaticTransformedMesh* deformTarget() const;
  // The fraction of the step at time: 0 at this sample, 1 at the next; 0 for a step without
  // duration or without a next sample.
  float stepFraction(float time) const;

  // Point, smooth and geometric normal recomputed from this placement at the hit's face and
  // barycentric coordinates; the normals at unit length and turned with the context's flip.
  KUtils::Vector surfacePoint(const KUtils::KeloContext& context) override;
  KUtils::Vector surfaceSmoothNormal(const KUtils::KeloContext& context) override;
  KUtils::Vector surfaceGNormal(const KUtils::KeloContext& context) override;
  // This placement and the step's end placement blended by the context's step fraction.
  KUtils::Transform objectToWorld(const KUtils::KeloContext& context) override;
  KUtils::Transform worldToObject(const KUtils::KeloContext& context) override;
  // Zero: the motion lives between the samples.
  KUtils::Vector surfaceVelocity(const KUtils::KeloContext& context) override;
  // This sample's face UVWs blended with the next mesh's by the step fraction while the step
  // deforms; 0 when either has none. After a topology change this sample's alone.
  int faceUVWs(KUtils::Vector* uvws, int channel, const KUtils::KeloContext& context) override;
};

// Hands every visible face to the ray server as a raw triangle moving over the step.
class MovingMesh final : public MovingRenderMesh {
public:
  MovingMesh() = default;

  // A new id for the triangle owner and one reserved per face, then one moving triangle per face
  // that is not hidden: towards the next mesh's vertices, by the particle velocities, or after a
  // topology change with this mesh's vertices under the next placement.
  void compileGeometry(KUtils::KeloCore* core) override;

protected:
  // The context's shading normal at unit length (when longer than 1e-12).
  KUtils::Vector surfaceNormal(const KUtils::KeloContext& context) override;

private:
  // Owns the mesh's moving triangles and answers for their hits.
  class TriangleOwner final : public KUtils::GeometryGenerator {
  public:
    explicit TriangleOwner(MovingMesh& mesh) : mesh(mesh) {}
    // The hit triangle's normal at the ray's time, turned around when the placement mirrors.
    KUtils::Vector* getGNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
    // This mesh's interpolated normal in world space, blended with the next mesh's by the
    // triangle's time fraction while the step deforms; not renormalised.
    KUtils::Vector* getNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
    // The triangle's corner and edges as they are at the ray's time.
    void getSurfaceInfo(KUtils::RaycastRecord* rc, KUtils::IntersectionData* out) override;
    // The face in the base mesh of a triangle of this owner; -1 for the owner itself.
    int getFaceIndex(KUtils::GeometryGenerator* hitPrimitive) override;

  private:
    MovingMesh& mesh;
  };

  TriangleOwner triangles{*this};
  int firstFaceId = 0;  // the id of face 0, reserved at compileGeometry
};

// Puts each step of the mesh into the ray server as one moving primitive that intersects the
// mesh's motion-blur tree.
class MovingDynamicMesh final : public MovingRenderMesh {
public:
  KUtils::MovingBox movingBox;  // the step's bounds, taken at compileGeometry
  int sampleIndex = 0;

  MovingDynamicMesh() = default;

  // Also keeps the sample index and the sequence's thread manager.
  void init(KRenderInstance* owner, KUtils::SurfaceShader* shader, int sampleIndex, float time, int tick,
            const KUtils::Transform& placement, StaticMeshInfo* mesh, MovingRenderMesh* next,
            MovingRenderMesh* first, KUtils::KeloCore* core, const KUtils::Transform& third) override;
  // Points the placement's moving intersection at the step's end, adds the mesh generator as a
  // moving generator over the step's box, then checks the topology.
  void compileGeometry(KUtils::KeloCore* core) override;

protected:
  // The smoothing group and edge visibility of every face are the shade data's defaults: 0, and
  // all edges visible.
  int faceSmoothingGroup(const KUtils::KeloContext& context) override;
  int faceEdgeVisibility(const KUtils::KeloContext& context) override;

private:
  // Compiles the mesh's shared motion-blur tree when a ray reaches the box, and stands in the
  // scene tree meanwhile.
  class MeshGenerator final : public KUtils::GeometryGenerator {
  public:
    explicit MeshGenerator(MovingDynamicMesh& mesh) : mesh(mesh) {}
    int isGenerator() override { return 1; }
    int getObjectSize() override { return sizeof(MovingDynamicMesh); }
    void getBBox(KUtils::MovingBox& out) override { out = mesh.movingBox; }
    void splitBox(int code, float value, KUtils::MovingBox& below, KUtils::MovingBox& above) override;
    // Builds (or shares) the mesh's motion-blur tree, then adds the mesh primitive; the bytes
    // built.
    int compile(KUtils::GeometryCollector* collector, int threadIndex) override;
    // Drops the tree's use and the mesh primitive; the bytes freed.
    int releaseCompiled(KUtils::GeometryCollector* collector, int threadIndex) override;

    int firstId = -1;  // the mesh primitive's id, taken at the first compile of the frame

  private:
    MovingDynamicMesh& mesh;
  };

  // The whole mesh over one step as one primitive of the ray server's moving tree.
  class MeshPrimitive final : public KUtils::GeometryGenerator {
  public:
    explicit MeshPrimitive(MovingDynamicMesh& mesh) : mesh(mesh) {}
    int getObjectSize() override { return sizeof(MovingDynamicMesh); }
    void getBBox(KUtils::MovingBox& out) override { out = mesh.movingBox; }
    void splitBox(int code, float value, KUtils::MovingBox& below, KUtils::MovingBox& above) override;
    // Misses unless this sample's time <= the ray's time < the next sample's (the last step also
    // takes its end time); else the placement's moving intersect at the step fraction, and a hit
    // names this primitive.
    int intersect(KUtils::RaycastRecord* rc) override;
    // Zero: the hit record carries the normals.
    KUtils::Vector* getGNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
    KUtils::Vector* getNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
    // Point, normals and corners of this and of the end placement blended by the step fraction.
    void getSurfaceInfo(KUtils::RaycastRecord* rc, KUtils::IntersectionData* out) override;

  private:
    MovingDynamicMesh& mesh;
  };

  MeshGenerator generator{*this};
  MeshPrimitive primitive{*this};
  KUtils::ThreadManager* threadManager = nullptr;
};
