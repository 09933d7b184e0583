// The host's particle-flow module loaded only after the first look-up: it stays unseen until the
// process ends, and its systems render from their own render mesh, which they do not have.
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

using namespace geometrytest;

namespace {

class PlainInstance : public BareInstance {};

}  // namespace

TEST(ParticleFlowResolver, AModuleLoadedAfterTheFirstLookUpStaysUnseen) {
  TestCore core;
  HostScene scene;
  INode* plain = scene.CreateObjectNode(CreateBoxObject(1.0f, 1.0f, 1.0f), "plain");
  StaticMeshInfo info;
  info.update(plain, plain->EvalWorldState(0).obj, 0, &core, 0);
  ASSERT_NE(info.mesh, nullptr);
  EXPECT_EQ(info.mesh->numFaces, 12);
  EXPECT_EQ(ParticleFlowResolver::done, 1);
  EXPECT_EQ(ParticleFlowResolver::getPFObject, nullptr);

  StdMat2* particleMtl = new StdMat2;
  StdMat2* nodeMtl = new StdMat2;
  ParticleSystemDesc desc;
  desc.shape = plain->GetObjectRef();
  desc.material = particleMtl;
  desc.count = 1;
  INode* particles = scene.CreateObjectNode(CreateParticleSystem(desc), "particles");
  ASSERT_NE(GetModuleHandleA("ParticleFlow.dll"), nullptr);
  particles->SetMtl(nodeMtl);

  ParticleFlowResolver::resolve();
  EXPECT_EQ(ParticleFlowResolver::getPFObject, nullptr);
  info.update(particles, particles->EvalWorldState(0).obj, 0, &core, 0);
  EXPECT_EQ(info.mesh, nullptr);
  PlainInstance instance;
  ASSERT_EQ(instance.init(nullptr, particles, &core, 1), 1);
  EXPECT_EQ(instance.GetMtl(0), nodeMtl);
  particleMtl->DeleteThis();
}
