// The host's solid noise for procedural maps and fallbacks.
#pragma once

#include "host/point.h"

// Gradient noise of p: at every lattice point (integer coordinates) the noise is 0 and its
// gradient is one of the twelve vectors towards the edge midpoints of a cube, (±1, ±1, 0),
// (±1, 0, ±1) and (0, ±1, ±1), picked by a fixed hash of the lattice point; between the points
// the eight corner ramps g·(p - corner) are blended with the quintic fade 6t^5 - 15t^4 + 10t^3
// along each axis. The result lies within [-1, 1], is continuous with continuous first
// derivatives, and is the same on every run and every machine.
float noise3(const Point3 &p);
