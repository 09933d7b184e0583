/*
 * Answers the properties identifier itself and leaves others to the base holder.
 */
#include "geometry/surfaceproperties.h"

namespace KUtils {

OwnedInterface* SurfaceProperties::findInterface(uint64_t id) {
  return id == SurfacePropertiesInterfaceId ? &properties : InterfaceHolder::findInterface(id);
}

}  // namespace KUtils
