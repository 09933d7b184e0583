// A scripted particle system for the particle-mesh tests: channels held as lists, each missing
// when left empty (or unset), and a record of the calls the assembly makes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/particleflow.h"

namespace geometrytest {

template <class T>
class ListChannel : public IParticleValueChannel<T> {
public:
  std::vector<T> values;
  T GetValue(int index) override { return values.at(static_cast<size_t>(index)); }
};

class ScriptedParticles : public IParticleSystem, public ParticleContainer {
public:
  // False: the system answers no container.
  bool hasContainer = true;
  // Unset: no amount channel.
  std::optional<int> amount;
  ListChannel<Point3> positions, speeds, scales;
  ListChannel<Quat> orientations;
  ListChannel<AngAxis> spins;
  // Empty: no shape channel; a null entry is a particle without a shape.
  ListChannel<Mesh*> shapes;
  ListChannel<int> mtlIndices;
  Mtl* material = nullptr;
  // "update <t>" and "container", in call order.
  std::vector<std::string> calls;

  // As many particles as shapes, with those shapes.
  void setShapes(std::vector<Mesh*> list) {
    amount = static_cast<int>(list.size());
    shapes.values = std::move(list);
  }

  void UpdateParticles(TimeValue t) override { calls.push_back("update " + std::to_string(t)); }
  ParticleContainer* GetParticleContainer() override {
    calls.push_back("container");
    return hasContainer ? this : nullptr;
  }
  Mtl* GetMaterial() override { return material; }
  BaseInterface* GetInterface(Interface_ID id) override;

private:
  class Amount : public IParticleAmountChannel {
  public:
    int count = 0;
    int Count() override { return count; }
  } amountChannel;
};

}  // namespace geometrytest
