// The host's particle-flow module: particle systems as scene objects, and the interfaces through
// which renderers read their particles. The module "ParticleFlow.dll" (ParticleFlow.so beside
// the host library) is loaded when the host first makes a particle system, or sooner on request,
// and stays loaded until the process ends. Renderers reach it only through its export GetPFObject and the interfaces
// below, asked for by Interface_ID.
#pragma once

#include "host/baseinterface.h"
#include "host/classid.h"
#include "host/interval.h"
#include "host/point.h"
#include "host/quat.h"

#include <vector>

class Mesh;
class Mtl;
class Object;

// The class of the module's particle systems (superclass GEOMOBJECT_CLASS_ID).
inline const Class_ID particleSystemClassID(0x50f74a21, 0x3b0c11e7);

// The particle-system interface of the object that GetPFObject returns.
inline const Interface_ID PARTICLE_SYSTEM_INTERFACE(0x2c712d9f, 0x7bc54cb0);

// Channel numbers k: a container answers channel k as interface (0x74f93b00 + k, 0x1eb34500).
enum ParticleChannel {
  PARTICLE_AMOUNT = 0,
  PARTICLE_POSITION = 6,
  PARTICLE_SPEED = 7,
  PARTICLE_ORIENTATION = 9,
  PARTICLE_SPIN = 10,
  PARTICLE_SCALE = 11,
  PARTICLE_SHAPE = 12,
  PARTICLE_MTLINDEX = 18,
};

inline Interface_ID ParticleChannelID(int channel) {
  return Interface_ID(0x74f93b00 + static_cast<ULONG>(channel), 0x1eb34500);
}

// The particles of a system at one time; a channel the system does not carry answers null.
class ParticleContainer {
public:
  virtual ~ParticleContainer() = default;
  virtual BaseInterface *GetInterface(Interface_ID id) = 0;
};

class IParticleSystem : public BaseInterface {
public:
  Interface_ID GetID() override { return PARTICLE_SYSTEM_INTERFACE; }
  // Brings the particles to time t.
  virtual void UpdateParticles(TimeValue t) = 0;
  // The particles of the last update, or null (before any update, or without particles).
  virtual ParticleContainer *GetParticleContainer() = 0;
  // The material the system gives its particles, or null.
  virtual Mtl *GetMaterial() = 0;
};

// Channel 0: the number of particles.
class IParticleAmountChannel : public BaseInterface {
public:
  virtual int Count() = 0;
};

// A value per particle: Point3 (position, speed per tick, scale), Quat (orientation), AngAxis
// (spin: axis, and radians per tick), Mesh pointer (shape, null for none, owned by the system)
// and int (material index, -1 for none). index must be below the amount.
template <class T> class IParticleValueChannel : public BaseInterface {
public:
  virtual T GetValue(int index) = 0;
};

// What a particle system is made from. Each list holds one value per particle, or none when the
// system leaves that channel out; the values are those at time 0: a particle then moves by its
// speed and turns by its spin about its own position.
struct ParticleSystemDesc {
  // The shape every particle takes (its render mesh), or null for no shape channel. The system
  // references it, as it does the material, so both must be made on the heap.
  Object *shape = nullptr;
  // May be null.
  Mtl *material = nullptr;
  // Without it the system has no amount channel.
  bool hasAmount = true;
  int count = 0;
  std::vector<Point3> positions;
  std::vector<Point3> speeds;
  std::vector<Quat> orientations;
  std::vector<AngAxis> spins;
  std::vector<Point3> scales;
  std::vector<int> mtlIndices;

  // Whether the count is not negative, a system without an amount channel has no particles and
  // each list holds one value per particle or none.
  bool consistent() const;
};

// Loads the particle-flow module now, as a host does at start-up, unless it is loaded; false,
// with an error in the host's system log, when it cannot be loaded.
bool loadParticleFlowModule();

// A new particle system of the particle-flow module, which is loaded first when it is not; the
// caller owns it (DeleteThis). Null, with an error in the host's system log, when the module
// cannot be loaded or desc is not consistent. A host scene file keeps the system whole.
Object *CreateParticleSystem(const ParticleSystemDesc &desc);
