#include "sobrane/defaultirradiancemap.h"

#include <new>

namespace KUtils {

void DefaultIrradianceMap::setParameters(int threadCount, const IrradianceMapParams& newParams, int) {
  threads = threadCount;
  params = newParams;
}

int DefaultIrradianceMap::build(int flags) {
  builds++;
  lastBuildFlags = flags;
  return 1;
}

Color DefaultIrradianceMap::lookup(KeloContext& context, IrradianceSampleCallback* callback, float, const Color&,
                                   int) {
  Color out(0.0f, 0.0f, 0.0f);
  if (callback) callback->computeSample(&out, context, nullptr, nullptr);
  return out;
}

IrradianceMap* newDefaultIrradianceMap() { return new (std::nothrow) DefaultIrradianceMap(); }

void deleteDefaultIrradianceMap(IrradianceMap* map) { delete static_cast<DefaultIrradianceMap*>(map); }

}  // namespace KUtils
