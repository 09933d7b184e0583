/*
 * Builds one static object holding the class descriptor and the two block descriptors that point
 * back at it. The matte block is driven by a table: matteBlockParams turns each row into a
 * ParamDef and hands out control ids as it goes, so the order of the rows decides which control
 * belongs to which parameter. When an element is created, it is constructed with a pointer to this
 * same descriptor.
 */
#include "tintmaskdesc.h"

#include "tintmaskelement.h"
#include "tintmaskresources.h"

#include "foundation/initpblockdesc.h"
#include "host/classdesc.h"
#include "host/paramblockdesc.h"
#include "host/paramtable.h"

#include <new>
#include <vector>

namespace {

class TintMaskDesc final : public ClassDesc2 {
public:
  int IsPublic() override { return 1; }
  // A new element with its block, named after the class; null when memory runs out.
  void* Create(BOOL) override {
    try {
      // The cast comes before the conversion to void*, because a void* carries no type: whoever
      // casts it back needs the address of the IRenderElement part.
      return static_cast<IRenderElement*>(new TintMaskElement(this));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  const char* ClassName() override { return "TintMaskElement"; }
  SClass_ID SuperClassID() override { return RENDER_ELEMENT_CLASS_ID; }
  // Saved scenes identify the class by these two numbers together with the superclass id, so they
  // must stay as they are.
  Class_ID ClassID() override { return Class_ID(0x963a9436, 0x30d57a4a); }
  const char* Category() override { return ""; }
  const char* InternalName() override { return "TintMask"; }
  HINSTANCE HInstance() override { return tintmaskInstance(); }
};

// A parameter with a rollout control: none, a check box, or an integer spinner of 0 to 65535.
enum class Control { none, checkBox, idSpinner };

struct MatteParam {
  ParamID id;
  const char* name;
  ParamType2 type;
  // Default of the rows with whole-number values. A string row's entry is ignored, since
  // matteBlockParams gives it a text default instead.
  int def;
  // String resource id of the displayed name, 0 in rows without one.
  int localName;
  Control control;
};

// As the rows stand, a new block has only the green matte switched on, for id 2. Inserting or
// moving a row that has a control shifts the control ids of the rows after it.
const MatteParam matteParams[] = {
    {element_enabled, "enabled", TYPE_BOOL, 1, 0, Control::none},
    {element_filterOn, "filterOn", TYPE_BOOL, 1, 0, Control::none},
    {element_atmosphereOn, "atmosphereOn", TYPE_BOOL, 1, 0, Control::none},
    {element_shadowOn, "shadowOn", TYPE_BOOL, 1, 0, Control::none},
    {element_elementName, "elementName", TYPE_STRING, 0, 0, Control::none},
    {element_bitmap, "bitmap", TYPE_BITMAP, 0, 0, Control::none},
    {element_keloVFB, "keloVFB", TYPE_BOOL, 1, 0, Control::checkBox},
    {tintmask_R_gbufIDOn, "R_gbufIDOn", TYPE_BOOL, 0, tintmask::gbufOnStringId, Control::checkBox},
    {tintmask_R_gbufID, "R_gbufID", TYPE_INT, 1, tintmask::gbufIdStringId, Control::idSpinner},
    {tintmask_G_gbufIDOn, "G_gbufIDOn", TYPE_BOOL, 1, tintmask::gbufOnStringId, Control::checkBox},
    {tintmask_G_gbufID, "G_gbufID", TYPE_INT, 2, tintmask::gbufIdStringId, Control::idSpinner},
    {tintmask_B_gbufIDOn, "B_gbufIDOn", TYPE_BOOL, 0, tintmask::gbufOnStringId, Control::checkBox},
    {tintmask_B_gbufID, "B_gbufID", TYPE_INT, 3, tintmask::gbufIdStringId, Control::idSpinner},
    {tintmask_MatID, "MatID", TYPE_BOOL, 0, tintmask::isMatIdStringId, Control::checkBox},
};

// The blocks' control ids, counted from 100 in table order: a check box takes one, a spinner
// two (edit field, then spinner).
constexpr int controlIds[] = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110};

std::vector<ParamDef> matteBlockParams() {
  std::vector<ParamDef> params;
  const int* nextId = controlIds;
  for (const MatteParam& p : matteParams) {
    ParamDef d = paramDef(p.id, p.name, p.type, p.type == TYPE_STRING ? textValue("") : intValue(p.def));
    d.local_name = p.localName;
    if (p.control == Control::checkBox) {
      d.ctrl_type = TYPE_SINGLECHEKBOX;
      d.ctrl_count = 1;
    } else if (p.control == Control::idSpinner) {
      d = ranged(d, intValue(0), intValue(65535));
      d.ctrl_type = TYPE_SPINNER;
      d.ctrl_count = 2;
      d.spin_type = EDITTYPE_INT;
    }
    if (d.ctrl_count) {
      // Points into controlIds, whose static storage outlives the definitions. That array must
      // cover what the rows take together: five check boxes and three spinners of two make 11.
      // Thus keloVFB gets 100, R_gbufIDOn 101, R_gbufID 102 and 103, and MatID ends at 110.
      d.ctrl_IDs = nextId;
      nextId += d.ctrl_count;
    }
    params.push_back(d);
  }
  return params;
}

// desc is declared first because both blocks take its address while they are being constructed.
struct TintMaskClass {
  // The body runs after all members are initialised, so matteBlock already holds its parameters
  // here.
  TintMaskClass() { initPBlockDesc(&matteBlock); }

  TintMaskDesc desc;
  ParamBlockDesc2 matteBlock{0, "Matte render element parameters", 0, &desc, P_AUTO_CONSTRUCT, 0, 0, 0,
                             matteBlockParams()};
  ParamBlockDesc2 aboutBlock{1, "About Box", 0, &desc, P_AUTO_UI, 0, tintmask::aboutDialogId, 0,
                             std::vector<ParamDef>()};
};

}  // namespace

ClassDesc2* tintMaskDesc() {
  static TintMaskClass tintMask;
  return &tintMask.desc;
}
