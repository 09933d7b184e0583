/*
 * Answers the channel look-ups of the scripted particle system. Each known channel id leads to a
 * member list, and an empty list or an unset amount gives null, as does an unknown id.
 */
#include "particletestdoubles.h"

namespace geometrytest {

BaseInterface* ScriptedParticles::GetInterface(Interface_ID id) {
  if (id == ParticleChannelID(PARTICLE_AMOUNT)) {
    // Copied at each look-up, so a test may change amount between two assemblies.
    amountChannel.count = amount.value_or(0);
    return amount ? &amountChannel : nullptr;
  }
  const struct {
    int channel;
    bool carried;
    BaseInterface* answer;
  } channels[] = {
      {PARTICLE_POSITION, !positions.values.empty(), &positions},
      {PARTICLE_SPEED, !speeds.values.empty(), &speeds},
      {PARTICLE_ORIENTATION, !orientations.values.empty(), &orientations},
      {PARTICLE_SPIN, !spins.values.empty(), &spins},
      {PARTICLE_SCALE, !scales.values.empty(), &scales},
      {PARTICLE_SHAPE, !shapes.values.empty(), &shapes},
      {PARTICLE_MTLINDEX, !mtlIndices.values.empty(), &mtlIndices},
  };
  for (const auto& c : channels)
    if (id == ParticleChannelID(c.channel)) return c.carried ? c.answer : nullptr;
  return nullptr;
}

}  // namespace geometrytest
