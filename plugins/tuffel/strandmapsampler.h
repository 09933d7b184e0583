// The fur's seven texture maps evaluated at a strand's root on the source surface. Mono maps
// scale a value (1 without a map); the two colour maps tilt a direction along the face's texture
// directions (the direction itself without a map). Every evaluation builds its own shade context
// on the caller's stack, so render threads may sample one geometry at once.
#pragma once

#include "sobrane/vector.h"

class StaticMeshInfo;
class StaticTransformedMesh;
class Texmap;
struct StrandParams;

class StrandMapSampler {
public:
  // Reads the maps and the map channel of params; the maps are looked up on placement's source
  // mesh. Neither is owned; both must outlive the sampler.
  StrandMapSampler(const StrandParams &params, const StaticTransformedMesh &placement);

  // Mono maps at (face, bary); point and normal are not read.
  float evalLength(int face, const KUtils::Vector &bary, const KUtils::Vector &point,
                   const KUtils::Vector &normal) const;
  // Colour maps: (r - 0.5) u + (g - 0.5) v + b d, with u and v the face's unit texture
  // directions in the map channel, or a frame around d when the face has no coordinates there;
  // d itself without a map. point is not read; corners are the face's three world positions.
  KUtils::Vector &evalDirection(KUtils::Vector &out, int face, const KUtils::Vector &bary,
                                const KUtils::Vector &point, const KUtils::Vector &d,
                                const KUtils::Vector corners[3]) const;
  KUtils::Vector &evalInitialDirection(KUtils::Vector &out, int face, const KUtils::Vector &bary,
                                       const KUtils::Vector &point, const KUtils::Vector &d,
                                       const KUtils::Vector corners[3]) const;
  float evalBend(int face, const KUtils::Vector &bary, const KUtils::Vector &point,
                 const KUtils::Vector &normal) const;
  float evalGravity(int face, const KUtils::Vector &bary, const KUtils::Vector &point,
                    const KUtils::Vector &normal) const;
  float evalDensity(int face, const KUtils::Vector &bary, const KUtils::Vector &point,
                    const KUtils::Vector &normal) const;
  float evalThickness(int face, const KUtils::Vector &bary, const KUtils::Vector &point,
                      const KUtils::Vector &normal) const;

private:
  float evalMono(Texmap *map, int face, const KUtils::Vector &bary) const;
  KUtils::Vector &evalTilt(Texmap *map, KUtils::Vector &out, int face, const KUtils::Vector &bary,
                           const KUtils::Vector &d, const KUtils::Vector corners[3]) const;

  const StrandParams &params_;
  const StaticTransformedMesh &placement_;
};

// The face's unit dP/du and dP/dv from its texture coordinates in channel and its corners p:
// solved from both edges, or each from a single edge when the coordinates span no area (zero
// when neither edge changes it). A vector of length 1e-12 or less stays as it is. 0, with the
// outputs untouched, when the mesh has no coordinates in channel; else 1.
int computeUVBases(const StaticMeshInfo &mesh, int channel, int face, const KUtils::Vector p[3],
                   KUtils::Vector &dPdu, KUtils::Vector &dPdv);
