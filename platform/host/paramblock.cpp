/*
 * Holds the values of the parameters a descriptor lists: one entry for a plain parameter, any
 * number for a table. An entry has a constant value, a text, a key track and, for references, the
 * number of a slot in refs_. The typed GetValue and SetValue overloads for numbers and texts meet
 * in getValue and setValue, which check kind and index, call the accessor and handle keys;
 * references take a path of their own through slots that releaseEntry recycles. Save writes
 * values, then keys, and Load reads them in that order.
 */
#include "host/paramblock.h"

#include "host/iload.h"
#include "host/inode.h"
#include "host/remapdir.h"

#include <algorithm>
#include <cmath>

// Blends the number members together, since the kind of the value is not known here. Ints round to
// the nearest, halves away from zero: 3 to 6 at u = 0.5 gives 4.5, stored as 5.
PB2Value blend(const PB2Value &a, const PB2Value &b, float u) {
  PB2Value v;
  v.i = static_cast<int>(std::lround(a.i + (b.i - a.i) * u));
  v.f = a.f + (b.f - a.f) * u;
  v.p = a.p + (b.p - a.p) * u;
  return v;
}

namespace {

// value as a parameter of the other numeric kind holds it: ints and floats convert.
PB2Value convertNumber(PB2Value value, bool fromInt, bool toInt) {
  // Float to int drops the fraction: 2.9 becomes 2 and -2.9 becomes -2.
  if (fromInt && !toInt)
    value.f = static_cast<float>(value.i);
  else if (!fromInt && toInt)
    value.i = static_cast<int>(value.f);
  return value;
}

// value moved by the change from before to after, in the member that kind uses.
void shiftBy(PB2Value &value, const PB2Value &before, const PB2Value &after) {
  value.i += after.i - before.i;
  value.f += after.f - before.f;
  value.p = value.p + (after.p - before.p);
}

} // namespace

// A table has the kind of its elements. The kind decides which member of PB2Value counts and which
// typed overloads accept the parameter; None fits none of them.
IParamBlock2::Kind IParamBlock2::kindOf(ParamType2 type) {
  switch (baseType(type)) {
  case TYPE_INT:
  case TYPE_BOOL:
  case TYPE_INDEX:
  case TYPE_RADIOBTN_INDEX:
  case TYPE_TIMEVALUE:
    return Kind::Int;
  case TYPE_FLOAT:
  case TYPE_ANGLE:
  case TYPE_PCNT_FRAC:
  case TYPE_WORLD:
  case TYPE_COLOR_CHANNEL:
    return Kind::Float;
  case TYPE_POINT3:
  case TYPE_RGBA:
  case TYPE_HSV:
    return Kind::Point;
  case TYPE_STRING:
  case TYPE_FILENAME:
    return Kind::Text;
  case TYPE_MTL:
  case TYPE_TEXMAP:
  case TYPE_BITMAP:
  case TYPE_INODE:
  case TYPE_REFTARG:
    return Kind::Ref;
  default:
    return Kind::None;
  }
}

// params_ follows the descriptor's order, so the index IDtoIndex gives also finds the parameter
// here. The block keeps pointers to the descriptor's definitions, so the descriptor must outlive
// it. Tables start empty, and no accessor is called for the defaults.
IParamBlock2::IParamBlock2(ParamBlockDesc2 *desc, ReferenceMaker *owner)
    : desc_(desc), owner_(owner) {
  for (int i = 0; i < desc_->Count(); ++i) {
    const ParamDef &def = desc_->paramDefAt(i);
    Param param{&def, {}};
    if (!isTabType(def.type))
      param.entries.push_back(makeEntry(def));
    params_.push_back(std::move(param));
  }
}

// The default text is copied into the entry's own string; a null default becomes an empty one.
IParamBlock2::Entry IParamBlock2::makeEntry(const ParamDef &def) const {
  Entry entry;
  entry.value = def.def;
  entry.text = def.def.s != nullptr ? def.def.s : "";
  return entry;
}

std::string IParamBlock2::GetLocalName(ParamID id, int tabIndex) {
  const ParamDef *def = GetParamDef(id);
  if (def == nullptr)
    return {};
  if ((def->flags & P_COMPUTED_NAME) != 0 && def->accessor != nullptr)
    return def->accessor->GetLocalName(owner_, id, tabIndex);
  return def->int_name ? def->int_name : "";
}

ParamID IParamBlock2::findParamByName(const char *name) const {
  return desc_->IndextoID(desc_->NameToIndex(name));
}

int IParamBlock2::GetParameterType(ParamID id) const {
  const ParamDef *def = desc_->GetParamDef(id);
  return def != nullptr ? def->type : -1;
}

IParamBlock2::Param *IParamBlock2::findParam(ParamID id) {
  int i = desc_->IDtoIndex(id);
  return i < 0 ? nullptr : &params_[static_cast<size_t>(i)];
}

// Null for an unknown id, an index out of range or the wrong kind. The pointer leads into the
// entries vector, so it holds only until the table is resized or its entries are replaced.
IParamBlock2::Entry *IParamBlock2::findEntry(ParamID id, int tabIndex, Kind kind, Param *&param) {
  param = findParam(id);
  if (param == nullptr || tabIndex < 0 || tabIndex >= static_cast<int>(param->entries.size()))
    return nullptr;
  if (kindOf(param->def->type) != kind)
    return nullptr;
  return &param->entries[static_cast<size_t>(tabIndex)];
}

int IParamBlock2::Count(ParamID id) const {
  int i = desc_->IDtoIndex(id);
  return i < 0 ? 0 : static_cast<int>(params_[static_cast<size_t>(i)].entries.size());
}

// Refuses plain parameters and takes a negative n as 0. Dependents are told even when the count
// was already n, so a handler that calls this on a change must check the count first or it would
// recurse without end.
BOOL IParamBlock2::SetCount(ParamID id, int n) {
  Param *param = findParam(id);
  if (param == nullptr || !isTabType(param->def->type))
    return FALSE;
  n = std::max(n, 0);
  while (static_cast<int>(param->entries.size()) > n) {
    // The slot is given back before the entry goes, since the entry holds the only record of its
    // number.
    releaseEntry(param->entries.back());
    param->entries.pop_back();
  }
  while (static_cast<int>(param->entries.size()) < n)
    param->entries.push_back(makeEntry(*param->def));
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  return TRUE;
}

// Frees the entry's slot without shrinking refs_, so the slot numbers in other entries stay right;
// a later SetValue reuses it. Setting ref to -1 keeps a second release from listing the slot
// twice.
void IParamBlock2::releaseEntry(Entry &entry) {
  if (entry.ref < 0)
    return;
  DeleteReference(entry.ref);
  freeRefs_.push_back(entry.ref);
  entry.ref = -1;
}

// Tables end up empty and plain parameters return to their defaults; keys go with the old entries.
// References held by the owner (P_OWNERS_REF) are left alone, since their entries have no slot
// here.
void IParamBlock2::ResetAll(BOOL, BOOL callSetHandlers) {
  for (Param &param : params_) {
    const ParamDef &def = *param.def;
    for (Entry &entry : param.entries)
      releaseEntry(entry);
    param.entries.clear();
    if (isTabType(def.type))
      continue;
    param.entries.push_back(makeEntry(def));
    // Handlers run inside the loop, so while one runs, the parameters after its own still have
    // their old values.
    if (callSetHandlers && def.accessor != nullptr && kindOf(def.type) != Kind::Ref) {
      PB2Value value = def.def;
      def.accessor->Set(value, owner_, def.ID, 0, 0);
    }
  }
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

// The value comes from the entry, or from the default for a transient parameter; keys override it,
// and the accessor has the last word on value and validity. On failure value and valid stay as
// they were.
BOOL IParamBlock2::getValue(ParamID id, TimeValue t, Kind kind, PB2Value &value, Interval &valid,
                            int tabIndex) {
  Param *param = nullptr;
  Entry *entry = findEntry(id, tabIndex, kind, param);
  if (entry == nullptr)
    return FALSE;
  const ParamDef &def = *param->def;
  // A transient value lives in the accessor only; it starts from the default.
  Interval validity = FOREVER;
  PB2Value result = (def.flags & P_TRANSIENT) ? def.def : entry->value;
  if (entry->keys.NumKeys() > 0)
    result = entry->keys.Value(t, &validity);
  // Set after the keys, because their value replaces the whole result. The pointer leads into the
  // entry's text and holds only until that text changes or the entry goes.
  if (!(def.flags & P_TRANSIENT))
    result.s = entry->text.c_str();
  if (def.accessor != nullptr)
    def.accessor->Get(result, owner_, id, tabIndex, t, validity);
  value = result;
  // The validity is intersected, not assigned, so a caller can pass one interval through several
  // reads and end with the range common to them.
  valid &= validity;
  return TRUE;
}

// Normalizes booleans, calls the accessor, updates the keys, then stores the constant and
// notifies. The constant is stored even when the parameter has keys, although reads then take the
// keys' value.
BOOL IParamBlock2::setValue(ParamID id, TimeValue t, Kind kind, PB2Value value, int tabIndex) {
  Param *param = nullptr;
  Entry *entry = findEntry(id, tabIndex, kind, param);
  if (entry == nullptr)
    return FALSE;
  const ParamDef &def = *param->def;
  if (baseType(def.type) == TYPE_BOOL)
    value.i = value.i != 0;
  if (def.accessor != nullptr)
    def.accessor->Set(value, owner_, id, tabIndex, t);
  KeyTrack<PB2Value> &keys = entry->keys;
  if ((def.flags & P_ANIMATABLE) && kind != Kind::Text && Animating()) {
    // A first key away from time 0 also pins the old value at 0, so the change becomes an
    // animation: a constant 5 set to 9 at tick 100 gives keys 5 at 0 and 9 at 100.
    if (keys.NumKeys() == 0 && t != 0)
      keys.SetKey(0, entry->value);
    keys.SetKey(t, value);
  } else if (keys.NumKeys() > 0) {
    // Outside animation the whole curve moves so that it passes through value at t. With keys 10
    // at 0 and 20 at 100, setting 26 at 100 shifts both by 6, to 16 and 26. The old value is read
    // before the loop because the loop changes the track.
    const PB2Value before = keys.Value(t);
    for (int k = 0; k < keys.NumKeys(); ++k) {
      PB2Value moved = keys.keyValue(k);
      shiftBy(moved, before, value);
      keys.SetKey(keys.keyTime(k), moved);
    }
  }
  if (!(def.flags & P_TRANSIENT)) {
    // The entry keeps its own copy of the text and drops the pointer, which need not outlive the
    // call.
    entry->value = value;
    entry->text = value.s != nullptr ? value.s : "";
    entry->value.s = nullptr;
  }
  // Set ahead of the notification, so whatever it reaches already finds the id of this parameter.
  lastNotified_ = id;
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  return TRUE;
}

template <class T>
BOOL IParamBlock2::getField(ParamID id, TimeValue t, Kind kind, T PB2Value::*field, T &value,
                            Interval &valid, int tabIndex) {
  PB2Value v;
  if (!getValue(id, t, kind, v, valid, tabIndex))
    return FALSE;
  value = v.*field;
  return TRUE;
}

template <class T>
BOOL IParamBlock2::setField(ParamID id, TimeValue t, Kind kind, T PB2Value::*field, T value,
                            int tabIndex) {
  PB2Value v;
  v.*field = value;
  return setValue(id, t, kind, v, tabIndex);
}

// Drops the validity and turns a failed read into zero. GetStr therefore gives null for an unknown
// id or wrong kind, while an existing text parameter gives at least an empty string.
template <class T>
T IParamBlock2::valueOrZero(ParamID id, TimeValue t, int tabIndex) {
  T value{};
  Interval valid;
  return GetValue(id, t, value, valid, tabIndex) ? value : T();
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, int &value, Interval &valid, int tabIndex) {
  return getField(id, t, Kind::Int, &PB2Value::i, value, valid, tabIndex);
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, float &value, Interval &valid, int tabIndex) {
  return getField(id, t, Kind::Float, &PB2Value::f, value, valid, tabIndex);
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Point3 &value, Interval &valid, int tabIndex) {
  return getField(id, t, Kind::Point, &PB2Value::p, value, valid, tabIndex);
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Color &value, Interval &valid, int tabIndex) {
  Point3 p;
  if (!GetValue(id, t, p, valid, tabIndex))
    return FALSE;
  value = Color(p.x, p.y, p.z);
  return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, const char *&value, Interval &valid,
                            int tabIndex) {
  PB2Value v;
  if (!getValue(id, t, Kind::Text, v, valid, tabIndex))
    return FALSE;
  value = v.s != nullptr ? v.s : "";
  return TRUE;
}

// References have no keys and pass no accessor, so the time is ignored and the validity is left
// untouched.
BOOL IParamBlock2::GetValue(ParamID id, TimeValue, ReferenceTarget *&value, Interval &,
                            int tabIndex) {
  Param *param = nullptr;
  Entry *entry = findEntry(id, tabIndex, Kind::Ref, param);
  if (entry == nullptr)
    return FALSE;
  // Such a parameter is only a view of one of the owner's own references, found by refno; the
  // block has no slot for it.
  if (param->def->flags & P_OWNERS_REF)
    value = owner_ != nullptr ? owner_->GetReference(param->def->refno) : nullptr;
  else
    value = entry->ref >= 0 ? refs_[static_cast<size_t>(entry->ref)] : nullptr;
  return TRUE;
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, int value, int tabIndex) {
  return setField(id, t, Kind::Int, &PB2Value::i, value, tabIndex);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, float value, int tabIndex) {
  return setField(id, t, Kind::Float, &PB2Value::f, value, tabIndex);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Point3 &value, int tabIndex) {
  return setField(id, t, Kind::Point, &PB2Value::p, value, tabIndex);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Color &value, int tabIndex) {
  return SetValue(id, t, Point3(value.r, value.g, value.b), tabIndex);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const char *value, int tabIndex) {
  return setField(id, t, Kind::Text, &PB2Value::s, value, tabIndex);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue, ReferenceTarget *value, int tabIndex) {
  Param *param = nullptr;
  Entry *entry = findEntry(id, tabIndex, Kind::Ref, param);
  if (entry == nullptr)
    return FALSE;
  if (param->def->flags & P_OWNERS_REF) {
    if (owner_ == nullptr || owner_->ReplaceReference(param->def->refno, value) != REF_SUCCEED)
      return FALSE;
  } else {
    // An entry gets a slot at its first set and keeps it, even when later set to null. Freed slots
    // are used first; otherwise one is appended: with 3 slots in use, the new one is number 3. It
    // must exist before ReplaceReference, because SetReference ignores a number out of range.
    if (entry->ref < 0 && freeRefs_.empty()) {
      entry->ref = NumRefs();
      refs_.push_back(nullptr);
    } else if (entry->ref < 0) {
      entry->ref = freeRefs_.back();
      freeRefs_.pop_back();
    }
    if (ReplaceReference(entry->ref, value) != REF_SUCCEED)
      return FALSE;
  }
  lastNotified_ = id;
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  return TRUE;
}

int IParamBlock2::GetInt(ParamID id, TimeValue t, int tabIndex) {
  return valueOrZero<int>(id, t, tabIndex);
}

float IParamBlock2::GetFloat(ParamID id, TimeValue t, int tabIndex) {
  return valueOrZero<float>(id, t, tabIndex);
}

Point3 IParamBlock2::GetPoint3(ParamID id, TimeValue t, int tabIndex) {
  return valueOrZero<Point3>(id, t, tabIndex);
}

Color IParamBlock2::GetColor(ParamID id, TimeValue t, int tabIndex) {
  return valueOrZero<Color>(id, t, tabIndex);
}

const char *IParamBlock2::GetStr(ParamID id, TimeValue t, int tabIndex) {
  return valueOrZero<const char *>(id, t, tabIndex);
}

ReferenceTarget *IParamBlock2::GetReferenceTarget(ParamID id, TimeValue t, int tabIndex) {
  return valueOrZero<ReferenceTarget *>(id, t, tabIndex);
}

SClass_ID IParamBlock2::SuperClassID() { return PARAMETER_BLOCK2_CLASS_ID; }

Class_ID IParamBlock2::ClassID() { return Class_ID(PARAMETER_BLOCK2_CLASS_ID, 0); }

void IParamBlock2::GetClassName(std::string &name) { name = "ParamBlock2"; }

RefTargetHandle IParamBlock2::GetReference(int i) {
  return i >= 0 && i < NumRefs() ? refs_[static_cast<size_t>(i)] : nullptr;
}

// A deleted target is passed on as an ordinary change, so dependents read the parameter again;
// other messages are just acknowledged.
RefResult IParamBlock2::NotifyRefChanged(const Interval &, RefTargetHandle, PartID &, RefMessage message) {
  if (message == REFMSG_TARGET_DELETED) NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  return REF_SUCCEED;
}

// Only stores the pointer. Setting a target goes through ReplaceReference, which also keeps the
// dependency up to date.
void IParamBlock2::SetReference(int i, RefTargetHandle target) {
  if (i >= 0 && i < NumRefs())
    refs_[static_cast<size_t>(i)] = target;
}

IParamBlock2 *CreateParameterBlock2(ParamBlockDesc2 *desc, ReferenceMaker *owner) {
  return desc != nullptr ? new IParamBlock2(desc, owner) : nullptr;
}

// Copies a parameter's value, and for numbers and points its keys, into a plain parameter of this
// block. Ints and floats convert into each other. A table is refused as destination; as source it
// gives its first entry.
BOOL IParamBlock2::Assign(ParamID id, IParamBlock2 *source, ParamID sourceId) {
  if (source == nullptr)
    return FALSE;
  const int type = GetParameterType(id), sourceType = source->GetParameterType(sourceId);
  if (type < 0 || sourceType < 0 || isTabType(static_cast<ParamType2>(type)))
    return FALSE;
  const Kind kind = kindOf(static_cast<ParamType2>(type));
  const Kind sourceKind = kindOf(static_cast<ParamType2>(sourceType));
  const bool numbers = (kind == Kind::Int || kind == Kind::Float) && (sourceKind == Kind::Int || sourceKind == Kind::Float);
  if (numbers || kind == Kind::Point) {
    Param *param = nullptr, *sourceParam = nullptr;
    Entry *entry = findEntry(id, 0, kind, param);
    Entry *sourceEntry = source->findEntry(sourceId, 0, sourceKind, sourceParam);
    if (entry == nullptr || sourceEntry == nullptr)
      return FALSE;
    const bool fromInt = sourceKind == Kind::Int, toInt = kind == Kind::Int;
    const KeyTrack<PB2Value> &from = sourceEntry->keys;
    // The converted keys are collected in a track of their own before the destination's are
    // cleared, so assigning a parameter to itself does not lose them.
    KeyTrack<PB2Value> keys{PB2Value{}};
    for (int k = 0; k < from.NumKeys(); ++k)
      keys.SetKey(from.keyTime(k), convertNumber(from.keyValue(k), fromInt, toInt));
    // With the old keys gone, setValue has no curve to shift. In animation mode it may add a key
    // at 0, which the collected track then replaces.
    entry->keys = KeyTrack<PB2Value>{PB2Value{}};
    if (!setValue(id, 0, kind, convertNumber(sourceEntry->value, fromInt, toInt), 0))
      return FALSE;
    entry->keys = std::move(keys);
    // setValue notified before the keys were in place, so dependents are told once more.
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    return TRUE;
  }
  if (kind != sourceKind)
    return FALSE;
  Interval valid = FOREVER;
  switch (kind) {
  case Kind::Text: {
    const char *value = nullptr;
    if (!source->GetValue(sourceId, 0, value, valid))
      return FALSE;
    // The text belongs to the source and may be overwritten by the set when both parameters are
    // the same, hence the copy.
    const std::string copy = value;
    return SetValue(id, 0, copy.c_str());
  }
  case Kind::Ref: {
    ReferenceTarget *value = nullptr;
    // The target itself is shared, not cloned.
    return source->GetValue(sourceId, 0, value, valid) && SetValue(id, 0, value);
  }
  default:
    return FALSE;
  }
}

namespace {

// Slots of reference entries past this are damage, not data.
constexpr int32_t maxRefSlot = 1 << 16;

} // namespace

// Writes the block id and parameter count, then for each parameter its id, type, entry count and
// values, and the keys last. Transient parameters and the owner's references are left out; the
// count and the loop must skip the same ones, or Load would read out of step.
IOResult IParamBlock2::Save(ISave *isave) {
  uint32_t saved = 0;
  for (const Param &param : params_)
    if (!(param.def->flags & (P_TRANSIENT | P_OWNERS_REF)))
      ++saved;
  if (writeU16(isave, static_cast<uint16_t>(ID())) != IO_OK || writeU32(isave, saved) != IO_OK)
    return IO_ERROR;
  for (const Param &param : params_) {
    const ParamDef &def = *param.def;
    if (def.flags & (P_TRANSIENT | P_OWNERS_REF))
      continue;
    if (writeU16(isave, static_cast<uint16_t>(def.ID)) != IO_OK || writeI32(isave, def.type) != IO_OK ||
        writeU32(isave, static_cast<uint32_t>(param.entries.size())) != IO_OK)
      return IO_ERROR;
    for (const Entry &entry : param.entries) {
      IOResult result = IO_OK;
      switch (kindOf(def.type)) {
      case Kind::Int:
        result = writeI32(isave, entry.value.i);
        break;
      case Kind::Float:
        result = writeF32(isave, entry.value.f);
        break;
      case Kind::Point:
        for (float v : {entry.value.p.x, entry.value.p.y, entry.value.p.z})
          if (writeF32(isave, v) != IO_OK)
            result = IO_ERROR;
        break;
      case Kind::Text:
        result = writeText(isave, entry.text);
        break;
      case Kind::Ref:
        // The slot number is written, not the target; an empty slot is saved as -1, so after
        // loading the entry has no slot.
        result = writeI32(isave, entry.ref >= 0 && refs_[static_cast<size_t>(entry.ref)] != nullptr ? entry.ref : -1);
        break;
      case Kind::None:
        break;
      }
      if (result != IO_OK)
        return IO_ERROR;
    }
  }
  return saveKeys(isave);
}

namespace {

// Numbers other than points write both the int and the float member, whichever one the type uses;
// readNumber must read the same fields in the same order.
IOResult writeNumber(ISave *isave, const PB2Value &value, ParamType2 type) {
  switch (baseType(type)) {
  case TYPE_POINT3:
  case TYPE_RGBA:
  case TYPE_HSV:
    for (float v : {value.p.x, value.p.y, value.p.z})
      if (writeF32(isave, v) != IO_OK)
        return IO_ERROR;
    return IO_OK;
  default:
    return writeI32(isave, value.i) == IO_OK && writeF32(isave, value.f) == IO_OK ? IO_OK : IO_ERROR;
  }
}

IOResult readNumber(ILoad *iload, PB2Value &value, ParamType2 type) {
  switch (baseType(type)) {
  case TYPE_POINT3:
  case TYPE_RGBA:
  case TYPE_HSV:
    for (float *v : {&value.p.x, &value.p.y, &value.p.z})
      if (readF32(iload, *v) != IO_OK)
        return IO_ERROR;
    return IO_OK;
  default:
    return readI32(iload, value.i) == IO_OK && readF32(iload, value.f) == IO_OK ? IO_OK : IO_ERROR;
  }
}

} // namespace

int IParamBlock2::NumKeys(ParamID id, int tabIndex) {
  Param *param = findParam(id);
  if (param == nullptr || tabIndex < 0 || tabIndex >= static_cast<int>(param->entries.size()))
    return 0;
  return param->entries[static_cast<size_t>(tabIndex)].keys.NumKeys();
}

// After the values: the count of keyed entries, then per entry its parameter id, type, entry
// index and key count, and each key's tick and value.
IOResult IParamBlock2::saveKeys(ISave *isave) const {
  // The count comes first in the data, so keyed entries are counted ahead. Transient parameters
  // are included here, although their values are not saved.
  uint32_t keyed = 0;
  for (const Param &param : params_)
    for (const Entry &entry : param.entries)
      if (entry.keys.NumKeys() > 0)
        ++keyed;
  if (writeU32(isave, keyed) != IO_OK)
    return IO_ERROR;
  for (const Param &param : params_)
    for (size_t e = 0; e < param.entries.size(); ++e) {
      const KeyTrack<PB2Value> &keys = param.entries[e].keys;
      if (keys.NumKeys() == 0)
        continue;
      if (writeU16(isave, static_cast<uint16_t>(param.def->ID)) != IO_OK || writeI32(isave, param.def->type) != IO_OK ||
          writeU32(isave, static_cast<uint32_t>(e)) != IO_OK || writeU32(isave, static_cast<uint32_t>(keys.NumKeys())) != IO_OK)
        return IO_ERROR;
      for (int k = 0; k < keys.NumKeys(); ++k)
        if (writeI32(isave, keys.keyTime(k)) != IO_OK || writeNumber(isave, keys.keyValue(k), param.def->type) != IO_OK)
          return IO_ERROR;
    }
  return IO_OK;
}

// Runs after the values, because a key track is matched to an entry by index and the tables must
// have their loaded length by then.
IOResult IParamBlock2::loadKeys(ILoad *iload) {
  // Blocks saved before parameters had keys end with their values.
  if (iload->bytesLeftInChunk() == 0)
    return IO_OK;
  uint32_t keyed = 0;
  if (readU32(iload, keyed) != IO_OK || keyed > iload->bytesLeftInChunk())
    return IO_ERROR;
  for (uint32_t n = 0; n < keyed; ++n) {
    uint16_t id = 0;
    int32_t type = 0;
    uint32_t entryIndex = 0, count = 0;
    // A key takes a 4-byte tick and at least 8 bytes of value, so a count above an eighth of the
    // bytes left is damage; with 80 bytes left, 11 keys are refused before any is read.
    if (readU16(iload, id) != IO_OK || readI32(iload, type) != IO_OK || readU32(iload, entryIndex) != IO_OK ||
        readU32(iload, count) != IO_OK || count > iload->bytesLeftInChunk() / 8)
      return IO_ERROR;
    const Kind kind = kindOf(static_cast<ParamType2>(type));
    if (kind != Kind::Int && kind != Kind::Float && kind != Kind::Point)
      return IO_ERROR;
    // The track is read in full before its parameter is looked up. One with an unknown id, another
    // type or an entry out of range is dropped, and reading goes on at the right place.
    KeyTrack<PB2Value> keys{PB2Value{}};
    for (uint32_t k = 0; k < count; ++k) {
      int32_t time = 0;
      PB2Value value;
      if (readI32(iload, time) != IO_OK || readNumber(iload, value, static_cast<ParamType2>(type)) != IO_OK)
        return IO_ERROR;
      if (baseType(static_cast<ParamType2>(type)) == TYPE_BOOL)
        value.i = value.i != 0;
      keys.SetKey(time, value);
    }
    Param *param = findParam(static_cast<ParamID>(id));
    if (param != nullptr && param->def->type == type && entryIndex < param->entries.size())
      param->entries[entryIndex].keys = std::move(keys);
  }
  return IO_OK;
}

// Reads by the type in the file, not the one defined now, so values of a parameter that has since
// gone or changed can still be read past.
IOResult IParamBlock2::loadEntries(ILoad *iload, ParamType2 type, uint32_t count, std::vector<Entry> &entries) {
  for (uint32_t k = 0; k < count; ++k) {
    Entry entry;
    IOResult result = IO_OK;
    switch (kindOf(type)) {
    case Kind::Int:
      result = readI32(iload, entry.value.i);
      break;
    case Kind::Float:
      result = readF32(iload, entry.value.f);
      break;
    case Kind::Point:
      for (float *v : {&entry.value.p.x, &entry.value.p.y, &entry.value.p.z})
        if (readF32(iload, *v) != IO_OK)
          result = IO_ERROR;
      break;
    case Kind::Text:
      result = readText(iload, entry.text);
      break;
    case Kind::Ref:
      result = readI32(iload, entry.ref);
      // Load sizes a table by the highest slot number, so the limit also bounds that memory.
      if (result == IO_OK && (entry.ref < -1 || entry.ref >= maxRefSlot))
        result = IO_ERROR;
      break;
    case Kind::None:
      // The length of such an entry is unknown, so nothing after it could be found.
      result = IO_ERROR;
      break;
    }
    if (result != IO_OK)
      return IO_ERROR;
    entries.push_back(std::move(entry));
  }
  return IO_OK;
}

// Parameters that no longer match keep their current values, while damaged data ends the load with
// an error; parameters replaced up to then stay replaced. Values are stored without calling
// accessors.
IOResult IParamBlock2::Load(ILoad *iload) {
  uint16_t blockId = 0;
  uint32_t count = 0;
  if (readU16(iload, blockId) != IO_OK || readU32(iload, count) != IO_OK)
    return IO_ERROR;
  std::vector<bool> slotUsed;
  for (uint32_t n = 0; n < count; ++n) {
    uint16_t id = 0;
    int32_t type = 0;
    uint32_t entryCount = 0;
    if (readU16(iload, id) != IO_OK || readI32(iload, type) != IO_OK || readU32(iload, entryCount) != IO_OK ||
        entryCount > iload->bytesLeftInChunk())
      return IO_ERROR;
    std::vector<Entry> entries;
    if (loadEntries(iload, static_cast<ParamType2>(type), entryCount, entries) != IO_OK)
      return IO_ERROR;
    // Two entries may not share a slot, since releasing one would empty it under the other. Slots
    // of parameters skipped below are marked as well.
    for (const Entry &entry : entries) {
      if (entry.ref < 0)
        continue;
      if (slotUsed.size() <= static_cast<size_t>(entry.ref))
        slotUsed.resize(static_cast<size_t>(entry.ref) + 1, false);
      if (slotUsed[static_cast<size_t>(entry.ref)])
        return IO_ERROR;
      slotUsed[static_cast<size_t>(entry.ref)] = true;
    }
    Param *param = findParam(static_cast<ParamID>(id));
    // The entries have been read already, so skipping the parameter leaves the reader at the next
    // one.
    if (param == nullptr || param->def->type != type || (param->def->flags & (P_TRANSIENT | P_OWNERS_REF)) ||
        (!isTabType(param->def->type) && entries.size() != 1))
      continue;
    for (Entry &old : param->entries)
      releaseEntry(old);
    if (baseType(param->def->type) == TYPE_BOOL)
      for (Entry &entry : entries)
        entry.value.i = entry.value.i != 0;
    param->entries = std::move(entries);
  }
  if (loadKeys(iload) != IO_OK)
    return IO_ERROR;
  // Reference slots the file uses are restored by the scene file; the rest are free.
  if (refs_.size() < slotUsed.size())
    refs_.resize(slotUsed.size(), nullptr);
  // The list is rebuilt because the releases above added slots the file may use. If the file uses
  // slots 0 and 2 and nothing is referenced yet, only slot 1 is free.
  freeRefs_.clear();
  for (size_t slot = 0; slot < refs_.size(); ++slot)
    if ((slot >= slotUsed.size() || !slotUsed[slot]) && refs_[slot] == nullptr)
      freeRefs_.push_back(static_cast<int>(slot));
  return IO_OK;
}

namespace {

// Nodes are not copied with a block that picks them: the copy picks the same node, or the node's
// own copy when the clone copies it too.
ReferenceTarget *cloneOrShare(ReferenceTarget *target, RemapDir &remap) {
  if (target->SuperClassID() != BASENODE_CLASS_ID) return remap.CloneRef(target);
  ReferenceTarget *copy = remap.FindMapping(target);
  return copy != nullptr ? copy : target;
}

}  // namespace

// The copy shares the descriptor and belongs to the owner's copy if the clone already has one,
// else to the same owner.
ReferenceTarget *IParamBlock2::Clone(RemapDir &remap) {
  ReferenceMaker *owner = owner_;
  if (auto *target = dynamic_cast<ReferenceTarget *>(owner_))
    if (ReferenceTarget *copy = remap.FindMapping(target))
      owner = copy;
  auto *copy = new IParamBlock2(desc_, owner);
  // Same slot count and free list as here, because the copied entries carry their slot numbers
  // over unchanged.
  copy->refs_.assign(refs_.size(), nullptr);
  copy->freeRefs_ = freeRefs_;
  for (size_t i = 0; i < params_.size(); ++i)
    copy->params_[i].entries = params_[i].entries;
  BaseClone(this, copy, remap);
  // Each target goes in through ReplaceReference rather than straight into refs_, so that the copy
  // is registered as its dependent.
  for (int i = 0; i < NumRefs(); ++i)
    if (ReferenceTarget *target = refs_[static_cast<size_t>(i)])
      copy->ReplaceReference(i, cloneOrShare(target, remap));
  return copy;
}
