#include "host/particleflow.h"

#include "host/coreinterface.h"
#include "host/hostmodule.h"
#include "host/logsys.h"

#include <mutex>

namespace {

typedef Object *(*ParticleSystemFactory)(const ParticleSystemDesc &);

// The module's factory, loading the module on first use; null when it cannot be loaded. The
// module is never unloaded: its objects may live as long as the process.
ParticleSystemFactory particleSystemFactory() {
  static std::mutex mutex;
  static ParticleSystemFactory factory = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (factory == nullptr)
    factory = reinterpret_cast<ParticleSystemFactory>(
        hostModuleEntry("ParticleFlow.so", "CreateParticleSystemObject", "Particle Flow"));
  return factory;
}

bool listFits(std::size_t size, int count) { return size == 0 || size == static_cast<std::size_t>(count); }

} // namespace

bool ParticleSystemDesc::consistent() const {
  const int n = count;
  return n >= 0 && (hasAmount || n == 0) && listFits(positions.size(), n) && listFits(speeds.size(), n) &&
         listFits(orientations.size(), n) && listFits(spins.size(), n) && listFits(scales.size(), n) &&
         listFits(mtlIndices.size(), n);
}

bool loadParticleFlowModule() { return particleSystemFactory() != nullptr; }

Object *CreateParticleSystem(const ParticleSystemDesc &desc) {
  if (!desc.consistent()) {
    GetCOREInterface()->Log()->LogEntry(SYSLOG_ERROR, FALSE, "Particle Flow",
                                        "A particle system needs one value per particle in each channel it has\n");
    return nullptr;
  }
  ParticleSystemFactory factory = particleSystemFactory();
  return factory != nullptr ? factory(desc) : nullptr;
}
