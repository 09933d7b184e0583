// What the main material's tests share: materials owned by the test, and a texture map that
// records what the material asks of it.
#pragma once

#include "host/bitarray.h"
#include "host/mtl.h"
#include "materials/kelomtl.h"

#include <memory>
#include <utility>
#include <vector>

namespace kelomtltest {

struct DeleteTarget {
  void operator()(ReferenceTarget *target) const { target->DeleteThis(); }
};

using MaterialPtr = std::unique_ptr<KeloMtl, DeleteTarget>;

inline MaterialPtr newMaterial() { return MaterialPtr(new KeloMtl()); }

// A map of one mono value and validity that counts its updates and records the sets that
// MappingsRequired hands it.
class ProbeMap : public Texmap {
public:
  AColor EvalColor(ShadeContext &) override { return AColor(mono, mono, mono, 1.0f); }
  float EvalMono(ShadeContext &) override { return mono; }
  void Update(TimeValue, Interval &valid) override {
    ++updates;
    valid &= validity;
  }
  Interval Validity(TimeValue) override { return validity; }
  void MappingsRequired(int, BitArray &mapreq, BitArray &bumpreq) override {
    mappingSets.emplace_back(&mapreq, &bumpreq);
  }

  float mono = 0.5f;
  Interval validity = FOREVER;
  int updates = 0;
  std::vector<std::pair<BitArray *, BitArray *>> mappingSets;
};

}  // namespace kelomtltest
