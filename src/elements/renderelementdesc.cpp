/*
 * Builds the descriptors and parameter blocks of the whole element table in one go, on the first
 * call of elementClasses, and hands out descriptors from it afterwards. The constructor walks the
 * rows in order; for each it makes the descriptor, then the block's name, then the block, whose
 * parameters draw control ids from one shared counter. A descriptor later creates elements through
 * its row's function. Row order therefore fixes both the control ids and the index that
 * renderElementDesc uses.
 */
#include "elements/renderelementdesc.h"

#include "elements/kelobakeelement.h"
#include "elements/kelomtlselect.h"
#include "elements/kelounclampedcolor.h"
#include "elements/kelovelocity.h"
#include "elements/kelozdepth.h"
#include "foundation/initpblockdesc.h"
#include "foundation/moduleinstance.h"
#include "host/paramblockdesc.h"
#include "host/paramtable.h"

#include <array>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// The descriptors with their blocks. One counter numbers the rollout controls of all blocks from
// 100 on, in table order: a check box takes one id, a spinner two (edit field, then spinner), a
// material button one. A render element's block is named "<class> parameters"; a bake element's
// takes the name of its render twin's, or none.
class ElementClasses {
public:
  ElementClasses();

  // In row order, so an ElementClass value is the index. Each descriptor has its own allocation,
  // so the pointer given to its block stays good while the vector grows.
  std::vector<std::unique_ptr<KeloElementDesc>> descs;

private:
  std::vector<ParamDef> blockParams(const RenderElementRow& row);
  ParamDef checkBox(ParamDef d);
  ParamDef spinner(ParamDef d, EditSpinnerType edit);
  ParamDef mtlButton(ParamDef d);
  const int* takeIds(int count);

  // Just enough for the table: 21 colour and 12 bake blocks take 4 each, unclamped and mtlSelect 5
  // each, zDepth and velocity 7 each, and five vfbOnly blocks 1 each, so 132 + 10 + 14 + 5 = 161.
  // A new control needs a larger array.
  std::array<int, 161> controlIds{};
  int nextControl = 0;
  std::vector<std::string> blockNames;
  std::vector<std::unique_ptr<ParamBlockDesc2>> blocks;
};

ElementClasses::ElementClasses() {
  for (int i = 0; i < static_cast<int>(controlIds.size()); i++) controlIds[i] = 100 + i;
  // Reserved so that push_back never moves the strings: the blocks are given their c_str()
  // pointers, and a moved short string has its characters at a new address.
  blockNames.reserve(elementClassCount);
  for (const RenderElementRow& row : renderElementRows) {
    descs.push_back(std::make_unique<KeloElementDesc>(row));
    // KeloLightingMap's block is named "KeloLighting parameters"; KeloShadowMap names no twin and
    // gets an empty name.
    const char* named = isBakeElement(row) ? row.blockNameOf : row.className;
    blockNames.push_back(named ? std::string(named) + " parameters" : std::string());
    blocks.push_back(std::make_unique<ParamBlockDesc2>(0, blockNames.back().c_str(), 0, descs.back().get(),
                                                       P_AUTO_CONSTRUCT, 0, 0, 0, blockParams(row)));
    initPBlockDesc(blocks.back().get());
  }
}

// Returns a pointer into controlIds, so the array must stay in place. KeloNormals takes 100,
// KeloAlpha none, and KeloDiffuseFilter 101 for keloVFB, 102 for color_mapping and 103 and 104 for
// multiplier.
const int* ElementClasses::takeIds(int count) {
  controlIds.at(static_cast<size_t>(nextControl + count - 1));  // throws past the last id
  const int* ids = controlIds.data() + nextControl;
  nextControl += count;
  return ids;
}

ParamDef ElementClasses::checkBox(ParamDef d) {
  d.ctrl_type = TYPE_SINGLECHEKBOX;
  d.ctrl_count = 1;
  d.ctrl_IDs = takeIds(1);
  return d;
}

ParamDef ElementClasses::spinner(ParamDef d, EditSpinnerType edit) {
  d.ctrl_type = TYPE_SPINNER;
  d.ctrl_count = 2;
  d.ctrl_IDs = takeIds(2);
  d.spin_type = edit;
  // A negative step lets the spinner choose its own.
  d.spin_scale = -1.0f;
  return d;
}

ParamDef ElementClasses::mtlButton(ParamDef d) {
  d.ctrl_type = TYPE_MTLBUTTON;
  d.ctrl_count = 1;
  d.ctrl_IDs = takeIds(1);
  return d;
}

// The order of the pushes decides the control ids, so a control added or moved here renumbers
// those after it, in later blocks too.
std::vector<ParamDef> ElementClasses::blockParams(const RenderElementRow& row) {
  std::vector<ParamDef> params = {
      paramDef(element_enabled, "enabled", TYPE_BOOL, intValue(1)),
      paramDef(element_filterOn, "filterOn", TYPE_BOOL, intValue(1)),
      paramDef(element_atmosphereOn, "atmosphereOn", TYPE_BOOL, intValue(1)),
      paramDef(element_shadowOn, "shadowOn", TYPE_BOOL, intValue(1)),
      paramDef(element_elementName, "elementName", TYPE_STRING, textValue("")),
      paramDef(element_bitmap, "bitmap", TYPE_BITMAP),
  };
  if (row.block == ElementBlock::bare) return params;
  params.push_back(checkBox(paramDef(element_keloVFB, "keloVFB", TYPE_BOOL, intValue(1))));

  const PB2Value zero = floatValue(0.0f), lowest = floatValue(-1e9f), highest = floatValue(1e9f);
  auto world = [&](ParamID id, const char* name, float def) {
    return spinner(ranged(paramDef(id, name, TYPE_WORLD, floatValue(def)), lowest, highest), EDITTYPE_UNIVERSE);
  };
  // low differs by use: 0 for the two velocities, -1e9 for multiplier.
  auto number = [&](ParamID id, const char* name, float def, const PB2Value& low) {
    return spinner(ranged(paramDef(id, name, TYPE_FLOAT, floatValue(def)), low, highest), EDITTYPE_FLOAT);
  };
  auto flag = [&](ParamID id, const char* name, int def) {
    return checkBox(paramDef(id, name, TYPE_BOOL, intValue(def)));
  };
  switch (row.block) {
  case ElementBlock::zDepth:
    params.push_back(world(zdepth_min, "zdepth_min", 0.0f));
    params.push_back(world(zdepth_max, "zdepth_max", 500.0f));
    params.push_back(flag(clamp_zdepth, "clamp_zdepth", 1));
    params.push_back(flag(invert_zdepth, "invert_zdepth", 1));
    return params;
  case ElementBlock::velocity:
    params.push_back(flag(clamp_velocity, "clamp_velocity", 1));
    params.push_back(number(max_velocity, "max_velocity", 1.0f, zero));
    params.push_back(number(max_velocity_in_last_frame, "max_velocity_in_last_frame", 0.0f, zero));
    params.push_back(flag(ignore_z_direction, "ignore_z_direction", 1));
    return params;
  case ElementBlock::colour:
  case ElementBlock::unclamped:
  case ElementBlock::mtlSelect:
  case ElementBlock::bake:
    params.push_back(flag(element_color_mapping, "color_mapping", row.colorMappingDefault));
    params.push_back(number(element_multiplier, "multiplier", 1.0f, lowest));
    if (row.block == ElementBlock::unclamped) params.push_back(flag(add_background, "add_background", 1));
    if (row.block == ElementBlock::mtlSelect)
      params.push_back(mtlButton(paramDef(mtlselect_material, "material", TYPE_MTL)));
    // These parameters get no rollout controls and so use no ids.
    if (row.block == ElementBlock::bake)
      params.insert(params.end(),
                    {
                        paramDef(bake_outputSzX, "outputSzX", TYPE_INT, intValue(256)),
                        paramDef(bake_outputSzY, "outputSzY", TYPE_INT, intValue(256)),
                        paramDef(bake_fileName, "fileName", TYPE_STRING, textValue("")),
                        paramDef(bake_fileType, "fileType", TYPE_STRING, textValue("")),
                        paramDef(bake_filenameUnique, "filenameUnique", TYPE_BOOL, intValue(0)),
                        paramDef(bake_targetMapSlotName, "targetMapSlotName", TYPE_STRING, textValue("")),
                        paramDef(bake_autoSzOn, "autoSzOn", TYPE_BOOL, intValue(0)),
                    });
    return params;
  case ElementBlock::bare:
  case ElementBlock::vfbOnly:
    return params;
  }
  return params;
}

ElementClasses& elementClasses() {
  // Built once even when threads race to the first call; if the constructor throws, the next call
  // tries again.
  static ElementClasses classes;
  return classes;
}

}  // namespace

void* KeloElementDesc::Create(BOOL) {
  // Only a shortage of memory becomes null; other exceptions pass on to the caller.
  try {
    return row.create(this, row);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

HINSTANCE KeloElementDesc::HInstance() { return moduleInstance(); }

ClassDesc2* renderElementDesc(ElementClass elementClass) {
  // at throws for ElementClass::count or a value beyond it.
  return elementClasses().descs.at(static_cast<size_t>(elementClass)).get();
}
