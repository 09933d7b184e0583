// The host's Multi/Sub-Object material: a list of slots, each a sub-material with an on switch
// and a material id; a face shades with the slot whose id is its material id.
#pragma once

#include "host/mtl.h"
#include "host/paramblock.h"
#include "host/singleblockowner.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

class ClassDesc2;

inline const Class_ID multiMtlClassID(0x200, 0);

// Parameters of the material's first block, tables with one entry per slot.
enum MultiMtlParam : ParamID {
  multi_mtls = 0,
  multi_ons = 1,
  multi_names = 2,
  multi_ids = 3,
};

class MultiMtl : public SingleBlockOwner<Mtl> {
public:
  // A material without slots.
  MultiMtl();

  Class_ID ClassID() override { return multiMtlClassID; }
  void GetClassName(std::string &name) override { name = "Multi/Sub-Object"; }

  // Shades with the sub-material of the slot for sc.mtlNum (see SlotForID); black and opaque
  // when that slot is off or empty.
  void Shade(ShadeContext &sc) override;
  // For -1 the union over the slots that are on, else the requirements of the slot for that
  // material id.
  ULONG Requirements(int subMtlNum) override;
  BOOL IsMultiMtl() override { return TRUE; }
  int NumSubMtls() override;
  // The sub-material of slot i (whether on or not); null out of range.
  Mtl *GetSubMtl(int i) override;
  void SetSubMtl(int i, Mtl *m) override;

  // Sets the number of slots; new slots are on, empty and take their index as material id.
  void SetNumSubMtls(int n);
  // The slot whose id is id; without one, the slot id modulo the slot count; -1 without slots.
  int SlotForID(int id);

  // A material list grown through the block alone (a scene reader sets only "materialList")
  // brings the other per-slot tables up to its count, as SetNumSubMtls would.
  RefResult NotifyRefChanged(const Interval &changeInt, RefTargetHandle target, PartID &partID,
                             RefMessage message) override;

private:
  void growSlotTables();

  // The first slot of each material id, made when a shade first asks after the block changed:
  // shading looks a slot up for every sample, and the block answers a read slowly.
  const std::unordered_map<int, int> &slotsByID();
  std::unordered_map<int, int> slotsByID_;
  std::atomic<bool> slotsCurrent_{false};
  std::mutex slotsLock_;
};

// The class descriptor of MultiMtl.
ClassDesc2 *GetMultiMtlDesc();
