/*
 * Makes the brute-force map, with null instead of an exception on failure, and deletes it as that
 * type.
 */
#include "sobrane/defaultirradiancemap.h"

#include "sobrane/bruteforceirradiancemap.h"

#include <new>

namespace KUtils {

IrradianceMap* newDefaultIrradianceMap() { return new (std::nothrow) BruteForceIrradianceMap(); }

void deleteDefaultIrradianceMap(IrradianceMap* map) { delete static_cast<BruteForceIrradianceMap*>(map); }

}  // namespace KUtils
