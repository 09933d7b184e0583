/*
 * Turns a parameter block into rows of dialog controls and returns the finished template.
 * GenerateTemplateEx walks the parameters in index order and gives each to a fresh RowLayout,
 * which picks controls by control type and adds them to the shared builder. A map parameter can
 * also take the check box and spinner parameters after it, and the walk then skips those.
 * Positions are measured from the right edge, so the label gets the width that is left. Extra push
 * buttons follow the rows, and the caller hands the result to ReleaseDlgTemplate.
 */
#include "foundation/pb2templategenerator.h"

#include "foundation/dialogtemplatebuilder.h"
#include "foundation/pb2extracontrol.h"

#include "host/paramblock.h"

#include <strings.h>

#include <cstring>
#include <string>

namespace {

// Shared by every generator call (only the user-interface thread generates); its item table is
// freed when the module unloads.
DialogTemplateBuilder builder;

constexpr DWORD labelStyle = 0x1000000C;
constexpr DWORD editStyle = 0x50010000;
constexpr DWORD buttonStyle = 0x10000000;
constexpr DWORD checkStyle = 0x10000023;
constexpr DWORD comboStyle = 0x10000003;
constexpr int rowHeight = 10;

const char* nameOf(const ParamDef& def) { return def.int_name ? def.int_name : ""; }

// Must hold before ctrl_IDs[count - 1] is read. The null test lets mapRow pass its optional
// neighbours straight in.
bool hasIds(const ParamDef* def, int count) {
  return def != nullptr && def->ctrl_IDs != nullptr && def->ctrl_count >= count;
}

// Lives for one row only: y is read from the builder's bottom once, at construction, so the
// controls added for the row are placed from the same y even as the builder gains items.
class RowLayout {
 public:
  explicit RowLayout(int width) : width(width), entry(width >= 200 ? 38 : 26), y(static_cast<short>(builder.getBottom())) {}

  // Lays out the row of def, given the two parameters after it (either may be null); answers how
  // many of those the row took.
  int layOut(const ParamDef& def, const ParamDef* next, const ParamDef* afterNext) {
    // Every row reads ctrl_IDs[0] for its label or first control, so a parameter without ids
    // leaves here and takes no neighbours.
    if (!hasIds(&def, 1)) return 0;
    switch (def.ctrl_type) {
      case TYPE_SPINNER:
        spinnerRow(def);
        return 0;
      case TYPE_SINGLECHEKBOX:
        label(def, nameOf(def), width - 20);
        check(def.ctrl_IDs[0], width - 14, 9);
        return 0;
      case TYPE_COLORSWATCH:
        label(def, nameOf(def), width - 58);
        control(DialogTemplateBuilder::kindCustom, "", buttonStyle, "ColorSwatch", width - 52, 48, def.ctrl_IDs[0]);
        return 0;
      case TYPE_PICKNODEBUTTON:
      case TYPE_MTLBUTTON:
        label(def, nameOf(def), width - 140);
        customButton(nameOf(def), width - 134, 130, def.ctrl_IDs[0]);
        return 0;
      case TYPE_INTLISTBOX: {
        label(def, nameOf(def), width - 140);
        int index = builder.addItem(DialogTemplateBuilder::kindComboBox, nameOf(def), comboStyle, "",
                                    static_cast<short>(width - 134), static_cast<short>(y - 1), 130, 200, 12);
        builder.item(index).id = static_cast<WORD>(def.ctrl_IDs[0]);
        return 0;
      }
      case TYPE_TEXMAPBUTTON:
        return mapRow(def, next, afterNext);
      default:
        return 0;
    }
  }

 private:
  // The label reads the name with blanks for '_' and a dotted leader that the width cuts.
  void label(const ParamDef& def, const char* name, int labelWidth) {
    std::string text(name);
    for (char& c : text)
      if (c == '_') c = ' ';
    text.append(94, '.');
    // Labels start at 4, so callers pass the x of the next control minus 6, which leaves a gap of
    // 2. A colour swatch at width - 52 therefore goes with a label of width - 58.
    int index = builder.addItem(DialogTemplateBuilder::kindStatic, text.c_str(), labelStyle, "", 4, y,
                                static_cast<short>(labelWidth), rowHeight, -1);
    // The label's id is derived from the parameter's first control id: control 100 gets label
    // 4100.
    builder.item(index).id = static_cast<WORD>(def.ctrl_IDs[0] + 4000);
  }

  void control(int kind, const char* text, DWORD style, const char* className, int x, int cx, int id) {
    int index = builder.addItem(kind, text, style, className, static_cast<short>(x), y, static_cast<short>(cx),
                                rowHeight, -1);
    builder.item(index).id = static_cast<WORD>(id);
  }

  void check(int id, int x, int cx) {
    control(DialogTemplateBuilder::kindButton, "", checkStyle, "", x, cx, id);
  }

  // One value: an edit and its spinner. Two or three values: an axis static before each pair.
  void spinnerRow(const ParamDef& def) {
    // At width 200, entry is 38: the edit covers 148 to 186 and the spinner 188 to 196, leaving a
    // margin of 4.
    if (def.ctrl_count == 2) {
      int editX = width - 14 - entry;
      label(def, nameOf(def), editX - 6);
      spinnerPair(def.ctrl_IDs[0], def.ctrl_IDs[1], editX, entry);
      return;
    }
    // Ids come in pairs of edit and spinner, so only 4 or 6 ids make a row of two or three values;
    // other counts add nothing.
    if (def.ctrl_count != 4 && def.ctrl_count != 6) return;
    static const char* const axes[] = {"X:", "Y:", "Z:"};
    int values = def.ctrl_count / 2;
    int e = entry - 10;
    int lastEdit = width - 14 - e;
    // One value repeats every e + 22 units: the edit, a gap of 2, the spinner's 8, a gap of 2 and
    // the next axis text's 10. At width 200 with three values, e is 28 and the edits start at 58,
    // 108 and 158.
    int firstEdit = lastEdit - (values - 1) * (e + 22);
    label(def, nameOf(def), firstEdit - 10 - 6);
    // Runs from the last value to the first, so items enter the template from right to left; k
    // still selects the matching ids and axis letter.
    for (int k = values - 1; k >= 0; --k) {
      int editX = lastEdit - (values - 1 - k) * (e + 22);
      spinnerPair(def.ctrl_IDs[2 * k], def.ctrl_IDs[2 * k + 1], editX, e);
      // The axis texts of a row share one id, the first control id plus 6000.
      control(DialogTemplateBuilder::kindStatic, axes[k], labelStyle, "", editX - 10, 10, def.ctrl_IDs[0] + 6000);
    }
  }

  // An edit at editX and its spinner just right of it.
  void spinnerPair(int editId, int spinnerId, int editX, int editWidth) {
    control(DialogTemplateBuilder::kindCustom, "title", editStyle, "CustEdit", editX, editWidth, editId);
    control(DialogTemplateBuilder::kindCustom, "title", editStyle, "SpinnerControl", editX + editWidth + 2, 8,
            spinnerId);
  }

  // A map button, with the map's on/off check box and amount spinner on the same row when they
  // follow it and their names begin with the map's.
  int mapRow(const ParamDef& def, const ParamDef* next, const ParamDef* afterNext) {
    const char* name = nameOf(def);
    // Only the label drops the "texmap_" prefix; the button text and the name matching below keep
    // the full name.
    const char* shown = std::strncmp(name, "texmap_", 7) == 0 ? name + 7 : name;
    // Ignores case and compares only the map's own length: "texmap_bump" claims "texmap_bump_on".
    // It dereferences other, so hasIds has to come first in both conditions below.
    auto belongs = [&](const ParamDef* other) {
      return strncasecmp(nameOf(*other), name, std::strlen(name)) == 0;
    };
    bool withCheck = hasIds(next, 1) && next->ctrl_type == TYPE_SINGLECHEKBOX && belongs(next);
    // The spinner joins the row only behind a matching check box, and needs two ids because both
    // its edit and its spinner are placed here.
    if (withCheck && hasIds(afterNext, 2) && afterNext->ctrl_type == TYPE_SPINNER && belongs(afterNext)) {
      // At width 200, g is 158: button 46 to 146, check box 148 to 156, edit 158 to 186, spinner
      // 188 to 196.
      int g = width - 4 - entry;
      label(def, shown, g - 118);
      customButton(name, g - 112, 100, def.ctrl_IDs[0]);
      check(next->ctrl_IDs[0], g - 10, 8);
      control(DialogTemplateBuilder::kindCustom, "title", editStyle, "CustEdit", g, entry - 10, afterNext->ctrl_IDs[0]);
      control(DialogTemplateBuilder::kindCustom, "title", editStyle, "SpinnerControl", width - 12, 8,
              afterNext->ctrl_IDs[1]);
      return 2;
    }
    if (withCheck) {
      label(def, shown, width - 122);
      customButton(name, width - 116, 100, def.ctrl_IDs[0]);
      check(next->ctrl_IDs[0], width - 14, 9);
      // Only the check box was used, so the parameter after it still gets a row of its own.
      return 1;
    }
    label(def, shown, width - 140);
    customButton(name, width - 134, 130, def.ctrl_IDs[0]);
    return 0;
  }

  void customButton(const char* name, int x, int cx, int id) {
    control(DialogTemplateBuilder::kindCustom, name, buttonStyle, "CustButton", x, cx, id);
  }

  int width;
  int entry;
  short y;
};

// An index past the end gives null, which lets the caller look two parameters ahead even from the
// last one.
const ParamDef* paramAt(IParamBlock2* block, int index) {
  return index < block->NumParams() ? block->GetParamDef(block->IndextoID(index)) : nullptr;
}

}  // namespace

DLGTEMPLATE* Pb2TemplateGenerator::GenerateTemplate(IParamBlock2* block, const char* title, int width) {
  return GenerateTemplateEx(block, title, width, nullptr, 0);
}

DLGTEMPLATE* Pb2TemplateGenerator::GenerateTemplateEx(IParamBlock2* block, const char* title, int width,
                                                      Pb2ExtraControl** controls, int count) {
  if (block == nullptr) return nullptr;
  // Has to come before the first RowLayout, whose constructor reads the builder's bottom.
  builder.begin(title, 0, 0, static_cast<short>(width), 300, 0x50000044, 0, 0);
  for (int i = 0; i < block->NumParams(); ++i) {
    const ParamDef* def = paramAt(block, i);
    // Adds the neighbours the row used: a map at index 3 that took two moves i to 5, and the loop
    // goes on at 6.
    if (def != nullptr) i += RowLayout(width).layOut(*def, paramAt(block, i + 1), paramAt(block, i + 2));
  }
  for (int k = 0; controls != nullptr && k < count; ++k) {
    Pb2ExtraControl* control = controls[k];
    if (control == nullptr || control->getKind() != 1) continue;
    int index = builder.addItem(DialogTemplateBuilder::kindButton, control->getCaption(), buttonStyle, "Button", 4, -1,
                                static_cast<short>(width - 8), rowHeight, -1);
    builder.item(index).id = static_cast<WORD>(control->getId());
  }
  return builder.build(true, 10);
}

void Pb2TemplateGenerator::ReleaseDlgTemplate(DLGTEMPLATE* dialogTemplate) {
  // The cast matters: the block is freed as an array of char, not as a DLGTEMPLATE.
  delete[] reinterpret_cast<char*>(dialogTemplate);
}
