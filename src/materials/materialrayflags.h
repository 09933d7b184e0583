// The bits of the core's ray-type word that the system's materials set and test.
#pragma once

namespace materialrays {

constexpr unsigned shadowRay = 0x8;
constexpr unsigned giRay = 0x10;
constexpr unsigned photonRay = 0x20;
// A refraction ray of a translucent material.
constexpr unsigned translucentRefraction = 0x40;
// Glossy rays that must not carry caustics; light samples of such rays get no specular part.
constexpr unsigned noCaustics = 0x200;
// Photon rays, GI rays, the core's irradiance-sample and light-cache rays: the interpolation maps
// answer none of them, and their alpha follows the opacity alone.
constexpr unsigned coreSampling = 0x41030;

}  // namespace materialrays
