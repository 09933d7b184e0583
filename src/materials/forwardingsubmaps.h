// The ISubMap part of a texture map whose sub-maps are its own MtlBase slots: every slot query
// goes to the map; slots have no names and are always on.
#pragma once

#include "host/mtl.h"

class ForwardingSubMaps : public ISubMap {
public:
  explicit ForwardingSubMaps(MtlBase &map) : map_(map) {}
  int NumSubTexmaps() override { return map_.NumSubTexmaps(); }
  Texmap *GetSubTexmap(int i) override { return map_.GetSubTexmap(i); }
  int MapSlotType(int) override { return MAPSLOT_TEXTURE; }
  void SetSubTexmap(int i, Texmap *map) override { map_.SetSubTexmap(i, map); }
  int SubTexmapOn(int) override { return 1; }
  std::string GetSubTexmapSlotName(int) override { return {}; }
  BOOL SetDlgThing(ParamDlg *) override { return FALSE; }
  ReferenceTarget *GetRefTarget() override { return &map_; }

private:
  MtlBase &map_;
};
