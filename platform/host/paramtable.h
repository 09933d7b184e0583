// Builders for the parameter tables of the host's own classes: a definition from its id,
// script name, type and default, and a range, without spelling out every member (aggregate
// initializers that skip members trip -Wmissing-field-initializers).
#pragma once

#include "host/paramdef.h"

#include <cstddef>

inline PB2Value intValue(int i) {
  PB2Value v;
  v.i = i;
  return v;
}

inline PB2Value floatValue(float f) {
  PB2Value v;
  v.f = f;
  return v;
}

inline PB2Value pointValue(const Point3 &p) {
  PB2Value v;
  v.p = p;
  return v;
}

inline PB2Value textValue(const char *s) {
  PB2Value v;
  v.s = s;
  return v;
}

inline ParamDef paramDef(ParamID id, const char *name, ParamType2 type, const PB2Value &def = PB2Value()) {
  ParamDef d;
  d.ID = id;
  d.int_name = name;
  d.type = type;
  d.def = def;
  return d;
}

inline ParamDef ranged(ParamDef d, const PB2Value &low, const PB2Value &high) {
  d.has_range = true;
  d.range_low = low;
  d.range_high = high;
  return d;
}

// The definition with its rollout control: type, the dialog's control ids, the spinner's step
// (0 automatic) and its edit field.
template <size_t N>
ParamDef control(ParamDef d, ControlType2 type, const int (&ids)[N], float step = 0.0f,
                 EditSpinnerType edit = EDITTYPE_FLOAT) {
  d.ctrl_type = type;
  d.ctrl_count = static_cast<int>(N);
  d.ctrl_IDs = ids;
  d.spin_scale = step;
  d.spin_type = edit;
  return d;
}

inline ParamDef animatable(ParamDef d) {
  d.flags |= P_ANIMATABLE;
  return d;
}
