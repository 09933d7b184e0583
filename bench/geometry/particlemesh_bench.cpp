// Particles per second of the particle-flow mesh assembly, with and without motion-blur
// velocities, for 1,000,000 particles of a 12-face box made by the host's particle-flow module,
// against a baseline that copies the same vertices and faces into a mesh of the final size
// without placing them. Prints assembly/baseline ratios.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "geometry/particlemesh.h"
#include "geometrytestdoubles.h"
#include "host/inode.h"
#include "host/particleflow.h"
#include "host/primitives.h"
#include "ratioreporter.h"

namespace {

constexpr int numParticles = 1000000;

// Random particles in a cube, each with its own orientation, spin, speed, scale and material.
struct Particles {
  // The system references the box and frees it.
  TriObject* box = CreateBoxObject(1.0f, 1.0f, 1.0f);
  Object* system = nullptr;
  INode node{"particles"};

  Particles() {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    auto point = [&] { return Point3(unit(random), unit(random), unit(random)); };
    ParticleSystemDesc desc;
    desc.shape = box;
    desc.count = numParticles;
    for (int i = 0; i < numParticles; i++) {
      desc.positions.push_back(point() * 100.0f);
      desc.speeds.push_back(point() * 0.01f);
      desc.orientations.push_back(Quat(AngAxis(point(), unit(random) * 3.0f)));
      desc.spins.push_back(AngAxis(point(), unit(random) * 0.001f));
      desc.scales.push_back(Point3(1.0f, 1.0f, 1.0f) * (1.5f + unit(random)));
      desc.mtlIndices.push_back(i % 4);
    }
    system = CreateParticleSystem(desc);
  }
  ~Particles() {
    if (system) system->DeleteThis();
  }
  IParticleSystem& particleSystem() {
    return *static_cast<IParticleSystem*>(system->GetInterface(PARTICLE_SYSTEM_INTERFACE));
  }
};

Particles& particles() {
  static Particles made;
  return made;
}

void assemble(benchmark::State& state, bool velocities) {
  Particles& p = particles();
  geometrytest::TestCore core;
  core.sequence.params.moblur_on = velocities ? 1 : 0;
  core.sequence.params.moblur_duration = 1.0f;
  core.sequence.progress = nullptr;
  std::vector<KUtils::Vector> displacement;
  for (auto _ : state) {
    std::unique_ptr<Mesh> mesh(assembleParticleMesh(p.particleSystem(), &p.node, 0, &core, displacement));
    benchmark::DoNotOptimize(mesh->verts);
  }
  state.SetItemsProcessed(state.iterations() * numParticles);
}

void baseline(benchmark::State& state) {
  const Mesh& shape = particles().box->mesh;
  for (auto _ : state) {
    auto mesh = std::make_unique<Mesh>();
    mesh->setNumFaces(numParticles * shape.numFaces);
    mesh->setNumVerts(numParticles * shape.numVerts);
    Face* faces = mesh->faces;
    Point3* verts = mesh->verts;
    for (int i = 0; i < numParticles; i++) {
      faces = std::copy(shape.faces, shape.faces + shape.numFaces, faces);
      verts = std::copy(shape.verts, shape.verts + shape.numVerts, verts);
    }
    benchmark::DoNotOptimize(mesh->verts);
  }
  state.SetItemsProcessed(state.iterations() * numParticles);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  particles();
  // The copy runs once beside each assembly so that the report pairs them.
  for (bool velocities : {false, true}) {
    const std::string kind = velocities ? "/velocities" : "/plain";
    benchmark::RegisterBenchmark(("particles/copy" + kind).c_str(), baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(("particles/assemble" + kind).c_str(), assemble, velocities)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  RatioReporter reporter("/assemble/", "/copy/", "assembly/copy particle rates (target at least 0.25)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
