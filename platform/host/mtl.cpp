/*
 * Base-class fallbacks for materials and maps, mostly derived from virtual getters that subclasses
 * override.
 */
#include "host/mtl.h"

#include "host/iload.h"
#include "host/uvgen.h"

float Texmap::EvalMono(ShadeContext &sc) {
  AColor c = EvalColor(sc);
  // Alpha does not count: (0.9, 0.6, 0.3) gives 0.6.
  return (c.r + c.g + c.b) / 3.0f;
}

IOResult MtlBase::Save(ISave *isave) { return writeText(isave, name_); }

IOResult MtlBase::Load(ILoad *iload) { return readText(iload, name_); }

std::string MtlBase::GetSubTexmapTVName(int i) {
  std::string name = GetSubTexmapSlotName(i);
  // An unnamed slot 0 becomes "Map #1".
  return name.empty() ? "Map #" + std::to_string(i + 1) : name;
}

int Texmap::GetMapChannel() {
  UVGen *uvGen = GetTheUVGen();
  return uvGen != nullptr ? uvGen->GetMapChannel() : 1;
}
