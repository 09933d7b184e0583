// Parameter definitions of host parameter blocks: one row of a block's table.
#pragma once

#include "host/interval.h"
#include "host/point.h"

#include <string>

class ParamDimension;
class ReferenceMaker;

typedef short ParamID;
typedef short BlockID;

enum ParamType2 : int {
  TYPE_FLOAT = 0,
  TYPE_INT = 1,
  TYPE_RGBA = 2,
  TYPE_POINT3 = 3,
  TYPE_BOOL = 4,
  TYPE_ANGLE = 5,
  TYPE_PCNT_FRAC = 6,
  TYPE_WORLD = 7,
  TYPE_STRING = 8,
  TYPE_FILENAME = 9,
  TYPE_HSV = 10,
  TYPE_COLOR_CHANNEL = 11,
  TYPE_TIMEVALUE = 12,
  TYPE_RADIOBTN_INDEX = 13,
  TYPE_MTL = 14,
  TYPE_TEXMAP = 15,
  TYPE_BITMAP = 16,
  TYPE_INODE = 17,
  TYPE_REFTARG = 18,
  TYPE_INDEX = 19,
  // Or-ed into a base type: a table of values whose length the owner sets.
  TYPE_TAB = 0x800,
  TYPE_INT_TAB = TYPE_INT | TYPE_TAB,
  TYPE_FLOAT_TAB = TYPE_FLOAT | TYPE_TAB,
  TYPE_MTL_TAB = TYPE_MTL | TYPE_TAB,
  TYPE_TEXMAP_TAB = TYPE_TEXMAP | TYPE_TAB,
  TYPE_INODE_TAB = TYPE_INODE | TYPE_TAB,
};

// The type without TYPE_TAB.
inline ParamType2 baseType(ParamType2 type) { return static_cast<ParamType2>(type & ~TYPE_TAB); }
inline bool isTabType(ParamType2 type) { return (type & TYPE_TAB) != 0; }

enum ControlType2 : int {
  TYPE_SPINNER = 0,
  TYPE_RADIO = 1,
  TYPE_SINGLECHEKBOX = 2,
  TYPE_MULTILIST = 3,
  TYPE_COLORSWATCH = 4,
  TYPE_EDITBOX = 5,
  TYPE_CHECKBUTTON = 6,
  TYPE_PICKNODEBUTTON = 7,
  TYPE_TEXMAPBUTTON = 8,
  TYPE_MTLBUTTON = 9,
  TYPE_BITMAPBUTTON = 10,
  TYPE_SLIDER = 11,
  TYPE_LISTBOX = 12,
  TYPE_INTLISTBOX = 13,
  // A drop-down list whose item index is the parameter's int value.
  TYPE_INT_COMBOBOX = 14,
};

// What a spinner's edit field takes: integers, floats, floats in scene units, or times shown in
// the host's time format and kept in ticks.
enum EditSpinnerType : int {
  EDITTYPE_INT = 0,
  EDITTYPE_FLOAT = 1,
  EDITTYPE_UNIVERSE = 2,
  EDITTYPE_TIME = 3,
};

// Parameter flags.
constexpr int P_ANIMATABLE = 0x0001;
// Not stored in the block: the accessor answers and takes the value.
constexpr int P_TRANSIENT = 0x0002;
// The host asks the accessor for the display name.
constexpr int P_COMPUTED_NAME = 0x0008;
// A reference parameter whose reference the owner holds as its reference refno.
constexpr int P_OWNERS_REF = 0x0010;

// A value of any parameter type: the member that the type uses is the value (i for int,
// bool and index types, f for float types, p for point and colour types, s for strings).
struct PB2Value {
  int i = 0;
  float f = 0.0f;
  Point3 p{};
  const char *s = nullptr;
};

// a + (b - a) * u in each of i (rounded), f and p: the value between two keys of a parameter.
PB2Value blend(const PB2Value &a, const PB2Value &b, float u);

// Reads and writes parameters on the owner's behalf. Get sees the stored value (or the
// default of a transient parameter) and may replace it; Set sees the value before it is stored.
class PBAccessor {
public:
  virtual ~PBAccessor() = default;
  virtual void Get(PB2Value &value, ReferenceMaker *owner, ParamID id, int tabIndex, TimeValue t,
                   Interval &valid);
  virtual void Set(PB2Value &value, ReferenceMaker *owner, ParamID id, int tabIndex, TimeValue t);
  // The display name of a parameter with P_COMPUTED_NAME; empty by default.
  virtual std::string GetLocalName(ReferenceMaker *owner, ParamID id, int tabIndex);
};

// One parameter of a block table. Tables are written with designated initializers, so the
// member order is part of the interface.
struct ParamDef {
  ParamID ID = 0;
  // The script name, unique in the block; settings are addressed by it.
  const char *int_name = nullptr;
  ParamType2 type = TYPE_INT;
  int flags = 0;
  // String id of the display name; 0 for none.
  int local_name = 0;
  PB2Value def{};
  bool has_range = false;
  PB2Value range_low{};
  PB2Value range_high{};
  // The rollout control: its type and dialog control ids (none when ctrl_count is 0).
  ControlType2 ctrl_type = TYPE_SPINNER;
  int ctrl_count = 0;
  const int *ctrl_IDs = nullptr;
  // Spinner step; 0 is automatic.
  float spin_scale = 0.0f;
  // String ids of a drop-down list's items in value order; none when the rollout fills it.
  int item_count = 0;
  const int *items = nullptr;
  // String id of the tooltip; 0 for none.
  int tooltip = 0;
  PBAccessor *accessor = nullptr;
  // The owner's reference index of a P_OWNERS_REF parameter.
  int refno = -1;
  // The edit field of a TYPE_SPINNER control.
  EditSpinnerType spin_type = EDITTYPE_FLOAT;
  // Parameters whose controls are enabled exactly while this check box is on; none when 0.
  int enable_ctrl_count = 0;
  const ParamID *enable_ctrls = nullptr;
  // False when the control starts disabled.
  bool ctrl_enabled = true;
  // The display conversion of a float parameter's spinner; none shows the stored value.
  ParamDimension *dim = nullptr;
  // A tag whose meaning the host defines, with the value the plug-in gives (0 untagged).
  int host_tag = 0;
};
