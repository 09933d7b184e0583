// Particle-flow systems of the host's module met by the node update and the render instance: the
// module is loaded before anything looks for it, as when a scene with particles is rendered.
#include <gtest/gtest.h>

#include "geometry/particleflowresolver.h"
#include "geometry/staticmeshinfo.h"
#include "geometry/tests/bareinstance.h"
#include "geometrytestdoubles.h"
#include "host/inode.h"
#include "host/particleflow.h"
#include "host/primitives.h"
#include "host/scene.h"
#include "host/stdmat.h"
#include "sobrane/testing/expectnear.h"

using KUtils::Vector;
using namespace geometrytest;

namespace {

// Makes (and frees) a particle system, which loads the module, before any test runs.
class ParticleFlowModule : public ::testing::Environment {
public:
  void SetUp() override {
    Object* system = CreateParticleSystem(ParticleSystemDesc());
    ASSERT_NE(system, nullptr);
    system->DeleteThis();
  }
};

::testing::Environment* const particleFlowModule = ::testing::AddGlobalTestEnvironment(new ParticleFlowModule);

class PlainInstance : public BareInstance {};

class ParticleFlowTest : public ::testing::Test {
protected:
  TestCore core;
  HostScene scene;
  // The scene keeps the shape and the material beside the systems that reference them.
  template <class T>
  T* kept(T* target) {
    scene.keep(target);
    return target;
  }
  TriObject* box = kept(CreateBoxObject(2.0f, 2.0f, 2.0f));
  StdMat2* particleMtl = kept(new StdMat2);

  // A node holding a system of two boxes at x = 0 and x = 10 that move one unit per frame along
  // x; the second takes material index 3.
  INode* particleNode(Mtl* material) {
    ParticleSystemDesc desc;
    desc.shape = box;
    desc.material = material;
    desc.count = 2;
    desc.positions = {Point3(0.0f, 0.0f, 0.0f), Point3(10.0f, 0.0f, 0.0f)};
    desc.speeds.assign(2, Point3(1.0f / GetTicksPerFrame(), 0.0f, 0.0f));
    desc.mtlIndices = {-1, 3};
    return scene.CreateObjectNode(CreateParticleSystem(desc), "particles");
  }
};

}  // namespace

TEST_F(ParticleFlowTest, TheResolverFoundTheModuleLoadedBeforeItsFirstLookUp) {
  ParticleFlowResolver::resolve();
  EXPECT_EQ(ParticleFlowResolver::done, 1);
  EXPECT_EQ(ParticleFlowResolver::module, GetModuleHandleA("ParticleFlow.dll"));
  EXPECT_NE(ParticleFlowResolver::getPFObject, nullptr);
  INode* plain = scene.CreateObjectNode(CreateBoxObject(1.0f, 1.0f, 1.0f), "plain");
  EXPECT_EQ(ParticleFlowResolver::particleSystem(plain), nullptr);
}

TEST_F(ParticleFlowTest, NodeUpdateAssemblesTheParticlesAtTheUpdateTime) {
  INode* node = particleNode(nullptr);
  core.sequence.params.moblur_on = 1;
  core.sequence.params.moblur_duration = 0.5f;
  StaticMeshInfo info;
  info.update(node, node->EvalWorldState(160).obj, 160, &core, 0);
  ASSERT_NE(info.mesh, nullptr);
  EXPECT_EQ(info.ownMesh, 1);
  ASSERT_EQ(info.mesh->numFaces, 24);
  ASSERT_EQ(info.mesh->numVerts, 16);
  // One frame on, the second box's first corner (-1, -1, 0) sits at x = 10 + 1 - 1.
  expectNearVector(info.getVertex(8), Vector(10.0f, -1.0f, 0.0f));
  EXPECT_EQ(info.getFaceMtlID(0), box->mesh.faces[0].getMatID());
  EXPECT_EQ(info.getFaceMtlID(12), 3);
  ASSERT_EQ(info.particleVelocity.size(), 16u);
  expectNearVector(info.particleVelocity[15], Vector(0.5f, 0.0f, 0.0f));
  EXPECT_FALSE(info.normals.empty());

  // The next update from a plain node leaves no particle velocities behind.
  INode* plain = scene.CreateObjectNode(CreateBoxObject(1.0f, 1.0f, 1.0f), "plain");
  info.update(plain, plain->EvalWorldState(160).obj, 160, &core, 0);
  EXPECT_TRUE(info.particleVelocity.empty());
}

TEST_F(ParticleFlowTest, TheSystemsMaterialReplacesTheNodesUnlessNull) {
  StdMat2* nodeMtl = new StdMat2;
  for (Mtl* systemMtl : {static_cast<Mtl*>(particleMtl), static_cast<Mtl*>(nullptr)}) {
    INode* node = particleNode(systemMtl);
    node->SetMtl(nodeMtl);
    PlainInstance instance;
    ASSERT_EQ(instance.init(nullptr, node, &core, 1), 1);
    EXPECT_EQ(instance.GetMtl(0), systemMtl ? systemMtl : nodeMtl);
    EXPECT_EQ(instance.ownsMaterial, 0);
  }
}
