// A parameter block: the values of one ParamBlockDesc2 for one owner. A value is the same at
// every time (valid FOREVER) until an animatable int, float, point or colour parameter is set
// in animate mode (AnimateOn), which gives it keys; reference parameters are references of the
// block.
#pragma once

#include "host/color.h"
#include "host/keytrack.h"
#include "host/paramblockdesc.h"
#include "host/reference.h"

#include <string>
#include <vector>

constexpr SClass_ID PARAMETER_BLOCK2_CLASS_ID = 0x82;

class IParamMap2;

class IParamBlock2 : public ReferenceTarget {
public:
  // A block with every parameter at its default (tables empty).
  IParamBlock2(ParamBlockDesc2 *desc, ReferenceMaker *owner);

  BlockID ID() const { return desc_->ID; }
  ParamBlockDesc2 *GetDesc() const { return desc_; }
  ReferenceMaker *GetOwner() const { return owner_; }
  int NumParams() const { return desc_->Count(); }
  // The id of parameter index i, or -1.
  ParamID IndextoID(int i) const { return desc_->IndextoID(i); }
  // The index of a parameter id, or -1 (also the test whether the id exists).
  int IDtoIndex(ParamID id) const { return desc_->IDtoIndex(id); }
  // The definition of a parameter id, or null.
  const ParamDef *GetParamDef(ParamID id) const { return desc_->GetParamDef(id); }
  // The name a rollout shows for a parameter: what its accessor answers for the owner when it has
  // P_COMPUTED_NAME and an accessor, else its script name; empty for an unknown id.
  std::string GetLocalName(ParamID id, int tabIndex = -1);
  // The id of the parameter with that script name, or -1.
  ParamID findParamByName(const char *name) const;
  // The type of a parameter, or -1 for an unknown id.
  int GetParameterType(ParamID id) const;

  // The entries of a table parameter; 1 for other parameters, 0 for unknown ids.
  int Count(ParamID id) const;
  // Resizes a table parameter: new entries take the default, dropped entries release their
  // references. FALSE for unknown ids and parameters that are not tables.
  BOOL SetCount(ParamID id, int n);

  // The value of entry tabIndex at t; valid is narrowed to the value's validity. FALSE, with
  // value and valid untouched, for an unknown id, an entry out of range or a value type that
  // the parameter does not hold (int: int, bool, index and time types; float: float, angle,
  // world, percent and channel; Point3 and Color: point, RGBA and HSV; text: string and file
  // name, valid until the next set; ReferenceTarget: material, map, bitmap, node and reftarg).
  // The parameter's accessor sees every value but references.
  BOOL GetValue(ParamID id, TimeValue t, int &value, Interval &valid, int tabIndex = 0);
  BOOL GetValue(ParamID id, TimeValue t, float &value, Interval &valid, int tabIndex = 0);
  BOOL GetValue(ParamID id, TimeValue t, Point3 &value, Interval &valid, int tabIndex = 0);
  BOOL GetValue(ParamID id, TimeValue t, Color &value, Interval &valid, int tabIndex = 0);
  BOOL GetValue(ParamID id, TimeValue t, const char *&value, Interval &valid, int tabIndex = 0);
  BOOL GetValue(ParamID id, TimeValue t, ReferenceTarget *&value, Interval &valid,
                int tabIndex = 0);

  // Stores the value of entry tabIndex and tells the dependents REFMSG_CHANGE: for all times, or
  // in animate mode, for an animatable parameter, as a key at t (the first key away from 0 also
  // keeps the old value as a key at 0). Outside animate mode a keyed parameter's keys all move by
  // the change at t. FALSE for the cases where GetValue fails, and for a reference that would
  // make a cycle.
  // Ranges are the rollout's business: values are stored as given. A null text is stored as
  // an empty one.
  BOOL SetValue(ParamID id, TimeValue t, int value, int tabIndex = 0);
  BOOL SetValue(ParamID id, TimeValue t, float value, int tabIndex = 0);
  BOOL SetValue(ParamID id, TimeValue t, const Point3 &value, int tabIndex = 0);
  BOOL SetValue(ParamID id, TimeValue t, const Color &value, int tabIndex = 0);
  BOOL SetValue(ParamID id, TimeValue t, const char *value, int tabIndex = 0);
  BOOL SetValue(ParamID id, TimeValue t, ReferenceTarget *value, int tabIndex = 0);

  // The rollout that shows the block; null while none does. Parameter maps set it.
  IParamMap2 *GetMap() const { return map_; }
  void SetMap(IParamMap2 *map) { map_ = map; }

  // The parameter whose value was last set, as its owner hears REFMSG_CHANGE for it; -1 before.
  ParamID LastNotifyParamID() const { return lastNotified_; }

  // Every parameter back to its default: tables emptied, the block's references released (the
  // owner's references of P_OWNERS_REF parameters are the owner's and stay). With
  // callSetHandlers every accessor of a value parameter sees the default through Set.
  // updateUI changes nothing: the headless host shows no rollout. Tells the dependents
  // REFMSG_CHANGE once.
  void ResetAll(BOOL updateUI = TRUE, BOOL callSetHandlers = TRUE);

  // Gives parameter id the value and keys of source's parameter sourceId (entry 0 of each), as
  // the host's assignment of one parameter to another does; ints and floats convert. FALSE when
  // either is missing or the kinds differ otherwise.
  BOOL Assign(ParamID id, IParamBlock2 *source, ParamID sourceId);

  // Shortcuts that answer 0, 0.0, the origin, black, null or null when GetValue fails.
  int GetInt(ParamID id, TimeValue t = 0, int tabIndex = 0);
  float GetFloat(ParamID id, TimeValue t = 0, int tabIndex = 0);
  Point3 GetPoint3(ParamID id, TimeValue t = 0, int tabIndex = 0);
  Color GetColor(ParamID id, TimeValue t = 0, int tabIndex = 0);
  const char *GetStr(ParamID id, TimeValue t = 0, int tabIndex = 0);
  ReferenceTarget *GetReferenceTarget(ParamID id, TimeValue t = 0, int tabIndex = 0);

  // The keys of entry tabIndex; 0 for an unkeyed or unknown one.
  int NumKeys(ParamID id, int tabIndex = 0);

  // The stored values by parameter id and type (transient parameters and the owner's
  // references left out), then the keys of keyed entries; a reference entry names the block
  // reference that holds it, which the scene file restores. Load skips parameters this block
  // does not have or holds as another type, and fails on data that is cut short or names a
  // reference twice.
  IOResult Save(ISave *isave) override;
  IOResult Load(ILoad *iload) override;
  // A block of the same description with the same values; its owner is the clone of this
  // block's owner when remap holds one, and its references are cloned through remap.
  ReferenceTarget *Clone(RemapDir &remap) override;

  SClass_ID SuperClassID() override;
  Class_ID ClassID() override;
  void GetClassName(std::string &name) override;
  int NumRefs() override { return static_cast<int>(refs_.size()); }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  // A held target that is being deleted is a change of the parameter that holds it: the block's
  // dependents hear REFMSG_CHANGE. Other messages pass on as they came.
  RefResult NotifyRefChanged(const Interval &changeInt, RefTargetHandle target, PartID &partID,
                             RefMessage message) override;

private:
  struct Entry {
    PB2Value value;
    std::string text;
    // The block reference holding this entry's target; -1 until one is needed.
    int ref = -1;
    // The animation of an int, float or point entry; no keys while it is not animated.
    KeyTrack<PB2Value> keys{PB2Value{}};
  };
  struct Param {
    const ParamDef *def;
    std::vector<Entry> entries;
  };

  enum class Kind { Int, Float, Point, Text, Ref, None };

  static Kind kindOf(ParamType2 type);

  Entry makeEntry(const ParamDef &def) const;
  Param *findParam(ParamID id);
  // The parameter of that id holding values of that kind, and its entry tabIndex; null when
  // either is missing.
  Entry *findEntry(ParamID id, int tabIndex, Kind kind, Param *&param);
  BOOL getValue(ParamID id, TimeValue t, Kind kind, PB2Value &value, Interval &valid, int tabIndex);
  BOOL setValue(ParamID id, TimeValue t, Kind kind, PB2Value value, int tabIndex);
  // getValue and setValue for a value that one field of PB2Value holds as it is.
  template <class T>
  BOOL getField(ParamID id, TimeValue t, Kind kind, T PB2Value::*field, T &value, Interval &valid,
                int tabIndex);
  template <class T>
  BOOL setField(ParamID id, TimeValue t, Kind kind, T PB2Value::*field, T value, int tabIndex);
  // What the shortcuts answer: the value GetValue gives, or T() when it fails.
  template <class T>
  T valueOrZero(ParamID id, TimeValue t, int tabIndex);
  void releaseEntry(Entry &entry);
  IOResult saveKeys(ISave *isave) const;
  IOResult loadKeys(ILoad *iload);
  // Reads the entries of one saved parameter of type into entries; ref slots go to slots.
  static IOResult loadEntries(ILoad *iload, ParamType2 type, uint32_t count, std::vector<Entry> &entries);

  ParamBlockDesc2 *desc_;
  ReferenceMaker *owner_;
  std::vector<Param> params_;
  // Reference slots of entries; released slots stay null until reused.
  std::vector<RefTargetHandle> refs_;
  std::vector<int> freeRefs_;
  ParamID lastNotified_ = -1;
  IParamMap2 *map_ = nullptr;
};

// A new block of desc for owner, at its defaults; the caller makes it a reference of owner.
IParamBlock2 *CreateParameterBlock2(ParamBlockDesc2 *desc, ReferenceMaker *owner);
