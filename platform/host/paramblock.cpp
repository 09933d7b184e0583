#include "host/paramblock.h"

#include <algorithm>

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

IParamBlock2::Entry IParamBlock2::makeEntry(const ParamDef &def) const {
  Entry entry;
  entry.value = def.def;
  entry.text = def.def.s != nullptr ? def.def.s : "";
  return entry;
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

BOOL IParamBlock2::SetCount(ParamID id, int n) {
  Param *param = findParam(id);
  if (param == nullptr || !isTabType(param->def->type))
    return FALSE;
  n = std::max(n, 0);
  while (static_cast<int>(param->entries.size()) > n) {
    releaseEntry(param->entries.back());
    param->entries.pop_back();
  }
  while (static_cast<int>(param->entries.size()) < n)
    param->entries.push_back(makeEntry(*param->def));
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  return TRUE;
}

void IParamBlock2::releaseEntry(Entry &entry) {
  if (entry.ref < 0)
    return;
  DeleteReference(entry.ref);
  freeRefs_.push_back(entry.ref);
  entry.ref = -1;
}

void IParamBlock2::ResetAll(BOOL, BOOL callSetHandlers) {
  for (Param &param : params_) {
    const ParamDef &def = *param.def;
    for (Entry &entry : param.entries)
      releaseEntry(entry);
    param.entries.clear();
    if (isTabType(def.type))
      continue;
    param.entries.push_back(makeEntry(def));
    if (callSetHandlers && def.accessor != nullptr && kindOf(def.type) != Kind::Ref) {
      PB2Value value = def.def;
      def.accessor->Set(value, owner_, def.ID, 0, 0);
    }
  }
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

BOOL IParamBlock2::getValue(ParamID id, TimeValue t, Kind kind, PB2Value &value, Interval &valid,
                            int tabIndex) {
  Param *param = nullptr;
  Entry *entry = findEntry(id, tabIndex, kind, param);
  if (entry == nullptr)
    return FALSE;
  const ParamDef &def = *param->def;
  // A transient value lives in the accessor only; it starts from the default.
  PB2Value result = (def.flags & P_TRANSIENT) ? def.def : entry->value;
  if (!(def.flags & P_TRANSIENT))
    result.s = entry->text.c_str();
  Interval validity = FOREVER;
  if (def.accessor != nullptr)
    def.accessor->Get(result, owner_, id, tabIndex, t, validity);
  value = result;
  valid &= validity;
  return TRUE;
}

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
  if (!(def.flags & P_TRANSIENT)) {
    entry->value = value;
    entry->text = value.s != nullptr ? value.s : "";
    entry->value.s = nullptr;
  }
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

BOOL IParamBlock2::GetValue(ParamID id, TimeValue, ReferenceTarget *&value, Interval &,
                            int tabIndex) {
  Param *param = nullptr;
  Entry *entry = findEntry(id, tabIndex, Kind::Ref, param);
  if (entry == nullptr)
    return FALSE;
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

void IParamBlock2::SetReference(int i, RefTargetHandle target) {
  if (i >= 0 && i < NumRefs())
    refs_[static_cast<size_t>(i)] = target;
}

IParamBlock2 *CreateParameterBlock2(ParamBlockDesc2 *desc, ReferenceMaker *owner) {
  return desc != nullptr ? new IParamBlock2(desc, owner) : nullptr;
}
