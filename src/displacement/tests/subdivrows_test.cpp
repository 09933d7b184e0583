// The descents' ring storage: any valence on a small stack, no heap after warm-up, and nested
// descents on one thread that keep their rows apart.
#include "displacement/subdivrows.h"

#include <gtest/gtest.h>

#include "sobrane/testing/expectnear.h"
#include "subdivtestnets.h"

#include <pthread.h>
#include <cmath>
#include <cstdlib>
#include <new>

using KUtils::Vector;
using namespace subdivtest;

namespace {

thread_local int allocations = 0;

}  // namespace

// Counts this thread's allocations; the test program links no other allocator.
void* operator new(std::size_t size) {
  allocations++;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// g++ takes the replaced operator new for the built-in one and warns that free() does not match it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// A flat disc: centre 0 joined to rim vertices 1..valence, so the centre has that valence.
NetSpec fan(int valence) {
  NetSpec spec;
  spec.positions.emplace_back(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < valence; i++) {
    float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(valence);
    spec.positions.emplace_back(std::cos(a), std::sin(a), 0.0f);
  }
  for (int i = 0; i < valence; i++) spec.addFace(0, 1 + i, 1 + (i + 1) % valence);
  return spec;
}

class CountingVisitor : public SubdivVisitor {
public:
  int leaves = 0;
  float lowestZ = 0.0f, highestZ = 0.0f;
  void visitLeaf(const VectorPair pos[3], const VectorPair*, const Vector*, int) override {
    leaves++;
    for (int k = 0; k < 3; k++) {
      lowestZ = std::min(lowestZ, pos[k].v[0].z);
      highestZ = std::max(highestZ, pos[k].v[0].z);
    }
  }
  void displaceVertices(int, const VectorPair*, const VectorPair*, const Vector*, float*) override {}
};

struct DeepDescent {
  const SubdivPatchSetup* patch;
  CountingVisitor visitor;
};

void* runDescent(void* arg) {
  auto* job = static_cast<DeepDescent*>(arg);
  job->patch->descend(job->visitor, nullptr, -1);
  return nullptr;
}

}  // namespace

TEST(SubdivRows, HighValenceDescendsOnASmallStack) {
  SubdivMesh mesh;
  buildNet(fan(3000), mesh);
  SubdivPatchSetup patch = setupPatch(mesh, {false, 0}, 16);
  ASSERT_EQ(patch.rings[2].size(), 3001u);
  DeepDescent job{&patch, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, runDescent, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(job.visitor.leaves, 256);
  EXPECT_NEAR(job.visitor.lowestZ, 0.0f, 1e-6f);
  EXPECT_NEAR(job.visitor.highestZ, 0.0f, 1e-6f);
}

TEST(SubdivRows, DescentsAllocateNothingAfterWarmUp) {
  SubdivMesh mesh;
  buildNet(fan(40), mesh);
  SubdivMesh cubeMesh;
  buildNet(cube(), cubeMesh);
  SubdivPatchSetup triangle = setupPatch(mesh, {false, 0}, 64);
  SubdivPatchSetup quad = setupPatch(cubeMesh, cubeMesh.listPatches().at(0), 64);
  CountingVisitor visitor;
  triangle.descend(visitor, nullptr, -1);
  quad.descend(visitor, nullptr, -1);
  allocations = 0;
  triangle.descend(visitor, nullptr, -1);
  quad.descend(visitor, nullptr, -1);
  triangle.descend(visitor, nullptr, 12345);
  EXPECT_EQ(allocations, 0);
}

namespace {

// Runs a whole descent of another patch for every vertex it is asked to displace, as a
// displacement map that traces rays would, and moves nothing itself.
class NestingVisitor : public RecordingVisitor {
public:
  const SubdivPatchSetup* inner = nullptr;
  std::vector<Leaf> innerLeaves;

  void displaceVertices(int, const VectorPair*, const VectorPair*, const Vector*, float*) override {
    RecordingVisitor nested;
    inner->descend(nested, nullptr, -1);
    innerLeaves = nested.leaves;
  }
};

void expectSameLeaves(const std::vector<Leaf>& got, const std::vector<Leaf>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++)
    for (int k = 0; k < 3; k++) {
      expectNearVector(got[i].pos[k].v[0], want[i].pos[k].v[0], 0.0f);
      expectNearVector(got[i].normal[k].v[0], want[i].normal[k].v[0], 0.0f);
    }
}

}  // namespace

TEST(SubdivRows, NestedDescentsKeepTheirRowsApart) {
  SubdivMesh mesh;
  buildNet(triangleLattice(6, 6, 1.0f, [](float x, float y) { return 0.2f * x * y; }), mesh);
  SubdivMesh cubeMesh;
  buildNet(cube(), cubeMesh);
  SubdivPatchSetup outer = setupPatch(mesh, {false, 12}, 4);
  SubdivPatchSetup inner = setupPatch(cubeMesh, cubeMesh.listPatches().at(2), 4);

  NestingVisitor nesting;
  nesting.inner = &inner;
  outer.descend(nesting, nullptr, -1);
  expectSameLeaves(nesting.leaves, allLeaves(outer));
  expectSameLeaves(nesting.innerLeaves, allLeaves(inner));
}
