// The factory pair through which every irradiance map is made and freed: the interface has no
// virtual destructor, so a map goes back to the code that made it.
#pragma once

#include "sobrane/irradiancemap.h"

namespace KUtils {

// A new map, or null when it cannot be allocated. The map made is the core's brute-force one
// (BruteForceIrradianceMap).
IrradianceMap* newDefaultIrradianceMap();
// Frees a map that newDefaultIrradianceMap made; null is ignored.
void deleteDefaultIrradianceMap(IrradianceMap* map);

}  // namespace KUtils
