#include "geometry/particleflowresolver.h"

#include "host/inode.h"
#include "host/object.h"
#include "host/particleflow.h"

namespace {

// The decorated name that this platform's compiler gives Object* GetPFObject(Object*).
constexpr const char* kGetPFObjectExport = "_Z11GetPFObjectP6Object";

// Empties the record again when the process ends.
struct ResolverReset {
  ~ResolverReset() {
    ParticleFlowResolver::module = nullptr;
    ParticleFlowResolver::done = 0;
    ParticleFlowResolver::getPFObject = nullptr;
  }
} resolverReset;

}  // namespace

HMODULE ParticleFlowResolver::module = nullptr;
int ParticleFlowResolver::done = 0;
ParticleFlowResolver::GetPFObjectProc ParticleFlowResolver::getPFObject = nullptr;

void ParticleFlowResolver::resolve() {
  if (done) return;
  done = 1;
  module = GetModuleHandleA("ParticleFlow.dll");
  if (!module) return;
  getPFObject = reinterpret_cast<GetPFObjectProc>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, kGetPFObjectExport)));
}

IParticleSystem* ParticleFlowResolver::particleSystem(INode* node) {
  resolve();
  if (!getPFObject || !node) return nullptr;
  Object* particles = getPFObject(node->GetObjectRef());
  // The interface id fixes the type of what the object answers.
  return particles ? static_cast<IParticleSystem*>(particles->GetInterface(PARTICLE_SYSTEM_INTERFACE)) : nullptr;
}
