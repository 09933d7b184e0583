// The render meshes of geometry sampled once per frame: the base that the fixed kinds share, the
// plain kind that hands raw triangles to the ray server, and the dynamic kind that puts one
// primitive per instance into the scene tree over a tree of the mesh's own, shared by every
// dynamic instance of the mesh. FixedMeshFactory (rendermeshfactory.h) picks the kind.
//
// init and compileGeometry run on the thread that drives the frame; the ray server calls the
// generators' compile and release on its build threads; hit answers and the surface interfaces
// run on render threads at once and only read.
#pragma once

#include "geometry/shadinginterfaceholder.h"
#include "sobrane/box.h"
#include "sobrane/geometrygenerator.h"
#include "sobrane/transform.h"

class StaticMeshInfo;

namespace KUtils {
class IntersectionData;
class KeloCore;
class SurfaceShader;
class ThreadManager;
struct RaycastRecord;
}  // namespace KUtils

// The parts of box on either side of the plane at value on axis code (0-2); other codes leave both
// the whole box.
void cutBox(const KUtils::Box& box, int code, float value, KUtils::Box& below, KUtils::Box& above);

class FixedRenderMesh : public ShadingInterfaceHolder {
public:
  ~FixedRenderMesh() override = default;

  // Called by the instance every frame before anything else: places mesh by placement (second
  // places its velocity vertices, third defines the auxiliary space), keeps shader and instance,
  // then does the kind's own work.
  virtual void init(const KUtils::Transform& placement, StaticMeshInfo& mesh, KUtils::SurfaceShader* shader,
                    KRenderInstance* owner, KUtils::KeloCore* core, const KUtils::Transform& second,
                    const KUtils::Transform& third);
  // Hands the mesh's geometry to the sequence's ray server; once per frame after init.
  virtual void compileGeometry(KUtils::KeloCore* core) = 0;
  // The displaced kinds' frame steps; nothing for the others.
  virtual void sampleDisplacementMap(int time, KUtils::KeloCore* core);
  virtual void compileDisplacementMap(int time, KUtils::KeloCore* core);
  virtual void frameEnd();
};

// Hands every visible face to the ray server as a raw static triangle.
class FixedMesh final : public FixedRenderMesh {
public:
  FixedMesh() = default;

  // Takes a new generator id for the triangle owner every frame, and adds the triangles only when
  // the instance is visible.
  void compileGeometry(KUtils::KeloCore* core) override;

private:
  // Owns the mesh's triangles and answers for their hits.
  class TriangleOwner final : public KUtils::GeometryGenerator {
  public:
    explicit TriangleOwner(FixedMesh& mesh) : mesh(mesh) {}
    // The hit triangle's normal, turned around when the placement mirrors.
    KUtils::Vector* getGNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
    // The mesh's interpolated normal at the hit, in world space, not renormalised.
    KUtils::Vector* getNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
    void getSurfaceInfo(KUtils::RaycastRecord* rc, KUtils::IntersectionData* out) override;
    // The face in the base mesh of a triangle of this owner; -1 for the owner itself.
    int getFaceIndex(KUtils::GeometryGenerator* hitPrimitive) override;

  private:
    FixedMesh& mesh;
  };

  TriangleOwner triangles{*this};
};

// Puts the mesh into the ray server as one primitive that intersects the mesh's own tree.
class FixedDynamicMesh final : public FixedRenderMesh {
public:
  KUtils::Box worldBox;  // the placed mesh's box, taken at init

  FixedDynamicMesh() = default;

  // Also takes the world box and the sequence's thread manager, and logs the box.
  void init(const KUtils::Transform& placement, StaticMeshInfo& mesh, KUtils::SurfaceShader* shader,
            KRenderInstance* owner, KUtils::KeloCore* core, const KUtils::Transform& second,
            const KUtils::Transform& third) override;
  // Adds the mesh generator as a static generator, unless the instance is invisible or the box
  // empty.
  void compileGeometry(KUtils::KeloCore* core) override;

private:
  // Compiles the mesh's shared tree when a ray reaches the box, and stands in the scene tree
  // meanwhile.
  class MeshGenerator final : public KUtils::GeometryGenerator {
  public:
    explicit MeshGenerator(FixedDynamicMesh& mesh) : mesh(mesh) {}
    int isGenerator() override { return 1; }
    int getObjectSize() override { return sizeof(FixedDynamicMesh); }
    void getBBox(KUtils::Box& out) override { out = mesh.worldBox; }
    void splitBox(int code, float value, KUtils::Box& below, KUtils::Box& above) override;
    // Builds (or shares) the mesh's tree, then adds the mesh primitive; the bytes built.
    int compile(KUtils::GeometryCollector* collector, int threadIndex) override;
    // Drops the tree's use and the mesh primitive; the bytes freed.
    int releaseCompiled(KUtils::GeometryCollector* collector, int threadIndex) override;

    int firstId = -1;  // the mesh primitive's id, taken at the first compile of the frame

  private:
    FixedDynamicMesh& mesh;
  };

  // The whole mesh as one primitive of the ray server's tree.
  class MeshPrimitive final : public KUtils::GeometryGenerator {
  public:
    explicit MeshPrimitive(FixedDynamicMesh& mesh) : mesh(mesh) {}
    int getObjectSize() override { return sizeof(FixedDynamicMesh); }
    void getBBox(KUtils::Box& out) override { out = mesh.worldBox; }
    void splitBox(int code, float value, KUtils::Box& below, KUtils::Box& above) override;
    // The placement's intersect through the mesh's tree; a hit names this primitive.
    int intersect(KUtils::RaycastRecord* rc) override;
    // Zero: the hit record carries the normals.
    KUtils::Vector* getGNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
    KUtils::Vector* getNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
    void getSurfaceInfo(KUtils::RaycastRecord* rc, KUtils::IntersectionData* out) override;

  private:
    FixedDynamicMesh& mesh;
  };

  MeshGenerator generator{*this};
  MeshPrimitive primitive{*this};
  KUtils::ThreadManager* threadManager = nullptr;
};
