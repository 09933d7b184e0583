// What the driver attaches to each host Multi/Sub-Object material of the scene for one sequence,
// as the material's render data: the native part of each slot's sub-material by material ID, so
// a BSDF can be asked of the sub-material that a hit's material ID picks.
#pragma once

#include <vector>

#include "geometry/krendermtl.h"
#include "host/baseinterface.h"
#include "sobrane/table.h"

class Mtl;
class MtlBase;

inline const Interface_ID MultiMtlDispatchInterfaceId(0x0c341eef, 0x48ff48b9);

class MultiMtlDispatch final : public BaseInterface, public KUtils::KRenderMtl {
public:
  struct Entry {
    KUtils::KRenderMtl* renderMtl;  // the sub-material's native part; may be null
    Mtl* subMtl;                    // null when the slot is switched off
    int mtlID;
  };

  MultiMtlDispatch() = default;

  // Takes the entries and sorts them by material ID (equal IDs in no particular order).
  void setEntries(std::vector<Entry> slots);

  Interface_ID GetID() override { return MultiMtlDispatchInterfaceId; }

  // The notifications and channel requests are the sub-materials' own business: nothing.
  void renderBegin(int time, KUtils::KeloCore* core) override;
  void renderEnd(KUtils::KeloCore* core) override;
  void frameBegin(int time, KUtils::KeloCore* core) override;
  void frameEnd(KUtils::KeloCore* core) override;
  void addRenderChannel(int channelIndex) override;
  // Forwarded to the render material of the entry whose ID is the context's material number
  // (context is a RayContext); null, or nothing, without such an entry or render material.
  KUtils::BSDFSampler* getBSDF(KUtils::KeloContext& context, bool flag) override;
  void releaseBSDF(KUtils::KeloContext& context, KUtils::BSDFSampler* bsdf) override;
  KUtils::KeloVolume* getVolume(KUtils::KeloContext& context) override;

  const std::vector<Entry>& getEntries() const { return entries; }

private:
  std::vector<Entry> entries;

  // The render material of the entry with the context's material number, found by bisection.
  KUtils::KRenderMtl* renderMtlOf(KUtils::KeloContext& context) const;
};

// Gives every Multi/Sub-Object material among the scene materials (which also hold every
// sub-material) a dispatch as its render data; the render data of every material of the list is
// cleared first. Materials with a native part are left alone.
void prepareMultiMaterials(KUtils::Table<MtlBase*, 100>& materials);
// Takes the dispatch back from every material of the list that has one.
void releaseMultiMaterials(KUtils::Table<MtlBase*, 100>& materials);
