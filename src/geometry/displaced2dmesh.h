// The render meshes displaced in 2D (landscape), fixed and moving: the surface moves along its
// displacement normals by a height field over texture space. The heights live in the
// displacement modifier's height grid, which every render mesh of that modifier shares: the first
// mesh creates it, frames outside the grid's validity sample and build it again, and the first
// mesh destroyed destroys it. Each face goes to the ray server as one landscape triangle.
#pragma once

#include <memory>

#include "displacement/displacementtexsampler.h"
#include "geometry/fixedrendermesh.h"
#include "geometry/movingrendermesh.h"
#include "host/interval.h"
#include "sobrane/box.h"
#include "sobrane/movingbox.h"

class KeloDisplacementMod;
class LandscapeGrid;
class LandscapeTriangle;
class MovingLandscapeTriangle;

// What both kinds read from the modifier and do with its grid.
class LandscapeDisplacement {
public:
  KeloDisplacementMod* modifier = nullptr;
  float scale = 1.0f;   // of amount, shift and water level: a tenth of the world box diagonal when
                        // relative to the box, else 1
  float amount = 0.0f;  // scaled
  float shift = 0.0f;
  int waterLevelOn = 0;
  float waterLevel = 0.0f;  // scaled
  int channel = 1;          // texture channel of the height field
  float low = 0.0f, high = 0.0f;  // the height range of the whole mesh
  DisplacementTexSampler sampler;

  explicit LandscapeDisplacement(KeloDisplacementMod* mod) : modifier(mod) {}
  // Destroys the modifier's grid when it still has one.
  ~LandscapeDisplacement();
  LandscapeDisplacement(const LandscapeDisplacement&) = delete;
  LandscapeDisplacement& operator=(const LandscapeDisplacement&) = delete;

  // Reads the values and the sampler's map and filtering at the instance's time t, updates the
  // modifier for the render, builds the channel's bump vectors and, when the modifier has no grid, creates an empty one with both of
  // its intervals never.
  void init(const StaticTransformedMesh& placement, int t);
  // Unless the grid interval holds t: the texture interval becomes the modifier's kept validity
  // and the grid is sampled anew (a resolution below 2 samples as 2, with a warning naming
  // name).
  void sampleMap(int t, KUtils::KeloCore* core, const char* name);
  // Unless the grid interval holds t: builds the tree and takes the height range from the
  // sampled values.
  void compileMap(int t, KUtils::KeloCore* core);
  // The grid interval becomes the texture interval.
  void frameEnd();
  LandscapeGrid* grid() const;
  // Face setup shared by both kinds: texture coordinates and tangents of the channel; false when
  // the face has none.
  bool faceTexture(const StaticTransformedMesh& placement, int face, float u[3], float v[3],
                   KUtils::Vector tangentU[3], KUtils::Vector tangentV[3]) const;
};

class Fixed2dDisplacedMesh final : public FixedRenderMesh {
public:
  KUtils::Box heightBox;  // the mesh moved along its normals over the height range
  LandscapeDisplacement displacement;
  KUtils::KeloCore* core = nullptr;

  explicit Fixed2dDisplacedMesh(KeloDisplacementMod* modifier) : displacement(modifier) {}

  void init(const KUtils::Transform& placement, StaticMeshInfo& mesh, KUtils::SurfaceShader* shader,
            KRenderInstance* owner, KUtils::KeloCore* core, const KUtils::Transform& second,
            const KUtils::Transform& third) override;
  void sampleDisplacementMap(int time, KUtils::KeloCore* core) override;
  void compileDisplacementMap(int time, KUtils::KeloCore* core) override;
  void frameEnd() override;
  // For a visible instance whose height box is not empty, adds the generator as a static one.
  void compileGeometry(KUtils::KeloCore* core) override;

private:
  // Stands for the whole mesh in the scene tree; compiles into one landscape triangle per face
  // and answers for their hits.
  class Generator final : public KUtils::GeometryGenerator {
  public:
    explicit Generator(Fixed2dDisplacedMesh& mesh);
    ~Generator();
    int isGenerator() override { return 1; }
    int getObjectSize() override { return sizeof(Fixed2dDisplacedMesh); }
    using GeometryGenerator::getBBox;
    void getBBox(KUtils::Box& out) override { out = mesh.heightBox; }
    using GeometryGenerator::splitBox;
    void splitBox(int code, float value, KUtils::Box& below, KUtils::Box& above) override;
    // One triangle per face whose geometric normal's squared length exceeds 1e-12 (ids first id
    // + face, reserved on the first compile); none without texture vertices. The bytes of the
    // triangles.
    int compile(KUtils::GeometryCollector* collector, int threadIndex) override;
    int releaseCompiled(KUtils::GeometryCollector* collector, int threadIndex) override;
    // The hit triangle's normals, turned around when the placement mirrors.
    KUtils::Vector* getGNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
    KUtils::Vector* getNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
    // The point along the ray, the face's corners and its weights.
    void getSurfaceInfo(KUtils::RaycastRecord* rc, KUtils::IntersectionData* out) override;
    int getFaceIndex(KUtils::GeometryGenerator* primitive) override;

    int firstId = -1;

  private:
    Fixed2dDisplacedMesh& mesh;
    std::unique_ptr<LandscapeTriangle[]> triangles;
    int made = 0;
  };

  Generator generator{*this};
};

class Moving2dDisplacedMesh final : public MovingRenderMesh {
public:
  KUtils::MovingBox heightBox;  // the step's box over the height range
  LandscapeDisplacement displacement;

  explicit Moving2dDisplacedMesh(KeloDisplacementMod* modifier) : displacement(modifier) {}

  void init(KRenderInstance* owner, KUtils::SurfaceShader* shader, int sampleIndex, float time, int tick,
            const KUtils::Transform& placement, StaticMeshInfo* mesh, MovingRenderMesh* next,
            MovingRenderMesh* first, KUtils::KeloCore* core, const KUtils::Transform& third) override;
  void sampleDisplacementMap(int time, KUtils::KeloCore* core) override;
  void compileDisplacementMap(int time, KUtils::KeloCore* core) override;
  void frameEnd() override;
  // For a step to add: the step's box, the generator as a moving one, then the topology check.
  void compileGeometry(KUtils::KeloCore* core) override;

protected:
  // The undisplaced point of this placement moved along the displacement normal by the height of
  // the map at the hit's texture position.
  KUtils::Vector surfacePoint(const KUtils::KeloContext& context) override;

private:
  class Generator final : public KUtils::GeometryGenerator {
  public:
    explicit Generator(Moving2dDisplacedMesh& mesh);
    ~Generator();
    int isGenerator() override { return 1; }
    int getObjectSize() override { return sizeof(Moving2dDisplacedMesh); }
    using GeometryGenerator::getBBox;
    void getBBox(KUtils::MovingBox& out) override { out = mesh.heightBox; }
    using GeometryGenerator::splitBox;
    void splitBox(int code, float value, KUtils::MovingBox& below, KUtils::MovingBox& above) override;
    // As the fixed kind's, with faces whose geometric normal is longer than 1e-12, moving from
    // this sample to the next (or standing after a topology change).
    int compile(KUtils::GeometryCollector* collector, int threadIndex) override;
    int releaseCompiled(KUtils::GeometryCollector* collector, int threadIndex) override;
    KUtils::Vector* getGNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
    KUtils::Vector* getNormal(KUtils::Vector* out, KUtils::RaycastRecord* rc) override;
    // As the fixed kind's, with the corners where they are at the ray's time.
    void getSurfaceInfo(KUtils::RaycastRecord* rc, KUtils::IntersectionData* out) override;
    int getFaceIndex(KUtils::GeometryGenerator* primitive) override;

    int firstId = -1;

  private:
    Moving2dDisplacedMesh& mesh;
    std::unique_ptr<MovingLandscapeTriangle[]> triangles;
    int made = 0;
  };

  Generator generator{*this};
};
