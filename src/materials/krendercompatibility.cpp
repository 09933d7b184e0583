#include "materials/krendercompatibility.h"

#include "host/classdesc.h"
#include "renderer/krenderclassid.h"

bool KRenderCompatibility::IsCompatibleWithRenderer(ClassDesc2 &rendererClassDesc) {
  return rendererClassDesc.ClassID() == KRenderClassId;
}
