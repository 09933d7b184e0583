// The ISubMap part of a texture map that has no sub-maps: every slot query answers none.
#pragma once

#include "host/mtl.h"

class NoSubMaps : public ISubMap {
public:
  explicit NoSubMaps(ReferenceTarget &map) : map_(map) {}
  int NumSubTexmaps() override { return 0; }
  Texmap *GetSubTexmap(int) override { return nullptr; }
  int MapSlotType(int) override { return MAPSLOT_TEXTURE; }
  void SetSubTexmap(int, Texmap *) override {}
  int SubTexmapOn(int) override { return 1; }
  std::string GetSubTexmapSlotName(int) override { return {}; }
  BOOL SetDlgThing(ParamDlg *) override { return FALSE; }
  ReferenceTarget *GetRefTarget() override { return &map_; }

private:
  ReferenceTarget &map_;
};
