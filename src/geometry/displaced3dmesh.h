// The render meshes displaced in 3D (3D mapping or subdivision), fixed and moving: each frame
// they read their displacement settings from the node's displacement modifier, or from the
// renderer's displacement settings for a material that asks for displacement, and refresh the
// displacement function through which their displaced primitives ask for heights.
#pragma once

#include <memory>

#include "displacement/displacementfunc.h"
#include "displacement/displacementsettings.h"
#include "geometry/fixedrendermesh.h"
#include "geometry/movingrendermesh.h"
#include "geometry/subdivpatchset.h"
#include "sobrane/box.h"
#include "sobrane/movingbox.h"

class DisplacedTriangle;
class KeloDisplacementMod;
class MovingDisplacedTriangle;

class Fixed3dDisplacedMesh final : public FixedRenderMesh {
public:
  DisplacementSettings settings;
  KUtils::Box normalBox;  // the mesh moved along its normals over the height range
  KUtils::KeloCore* core = nullptr;
  DisplacementFunction function;

  // Bound to modifier, or to the renderer's displacement settings when it is null.
  explicit Fixed3dDisplacedMesh(KeloDisplacementMod* modifier) { settings.modifier = modifier; }

  // Places the mesh, then fills the settings at the instance's frame time and builds the face
  // connectivity when keepContinuity asks for it.
  void init(const KUtils::Transform& placement, StaticMeshInfo& mesh, KUtils::SurfaceShader* shader,
            KRenderInstance* owner, KUtils::KeloCore* core, const KUtils::Transform& second,
            const KUtils::Transform& third) override;
  // Keeps the core; for a visible instance takes the normal-bound box, refreshes the function for
  // the frame and, when the box is not empty, adds the displacement generator to the ray server.
  void compileGeometry(KUtils::KeloCore* core) override;

private:
  // Stands for the whole mesh in the scene tree; compiles into one displaced triangle per face,
  // or into subdivision patches, and answers for every hit on their micro-triangles.
  class Generator final : public KUtils::GeometryGenerator {
  public:
    explicit Generator(Fixed3dDisplacedMesh& mesh);
    ~Generator();
    int isGenerator() override { return 1; }
    int getObjectSize() override { return sizeof(Fixed3dDisplacedMesh); }
    using GeometryGenerator::getBBox;
    void getBBox(KUtils::Box& out) override { out = mesh.normalBox; }
    using GeometryGenerator::splitBox;
    void splitBox(int code, float value, KUtils::Box& below, KUtils::Box& above) override;
    // One displaced triangle per face whose normal and world cross product are longer than
    // 1e-12, with id first id + face (one id per face reserved on the first compile), or the
    // subdivision patches; the bytes of what was made.
    int compile(KUtils::GeometryCollector* collector, int threadIndex) override;
    // Tells collector of every triangle and frees them; the bytes compile gave.
    int releaseCompiled(KUtils::GeometryCollector* collector, int threadIndex) override;
    // The hit micro-triangle's normal, and the shading normal of the leaf that made it; both
    // turned around when the placement mirrors.
    KUtils::Vector* getGNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
    KUtils::Vector* getNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
    // The hit on the base face: its weights there, the face's stored corners, the point on the
    // micro-triangle.
    void getSurfaceInfo(KUtils::RaycastRecord* rc, KUtils::IntersectionData* out) override;
    // The face of a whole face's triangle: its id minus the first id.
    int getFaceIndex(KUtils::GeometryGenerator* primitive) override;

    int firstId = -1;  // reset by every compileGeometry

  private:
    Fixed3dDisplacedMesh& mesh;
    std::unique_ptr<DisplacedTriangle[]> triangles;
    int made = 0;
    SubdivPatchSet patches;
  };

  Generator generator{*this};
};

class Moving3dDisplacedMesh final : public MovingRenderMesh {
public:
  DisplacementSettings settings;
  KUtils::MovingBox movingBox;  // the step's normal-bound box
  DisplacementFunction function;

  explicit Moving3dDisplacedMesh(KeloDisplacementMod* modifier) { settings.modifier = modifier; }

  // Fills the settings at the instance's frame time; for a step to add, takes the step's moving
  // box, checks the topology, refreshes the function from this sample towards the next one (this
  // one again after a topology change) and adds the displacement generator as a moving one.
  void compileGeometry(KUtils::KeloCore* core) override;

private:
  // As the fixed mesh's, with one moving displaced triangle per face (or moving subdivision
  // patches) from this sample's corners and normals to the step's end, cut by this sample's edge
  // segments.
  class Generator final : public KUtils::GeometryGenerator {
  public:
    explicit Generator(Moving3dDisplacedMesh& mesh);
    ~Generator();
    int isGenerator() override { return 1; }
    int getObjectSize() override { return sizeof(Moving3dDisplacedMesh); }
    using GeometryGenerator::getBBox;
    void getBBox(KUtils::MovingBox& out) override { out = mesh.movingBox; }
    using GeometryGenerator::splitBox;
    void splitBox(int code, float value, KUtils::MovingBox& below, KUtils::MovingBox& above) override;
    int compile(KUtils::GeometryCollector* collector, int threadIndex) override;
    int releaseCompiled(KUtils::GeometryCollector* collector, int threadIndex) override;
    KUtils::Vector* getGNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
    KUtils::Vector* getNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
    // As the fixed mesh's, with the face's corners where they are at the ray's time.
    void getSurfaceInfo(KUtils::RaycastRecord* rc, KUtils::IntersectionData* out) override;
    int getFaceIndex(KUtils::GeometryGenerator* primitive) override;

    int firstId = -1;

  private:
    Moving3dDisplacedMesh& mesh;
    std::unique_ptr<MovingDisplacedTriangle[]> triangles;
    int made = 0;
    SubdivPatchSet patches;
  };

  Generator generator{*this};
};
