// One mesh from the particles of a particle-flow system: every particle's shape placed by its
// scale, orientation and position, in the object space of the system's node, with the
// particle's material index on its faces and its texture coordinates carried over.
#pragma once

#include "sobrane/vector.h"

#include <vector>

class INode;
class IParticleSystem;
class Mesh;

namespace KUtils {
class KeloCore;
}

// Brings system to time t and assembles its particles into a new mesh for the caller; null when
// the system has no particle container, empty without an amount or shape channel. Particles
// without a shape take no face or vertex. When core has motion blur on, velocities receives
// each vertex's displacement over the motion-blur interval in object space, from the particle's
// speed and spin; else it is left empty. With a core the particle count is logged; totals that a
// mesh cannot hold are logged as an error and give an empty mesh. A shape whose texture faces do
// not index its own texture vertices counts as having none.
Mesh* assembleParticleMesh(IParticleSystem& system, INode* node, int t, KUtils::KeloCore* core,
                           std::vector<KUtils::Vector>& velocities);
